#pragma once
// Scans a large part on a second thread while the handler runs on the
// caller's. The scanning thread inflates and parses, recording each event in
// blocks; the caller replays them in order. The handler sees the same events
// and the same failure as with XMLScanner::scan, and one part takes about as
// long as the slower of the two halves instead of their sum.

#include <string_view>

#include "TavloFiles/XMLScanHandler.h"

namespace tavlo {

class MarkupBudget;
class ZipArchive;
struct ZipEntry;

namespace XMLEventRelay {

// As XMLScanner::scan from a zip entry. When the handler throws, the scanning
// thread stops and the handler's exception is the one thrown; when the part is
// broken, the handler first sees every event before the fault.
void scan(const ZipArchive& archive, const ZipEntry& entry, std::string_view part, XMLScanHandler& handler,
          MarkupBudget* budget = nullptr);

}  // namespace XMLEventRelay

}  // namespace tavlo
