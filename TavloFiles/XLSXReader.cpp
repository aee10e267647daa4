#include "TavloFiles/XLSXReader.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "TavloFiles/AISheetMarks.h"
#include "TavloFiles/CustomPropertiesPart.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/StylesPart.h"
#include "TavloFiles/ThemePart.h"
#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/WorksheetPart.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/XMLTokens.h"
#include "platform/FileIO.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"

namespace tavlo::XLSXReader {

namespace {

constexpr std::string_view defaultWorkbookPart = "xl/workbook.xml";

bool typeIs(const Relationship& relationship, std::string_view typeName) {
  const std::string_view type = relationship.type;
  return type.size() > typeName.size() && type.ends_with(typeName) &&
         type[type.size() - typeName.size() - 1] == '/';
}

// The relationships of a part; none when the package has no relationships part for it.
std::vector<Relationship> relationships(const OPCPackage& package, std::string_view part,
                                        MarkupBudget* budget) {
  const std::string path = OPCPackage::relationshipsPath(part);
  RelationshipCollector collector{std::string(part)};
  if (package.actualName(path))
    package.scan(path, collector, std::numeric_limits<std::int64_t>::max(), budget);
  return std::move(collector.relationships);
}

// The target of the first internal relationship of the type, when the package
// holds it; a later relationship of the same type is never consulted.
std::optional<std::string> relatedPart(std::string_view typeName, const std::vector<Relationship>& list,
                                       const OPCPackage& package) {
  for (const Relationship& relationship : list) {
    if (relationship.isExternal || !typeIs(relationship, typeName)) continue;
    if (!package.actualName(relationship.target)) return std::nullopt;
    return relationship.target;
  }
  return std::nullopt;
}

std::string officeDocumentPath(const OPCPackage& package, MarkupBudget* budget) {
  for (const Relationship& relationship : relationships(package, "", budget)) {
    if (!typeIs(relationship, OOXML::RelationshipName::officeDocument)) continue;
    if (package.actualName(relationship.target)) return relationship.target;
    break;
  }
  if (package.actualName(defaultWorkbookPart)) return std::string(defaultWorkbookPart);
  throw XLSXError::missingPart(std::string(defaultWorkbookPart));
}

// Below about a megabyte a part parses in milliseconds: a second thread
// would save nothing.
constexpr std::int64_t relayedPartSize = 1 << 20;

// One sheet entry that names a worksheet, and where it stands among all entries.
struct WorksheetEntry {
  const WorkbookPart::SheetEntry* entry;
  std::size_t position;
  std::string target;
  std::int64_t id;
};

struct ReadSheet {
  Sheet sheet;
  std::int64_t cellsOutsideSheet = 0;
  std::int64_t cellsWithTextCut = 0;
  std::int64_t sharedStringsReferred = 0;
  std::int64_t markup = 0;
};

std::vector<ReadSheet> readSheets(const OPCPackage& package, const std::vector<WorksheetEntry>& entries,
                                  const SharedStringsPart& sharedStrings, DateSystem dateSystem,
                                  const std::set<std::string>& skippedParts, MarkupBudget* budget) {
  const std::set<std::int64_t>& rich = sharedStrings.richIndices;
  const std::vector<SharedText> texts = WorksheetPart::sharedTexts(sharedStrings.strings);
  // With cores to spare, a large sheet is parsed on a second thread while its
  // cells are built on the first, so a workbook of one big sheet opens in
  // about the time the parse alone takes.
  const std::int64_t relayFrom =
      ParallelWork::threadCount(entries.size()) * 2 <= std::thread::hardware_concurrency()
          ? relayedPartSize
          : std::numeric_limits<std::int64_t>::max();
  // Each sheet has its own handler and shares only read-only inputs; the
  // first failure in document order is the one reported.
  return ParallelWork::map<ReadSheet>(entries.size(), [&](std::size_t i) {
    const WorksheetEntry& worksheet = entries[i];
    Sheet sheet(worksheet.id, worksheet.entry->name);
    sheet.visibility = worksheet.entry->visibility;
    if (!skippedParts.empty()) {
      const auto name = package.actualName(worksheet.target);
      if (name && skippedParts.contains(Text::lowercased(*name))) return ReadSheet{std::move(sheet)};
    }
    WorksheetPart handler(std::move(sheet), texts, rich, dateSystem, &sharedStrings.cutIndices);
    std::optional<MarkupBudget> share;
    if (budget) share.emplace(*budget);
    package.scan(worksheet.target, handler, relayFrom, share ? &*share : nullptr);
    return ReadSheet{std::move(handler.sheet), handler.cellsOutsideSheet, handler.cellsWithTextCut,
                     handler.sharedStringsReferred, share ? share->taken() : 0};
  });
}

// The full reading, its markup counted against `budget` when given; the
// structure locks read under `limit`; room made for `sharedStringItems`.
XLSXDocument readDocument(std::shared_ptr<const OPCPackage> package,
                          const std::set<std::string>& skippedParts, MarkupBudget* budget, MarkupLimit limit,
                          std::size_t sharedStringItems) {
  constexpr std::int64_t whole = std::numeric_limits<std::int64_t>::max();
  const std::string workbookPath = officeDocumentPath(*package, budget);

  WorkbookPart workbookPart;
  package->scan(workbookPath, workbookPart, whole, budget);
  // Without them the workbook leads to no sheet: refused, not opened empty.
  const std::string relationshipsPath = OPCPackage::relationshipsPath(workbookPath);
  if (!package->actualName(relationshipsPath)) throw XLSXError::missingPart(relationshipsPath);
  const std::vector<Relationship> workbookRelationships = relationships(*package, workbookPath, budget);

  const auto stylesPath = relatedPart(OOXML::RelationshipName::styles, workbookRelationships, *package);
  StylesPart styles;
  if (stylesPath) package->scan(*stylesPath, styles, whole, budget);

  const auto sharedStringsPath =
      relatedPart(OOXML::RelationshipName::sharedStrings, workbookRelationships, *package);
  SharedStringsPart sharedStrings;
  sharedStrings.strings.reserve(sharedStringItems);
  if (sharedStringsPath) package->scan(*sharedStringsPath, sharedStrings, whole, budget);

  std::optional<std::vector<std::string>> themeColors;
  if (const auto themePath = relatedPart(OOXML::RelationshipName::theme, workbookRelationships, *package)) {
    ThemePart theme;
    package->scan(*themePath, theme, whole, budget);
    themeColors = theme.colors();
  }

  // Entries without a worksheet relationship (chart, dialog and macro sheets)
  // are passed over but keep their place in the count of positions.
  // Sheet ids must be unique: a sheet whose id repeats an earlier entry's (a
  // missing id reads as the entry's count) takes a fresh one, which the next
  // save writes.
  std::set<std::int64_t> listedIDs;
  for (const auto& entry : workbookPart.sheets) listedIDs.insert(entry.sheetID);
  std::int64_t unlisted = 1;  // ids only ever join the list, so the search goes on from here
  const auto freshID = [&] {
    while (listedIDs.contains(unlisted)) ++unlisted;
    listedIDs.insert(unlisted);
    return unlisted;
  };
  std::set<std::int64_t> usedIDs;
  std::vector<WorksheetEntry> worksheets;
  for (std::size_t p = 0; p < workbookPart.sheets.size(); ++p) {
    const WorkbookPart::SheetEntry& entry = workbookPart.sheets[p];
    const bool repeated = !usedIDs.insert(entry.sheetID).second;
    const auto relationship =
        std::find_if(workbookRelationships.begin(), workbookRelationships.end(),
                     [&](const Relationship& r) { return r.id == entry.relationshipID; });
    if (relationship == workbookRelationships.end() ||
        !typeIs(*relationship, OOXML::RelationshipName::worksheet))
      continue;
    worksheets.push_back({&entry, p, relationship->target, repeated ? freshID() : entry.sheetID});
  }
  std::vector<Sheet> sheets;
  std::map<std::int64_t, std::int64_t> cellsOutsideSheet;
  std::map<std::int64_t, std::int64_t> cellsWithTextCut;
  std::vector<ReadSheet> readList =
      readSheets(*package, worksheets, sharedStrings, workbookPart.dateSystem, skippedParts, budget);
  for (ReadSheet& read : readList) {
    if (read.cellsOutsideSheet > 0) cellsOutsideSheet[read.sheet.id] += read.cellsOutsideSheet;
    if (read.cellsWithTextCut > 0) cellsWithTextCut[read.sheet.id] += read.cellsWithTextCut;
    sheets.push_back(std::move(read.sheet));
  }

  XLSXSource source;
  std::map<std::int64_t, std::size_t> indexOfPosition;
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    indexOfPosition.emplace(std::int64_t(worksheets[i].position), i);
    source.sheets.emplace(worksheets[i].id,
                          XLSXSource::SheetPart{worksheets[i].target, worksheets[i].entry->relationshipID,
                                                worksheets[i].entry->name, worksheets[i].entry->element,
                                                readList[i].sharedStringsReferred, readList[i].markup});
  }

  for (const Relationship& relationship : relationships(*package, "", budget)) {
    if (relationship.isExternal || !typeIs(relationship, OOXML::RelationshipName::customProperties)) continue;
    if (package->actualName(relationship.target)) {
      CustomPropertiesPart properties;
      package->scan(relationship.target, properties, whole, budget);
      source.customPropertiesPart = relationship.target;
      for (auto& [name, value] : properties.values) {
        if (name.starts_with(CustomProperties::aiPropertyPrefix)) source.aiProperties.emplace(name, value);
      }
    }
    break;
  }
  for (Sheet& sheet : sheets) {
    const auto mark =
        source.aiProperties.find(std::string(CustomProperties::aiPropertyPrefix) + std::to_string(sheet.id));
    if (mark == source.aiProperties.end()) continue;
    if (auto authorship = CustomProperties::authorship(mark->second)) {
      sheet.role = SheetRole::ai(std::move(*authorship));
    }
  }

  std::vector<DefinedName> names;
  for (const WorkbookPart::NameEntry& entry : workbookPart.definedNames) {
    DefinedName name{entry.name, entry.formula, std::nullopt, entry.extraAttributes};
    if (entry.sheetPosition) {
      const auto found = indexOfPosition.find(*entry.sheetPosition);
      if (found == indexOfPosition.end()) {
        if (*entry.sheetPosition >= 0 && std::uint64_t(*entry.sheetPosition) < workbookPart.sheets.size()) {
          name.sheetIndex = int(*entry.sheetPosition);
          source.unreadSheetNames.push_back(std::move(name));
        }
        continue;
      }
      name.sheetIndex = int(found->second);
    }
    names.push_back(std::move(name));
  }

  std::int64_t nextSheetID = 1;
  if (!workbookPart.sheets.empty()) {
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    for (const auto& entry : workbookPart.sheets) largest = std::max(largest, entry.sheetID);
    nextSheetID = largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
  }

  source.fileStyles = styles.fileStyles();
  Workbook workbook(std::move(sheets), stylesWithDefaults(source.fileStyles), workbookPart.dateSystem,
                    std::move(names), themeColors.value_or(Workbook::defaultThemeColors()), nextSheetID);

  source.package = package;
  source.lockCache = std::make_shared<StructureLockCache>();
  source.lockCache->relationshipsMarkup = markupBound(std::int64_t(package->zip().bytes().size()), limit);
  source.workbookPart = workbookPath;
  source.stylesPart = stylesPath;
  source.sharedStringsPart = sharedStringsPath;
  source.sharedStrings = Shared<SharedStringTexts>(std::move(sharedStrings.strings));
  // A cut item, like a rich one, is no plain text that any other cell's
  // text may reuse: only the cells that referred to it keep it.
  sharedStrings.richIndices.insert(sharedStrings.cutIndices.begin(), sharedStrings.cutIndices.end());
  source.richStrings = Shared<std::set<std::int64_t>>(std::move(sharedStrings.richIndices));
  source.calcChainPart = relatedPart(OOXML::RelationshipName::calcChain, workbookRelationships, *package);
  for (const Relationship& relationship : workbookRelationships)
    source.relationshipIDs.insert(relationship.id);
  return XLSXDocument{std::move(workbook), std::move(source), std::move(cellsOutsideSheet),
                      std::move(cellsWithTextCut)};
}

// The content types are not parsed at open, but the open checks that a save
// can rewrite them, which splits them whole: their markup counts as the
// rest's. Damage in them is left to that check, which offers a new package.
void countContentTypes(const OPCPackage& package, MarkupBudget& budget) {
  constexpr std::string_view part = "[Content_Types].xml";
  const auto name = package.actualName(part);
  if (!name) return;
  XMLTokens::LineCounter lines;
  try {
    package.dataInPieces(*name, [&](std::string_view piece) {
      // Named by the line the piece starts on.
      if (!budget.take(MarkupBudget::cost(piece)))
        throw XLSXError::malformedXML(std::string(part), int(lines.lines()) + 1, budget.reason());
      lines.count(piece);
    });
  } catch (const XLSXError& error) {
    if (error.kind() == XLSXError::Kind::malformedXML) throw;
  }
}

}  // namespace

std::int64_t markupBound(std::int64_t size, MarkupLimit limit) {
  return std::max(limit.floor, size * limit.timesPackage);
}

std::string markupRefusal(MarkupLimit limit) {
  return "the file's markup comes to more than " + std::to_string(limit.timesPackage) +
         " times its size, as only a damaged or crafted file's does";
}

namespace {

// The reading of an open, its markup weighed against the bound for the
// package's size less `skippedMarkup`.
XLSXDocument readWeighed(std::shared_ptr<const OPCPackage> package, const std::set<std::string>& skippedParts,
                         std::int64_t skippedMarkup, std::size_t sharedStringItems, MarkupLimit limit,
                         bool counted, const std::set<std::string>* uncheckedParts = nullptr) {
  MarkupBudget budget(markupBound(std::int64_t(package->zip().bytes().size()), limit) - skippedMarkup,
                      markupRefusal(limit), counted);
  // A check of a file this program wrote: the parts it wrote must bind
  // every prefix they use, as other programs require.
  if (!counted) budget.checkPrefixesBut(uncheckedParts ? *uncheckedParts : skippedParts);
  countContentTypes(*package, budget);
  return readDocument(std::move(package), skippedParts, &budget, limit, sharedStringItems);
}

}  // namespace

XLSXDocument readDocument(std::vector<std::uint8_t> bytes, MarkupLimit limit) {
  return readWeighed(std::make_shared<const OPCPackage>(std::move(bytes)), {}, 0, 0, limit, true);
}

XLSXDocument readDocumentAsOpened(std::shared_ptr<const OPCPackage> package,
                                  const std::set<std::string>& skippedParts, std::int64_t skippedMarkup,
                                  std::size_t sharedStringItems, MarkupLimit limit,
                                  const std::set<std::string>* uncheckedParts) {
  return readWeighed(std::move(package), skippedParts, skippedMarkup, sharedStringItems, limit, false,
                     uncheckedParts);
}

XLSXDocument readDocument(std::span<const std::uint8_t> bytes, MarkupLimit limit) {
  return readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), limit);
}

XLSXDocument readDocument(std::shared_ptr<const OPCPackage> package,
                          const std::set<std::string>& skippedParts, std::size_t sharedStringItems) {
  return readDocument(std::move(package), skippedParts, nullptr, {}, sharedStringItems);
}

Workbook read(std::span<const std::uint8_t> bytes) {
  return readDocument(bytes).workbook;
}

Workbook readContentsOf(const std::string& path) {
  const std::string bytes = FileIO::readFile(path);
  return readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).workbook;
}

}  // namespace tavlo::XLSXReader
