#pragma once
// The read-back check of an .xlsx save: the bytes that reached the disk are
// read again and compared with the workbook that was written. Entries the
// writer copied must be the source's entries unchanged; regenerated sheets
// must hold the same cells and formats; workbook-wide facts must agree. A
// save counts only when this passes.
//
// Copied entries are compared on their compressed bytes, method, CRC and
// sizes before anything is inflated, and one side is then inflated to prove
// them; copied worksheets are not read back cell by cell, since their bytes
// prove them. Regenerated sheets are compared side by side (ParallelWork).

#include <cstdint>
#include <string>
#include <vector>

#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XLSXWriter.h"
#include "core/model/Workbook.h"

namespace tavlo::SaveVerifier {

// Compares the saved bytes with `workbook`; `written` is what the writer
// reported and `source` the source it wrote into (none for a new package).
// Returns the document read back (not recalculated), whose source becomes the
// next save's. Sheets whose parts were copied are proven by their bytes and
// come back without content: the workbook read back is for comparing, never
// for keeping. The saved file is weighed as an open under `limit` weighs it,
// so that no save leaves a file its next open refuses (wouldNotOpen). Throws
// XLSXWriteError::verificationFailed naming the first difference.
XLSXDocument verify(std::vector<std::uint8_t> data, const XLSXWriteResult& written, const Workbook& workbook,
                    const XLSXSource* source, XLSXReader::MarkupLimit limit = {});
// The same for the file at `path`, read back from the disk (a file error
// passes through unchanged).
XLSXDocument verifyFile(const std::string& path, const XLSXWriteResult& written, const Workbook& workbook,
                        const XLSXSource* source);

// The differences of one regenerated sheet: the message of the first, or none.
// `writerRowHeight` is the default row height the writer was given.
std::optional<std::string> checkSheetContent(const Sheet& saved, const Sheet& readBack,
                                             double writerRowHeight);

}  // namespace tavlo::SaveVerifier
