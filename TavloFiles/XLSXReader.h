#pragma once
// Reading an .xlsx package into a Workbook plus the XLSXSource that the next
// save needs to write back into the same package. The package's bytes are
// held once, shared by every copy of the source (the recovery queue takes
// copies), and worksheets are read in parallel, one handler per sheet.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/SharedStringTexts.h"
#include "TavloFiles/StructureLock.h"
#include "TavloFiles/XLSXError.h"
#include "core/model/Shared.h"
#include "core/model/StyleTable.h"
#include "core/model/Workbook.h"

namespace tavlo {

// What the writer must know of a package to save a workbook back into it.
// Fixed once read; copies share everything large.
struct XLSXSource {
  struct SheetPart {
    std::string path;            // the worksheet part, e.g. "xl/worksheets/sheet1.xml"
    std::string relationshipID;  // of the sheet's entry in the workbook part
    std::string name;            // the sheet name as read
    // Its element's position among the sheet elements of the workbook part's
    // sheet list (WorkbookPart::SheetEntry::element).
    std::size_t element = 0;
    // One past the last shared-string item its cells name, as read: a save
    // that keeps the part keeps these names.
    std::int64_t sharedStringsReferred = 0;
    // The markup its reading charged (MarkupBudget), counted again for it by
    // the save's check while the part is kept unread.
    std::int64_t markup = 0;
    // The same part under the same entry: the figures of its reading aside.
    friend bool operator==(const SheetPart& a, const SheetPart& b) {
      return a.path == b.path && a.relationshipID == b.relationshipID && a.name == b.name &&
             a.element == b.element;
    }
  };

  std::shared_ptr<const OPCPackage> package;
  std::string workbookPart;
  std::map<std::int64_t, SheetPart> sheets;  // by Sheet::id
  std::optional<std::string> stylesPart;
  StyleTable fileStyles;  // as scanned: no defaults filled in
  std::optional<std::string> sharedStringsPart;
  Shared<SharedStringTexts> sharedStrings;         // every item's text, in order
  Shared<std::set<std::int64_t>> richStrings;      // items with formatted runs or cut text
  std::optional<std::string> calcChainPart;
  std::set<std::string> relationshipIDs;  // of the workbook part's relationships
  std::optional<std::string> customPropertiesPart;
  std::map<std::string, std::string> aiProperties;  // "Tavlo.AI." properties, raw values
  // Defined names local to a sheet entry that was not read (a chart sheet):
  // the workbook cannot hold them, so the writer puts them back. Their
  // sheetIndex is that entry's position among all sheet entries as read.
  std::vector<DefinedName> unreadSheetNames;

  // Why rows and columns of the sheet may not be inserted or deleted; none
  // when they may (StructureLock.h). Cached per source, safe from any thread.
  std::optional<StructureLock> structureLock(std::int64_t sheetID) const;

  // Shared by copies; filled as the structure and sheet-name locks are asked.
  std::shared_ptr<StructureLockCache> lockCache;
};

struct XLSXDocument {
  Workbook workbook;
  XLSXSource source;
  // By sheet id: cells with content past the sheet's last row or column,
  // which no sheet can hold and the reading left out (a save that rewrites
  // the sheet's part drops them from the file).
  std::map<std::int64_t, std::int64_t> cellsOutsideSheet;
  // By sheet id: cells whose text was longer than a cell holds (32,767
  // characters), read cut to that length (CellTextLimit).
  std::map<std::int64_t, std::int64_t> cellsWithTextCut;
};

namespace XLSXReader {

// How much markup the parts of a file opened may hand the parser, all
// together (counted as MarkupBudget counts it, each tag as some bytes more):
// past `floor`, at most `timesPackage` times the file's size. A real
// workbook's markup comes to a few times its size; rows that repeat but for
// their numbers, and formatted rows without cells, to some fifty; shared
// strings of rich text, each run with its whole font, to 80-140 for three to
// eight runs a string, and past 200 where most runs repeat a label. Markup a
// thousand times its file's size is crafted, and costs minutes to read.
struct MarkupLimit {
  std::int64_t floor = std::int64_t(32) << 20;
  std::int64_t timesPackage = 512;
};

// The markup a file of `size` bytes may come to under `limit`.
std::int64_t markupBound(std::int64_t size, MarkupLimit limit = {});

// The full reading; throws XLSXError, and a malformed part past the markup
// limit. The bytes are kept in the source.
XLSXDocument readDocument(std::vector<std::uint8_t> bytes, MarkupLimit limit = {});
XLSXDocument readDocument(std::span<const std::uint8_t> bytes, MarkupLimit limit = {});
// The same reading of a package already opened; the source shares it. The
// worksheet parts named in `skippedParts` (lower-cased) are not read: their
// sheets come back without content, for a caller that checks those parts by
// their bytes instead (the save verifier). `sharedStringItems`, when the
// caller knows how many items the shared strings hold, makes room for them at
// once instead of regrowing the table through millions of them.
XLSXDocument readDocument(std::shared_ptr<const OPCPackage> package,
                          const std::set<std::string>& skippedParts = {}, std::size_t sharedStringItems = 0);
// The reading of an open, of a package already opened, for a caller that
// must know whether an open would take it (the save verifier): the parts
// in `skippedParts` are not read, as below, and count as `skippedMarkup`,
// what their reading charged when their source was opened. Its markup is
// not counted in MarkupBudget::chargedInProcess: it checks a file, and is no
// reading a benchmark weighs. Every part it reads must bind each prefix it
// uses (a namespace-aware reader refuses the file otherwise), but the
// skipped ones and those named in `uncheckedParts` (lower-cased), when given.
XLSXDocument readDocumentAsOpened(std::shared_ptr<const OPCPackage> package,
                                  const std::set<std::string>& skippedParts, std::int64_t skippedMarkup,
                                  std::size_t sharedStringItems, MarkupLimit limit = {},
                                  const std::set<std::string>* uncheckedParts = nullptr);
// Why an open under `limit` refuses a file for its markup.
std::string markupRefusal(MarkupLimit limit = {});
// The same reading, only the workbook.
Workbook read(std::span<const std::uint8_t> bytes);
// Reads the file (a file error passes through unchanged), then as `read`.
Workbook readContentsOf(const std::string& path);

}  // namespace XLSXReader

}  // namespace tavlo
