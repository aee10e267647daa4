#pragma once
// The workbook part of a package: reading its sheet list, defined names and
// date system, and writing it, either into the part an existing package holds
// (only the sheet list, defined names, calculation properties and window views
// can change; every other child keeps its bytes) or as a complete new part.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanHandler.h"
#include "core/model/DateSystem.h"
#include "core/model/Sheet.h"
#include "core/model/Workbook.h"

namespace tavlo {

// Scan handler for one workbook part; read its fields after the scan.
class WorkbookPart final : public XMLScanHandler {
 public:
  struct SheetEntry {
    std::string name;
    std::int64_t sheetID = 0;
    std::string relationshipID;
    SheetVisibility visibility = SheetVisibility::visible;
    // The position of its element among the sheet elements of the sheet
    // list, passed-over ones included: what a rewrite finds it by, since its
    // sheetId may be missing or repeated.
    std::size_t element = 0;
    friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
  };
  struct NameEntry {
    std::string name;
    // The position of a sheet element among all of them; none for workbook scope.
    std::optional<std::int64_t> sheetPosition;
    std::string formula;
    // Every other attribute, so that a writer can put it back.
    std::map<std::string, std::string> extraAttributes;
    friend bool operator==(const NameEntry&, const NameEntry&) = default;
  };

  std::vector<SheetEntry> sheets;
  std::vector<NameEntry> definedNames;
  DateSystem dateSystem = DateSystem::from1900;

  // What an element directly inside the sheet list (the first `sheets`
  // element directly inside the root) is, by its local name and attributes,
  // prefixes not asked: a sheet, which names its sheet and its relationship
  // (attributes "name" and "id"); a sheet element passed over for lacking
  // either, which counts among the sheet elements (SheetEntry::element) but
  // holds no position; or another element. The one rule by which the list
  // is read and rewritten, so that the positions a scoped name or a window's
  // tab counts are the same on both sides. An element anywhere else is none
  // of the list: other programs read only the list's own children, and a
  // rewrite can move and rename only those.
  enum class Listed { sheet, passedOver, other };
  static Listed listed(std::string_view name, const XMLAttributes& attributes);
  // The same of each element directly inside `sheetList`, the text of a sheet
  // list element, in order. Throws XLSXError naming `part` when it does not
  // parse.
  static std::vector<Listed> listedChildren(std::string_view sheetList, std::string_view part);

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;
  bool keepsText(std::string_view name) const override { return name == "definedName"; }

 private:
  struct PendingName {
    std::string name;
    std::optional<std::int64_t> sheetPosition;
    std::map<std::string, std::string> extra;
  };
  void readListed(std::string_view name, const XMLAttributes& attributes);

  std::optional<PendingName> pendingName_;
  std::size_t sheetElements_ = 0;
  std::size_t depth_ = 0;  // of the next element to start; the root's is 0
  enum class SheetList { ahead, open, past } sheetList_ = SheetList::ahead;
};

namespace WorkbookWriter {

// One sheet to write and the relationship through which the workbook part
// points at its worksheet part.
struct Entry {
  Sheet sheet;
  std::string relationshipID;
};

// The schema order of the children of the workbook element.
inline constexpr std::array<std::string_view, 19> workbookChildOrder = {
    "fileVersion",    "fileSharing",
    "workbookPr",     "workbookProtection",
    "bookViews",      "sheets",
    "functionGroups", "externalReferences",
    "definedNames",   "calcPr",
    "oleSize",        "customWorkbookViews",
    "pivotCaches",    "smartTagPr",
    "smartTagTypes",  "webPublishing",
    "fileRecoveryPr", "webPublishObjects",
    "extLst"};

// The position of each model sheet's element among the new children of the
// sheet list, by sheet id.
using SheetPositions = std::map<std::int64_t, std::size_t>;

// A sheet element of the existing part that stands for a model sheet: the
// sheet's id and the relationship the element names.
struct SourceSheet {
  std::int64_t id = 0;
  std::string relationshipID;
};
// By the element's position among the sheet elements of the sheet list
// (WorkbookPart::SheetEntry::element).
using SourceSheets = std::map<std::size_t, SourceSheet>;

// The existing part rewritten for the workbook; none when it can be copied
// unchanged. An element whose sheet now names another relationship is written
// anew. `unreadSheetNames` are the names local to sheet entries the model
// does not hold (XLSXSource::unreadSheetNames): they are written at their
// entries' new positions whenever the names are. Throws
// XLSXWriteError::unreadablePart(part) when it has no sheet list or the sheet
// list does not split.
std::optional<std::vector<std::uint8_t>> rewrite(const XMLFragments& fragments, std::string_view part,
                                                 std::span<const Entry> entries, const Workbook& workbook,
                                                 const Workbook* baseline, const SourceSheets& sourceSheets,
                                                 bool structureChanged,
                                                 std::span<const DefinedName> unreadSheetNames = {});

// A complete workbook part for a new package.
std::vector<std::uint8_t> newPart(std::span<const Entry> entries, const Workbook& workbook);

// A sheet element; without a relationships prefix (which ends with ":") the
// element declares the prefix r itself.
std::string sheetElement(const Entry& entry, std::string_view prefix,
                         std::optional<std::string_view> relationshipsPrefix);

// The localSheetId of a sheet index in the rewrite: its sheet's new position.
std::optional<std::size_t> position(std::optional<int> sheetIndex, const std::vector<Sheet>& sheets,
                                    const SheetPositions& positions);

// A defined name; none for a scoped name whose sheet is not written.
std::optional<std::string> definedNameElement(const DefinedName& name, std::string_view prefix,
                                              const std::vector<Sheet>& sheets,
                                              const SheetPositions& positions);
std::optional<std::string> definedNameElement(const DefinedName& name, std::string_view prefix,
                                              std::size_t sheetCount);
// The list of defined names; none when no name is left.
std::optional<std::string> definedNamesElement(std::span<const DefinedName> names, std::string_view prefix,
                                               const std::vector<Sheet>& sheets,
                                               const SheetPositions& positions);
std::optional<std::string> definedNamesElement(std::span<const DefinedName> names, std::string_view prefix,
                                               std::size_t sheetCount);

}  // namespace WorkbookWriter
}  // namespace tavlo
