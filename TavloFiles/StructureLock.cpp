#include "TavloFiles/StructureLock.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

#include "TavloFiles/SheetReferenceSearch.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XMLFragments.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

std::optional<StructureLock> lockForWorksheetElement(std::string_view name) {
  static const std::array<std::string_view, 17> free = {
      "sheetPr",     "dimension",       "sheetViews",      "sheetFormatPr", "cols",         "sheetData",
      "sheetCalcPr", "sheetProtection", "mergeCells",      "phoneticPr",    "printOptions", "pageMargins",
      "pageSetup",   "headerFooter",    "legacyDrawingHF", "drawingHF",     "picture"};
  if (std::find(free.begin(), free.end(), name) != free.end()) return std::nullopt;
  if (name == "drawing" || name == "oleObjects" || name == "controls") return StructureLock::Kind::pictures;
  if (name == "legacyDrawing") return StructureLock::Kind::comments;
  if (name == "conditionalFormatting") return StructureLock::Kind::conditionalFormatting;
  if (name == "dataValidations") return StructureLock::Kind::dataValidation;
  if (name == "hyperlinks") return StructureLock::Kind::hyperlinks;
  if (name == "autoFilter" || name == "sortState") return StructureLock::Kind::filter;
  if (name == "tableParts") return StructureLock::Kind::tables;
  return StructureLock::otherContent(std::string(name));
}

constexpr std::array<std::string_view, 6> toleratedSheetRelationshipTypes = {
    "printerSettings", "image", "vmlDrawing", "drawing", "comments", "hyperlink"};

std::string lastSegment(std::string_view type) {
  while (!type.empty() && type.back() == '/') type.remove_suffix(1);
  const std::size_t slash = type.rfind('/');
  return std::string(slash == std::string_view::npos ? type : type.substr(slash + 1));
}

// A part that cannot be extracted may name any sheet, and rows moved under it
// could leave it pointing at the wrong cells.
StructureLock unreadablePart(const std::string& name) {
  return StructureLock::otherContent("unreadable part " + name);
}

// Whether the part inflates to more than every other entry of the package together.
bool mostOfThePackage(const OPCPackage& package, const std::string& part) {
  const auto name = package.actualName(part);
  if (!name) return false;
  std::int64_t own = 0, others = 0;
  for (const ZipEntry& entry : package.entries())
    (entry.name == *name ? own : others) += entry.uncompressedSize;
  return own > others;
}

enum class PartReading { read, unsplit, unreadable };

// Hands the part's top-level children to the sink as it inflates, so that a
// part of any size is never held whole; a part in another encoding than
// UTF-8 is split whole, once transcoded.
PartReading readChildren(const OPCPackage& package, const std::string& name,
                         XMLFragments::Stream::Sink& sink) {
  XMLFragments::Stream stream(sink);
  try {
    package.dataInPieces(name, [&](std::string_view piece) { stream.feed(piece); });
  } catch (const XLSXError&) {
    return PartReading::unreadable;
  }
  if (stream.finish()) return PartReading::read;
  if (!stream.needsWholePart()) return PartReading::unsplit;
  std::optional<XMLFragments> fragments;
  try {
    fragments = XMLFragments::fromData(package.data(name));
  } catch (const XLSXError&) {
    return PartReading::unreadable;
  }
  if (!fragments) return PartReading::unsplit;
  for (const XMLFragments::Child& child : fragments->children) {
    sink.childStarts(XMLFragments::elementName(child.raw.view()));
    sink.childText(child.raw.view());
    sink.childEnds();
  }
  return PartReading::read;
}

// The lock of the first top-level child that locks, in document order, by
// its qualified name.
struct FirstElementLock : XMLFragments::Stream::Sink {
  std::optional<StructureLock> lock;
  void childStarts(std::string_view name) override {
    if (!lock) lock = lockForWorksheetElement(Text::repairUTF8(name));
  }
  void childText(std::string_view) override {}
  void childEnds() override {}
};

// Passes a sheet part's children to the search, all but its cells (a sheet's
// own formulas follow row and column shifts), and notes their lock.
struct ChildrenButCells : FirstElementLock {
  explicit ChildrenButCells(SheetReferenceSearch::Part& search) : search(search) {}
  SheetReferenceSearch::Part& search;
  bool cells = false;
  void childStarts(std::string_view name) override {
    FirstElementLock::childStarts(name);
    cells = XMLFragments::localName(name) == "sheetData";
  }
  void childText(std::string_view raw) override {
    if (!cells) search.feed(raw);
  }
};

void findReferences(const XLSXSource& source, std::map<std::int64_t, StructureLock>& locks,
                    std::map<std::int64_t, std::optional<StructureLock>>& elementLocks) {
  const OPCPackage& package = *source.package;
  std::set<std::string> skip;
  for (const auto& part : {std::optional<std::string>(source.workbookPart), source.stylesPart,
                           source.sharedStringsPart, source.calcChainPart, source.customPropertiesPart}) {
    if (part) skip.insert(Text::lowercased(*part));
  }
  std::map<std::string, std::int64_t> sheetOfPart;
  SheetReferenceSearch search;
  for (const auto& [id, part] : source.sheets) {
    sheetOfPart.emplace(Text::lowercased(part.path), id);
    search.add(id, part.name);
  }

  for (const ZipEntry& entry : package.entries()) {
    if (locks.size() == source.sheets.size()) return;
    const std::string lowered = Text::lowercased(entry.name);
    if (entry.isDirectory() || !(lowered.ends_with(".xml") || lowered.ends_with(".vml"))) continue;
    if (skip.contains(lowered) || lowered.starts_with("docprops/") ||
        lowered.find("/theme/") != std::string::npos || lowered == "[content_types].xml") {
      continue;
    }
    const auto ownSheet = sheetOfPart.find(lowered);
    const auto lock = [&](std::int64_t sheet, const StructureLock& why) {
      if (ownSheet == sheetOfPart.end() || ownSheet->second != sheet) locks.try_emplace(sheet, why);
    };
    const auto lockAll = [&](const StructureLock& why) {
      for (const auto& [id, part] : source.sheets) lock(id, why);
    };
    SheetReferenceSearch::Part searched(search);
    PartReading reading = PartReading::read;
    if (ownSheet != sheetOfPart.end()) {
      ChildrenButCells children(searched);
      reading = readChildren(package, entry.name, children);
      if (reading == PartReading::read) elementLocks.try_emplace(ownSheet->second, std::move(children.lock));
    } else {
      try {
        package.dataInPieces(entry.name, [&](std::string_view piece) { searched.feed(piece); });
      } catch (const XLSXError&) {
        reading = PartReading::unreadable;
      }
    }
    if (reading == PartReading::unreadable) {
      lockAll(unreadablePart(entry.name));
    } else if (reading == PartReading::unsplit) {
      lockAll(StructureLock::referencedElsewhere(entry.name));
    } else {
      for (const std::int64_t sheet : searched.finish())
        lock(sheet, StructureLock::referencedElsewhere(entry.name));
    }
  }
}

}  // namespace

std::string StructureLock::reason() const {
  switch (kind_) {
    case Kind::otherContent:
      return "it has content Tavlo keeps but does not understand (" + text_ + ")";
    case Kind::referencedElsewhere:
      return "another part of the file (" + text_ + ") points at its cells";
    case Kind::pictures:
      return "it has pictures or charts";
    case Kind::comments:
      return "it has comments";
    case Kind::conditionalFormatting:
      return "it has conditional formatting";
    case Kind::dataValidation:
      return "it has data validation (drop-down lists or input rules)";
    case Kind::hyperlinks:
      return "it has hyperlinks";
    case Kind::filter:
      return "it has a filter or sort";
    case Kind::tables:
      return "it has Excel tables";
  }
  return {};
}

std::optional<StructureLock> XLSXSource::structureLock(std::int64_t sheetID) const {
  const auto found = sheets.find(sheetID);
  if (found == sheets.end() || !package) return std::nullopt;
  const std::string& path = found->second.path;

  // The search reads every sheet part: one that makes up most of the package
  // is read once, by the search, which notes what its elements give; a
  // smaller one is read first, so that a locking element answers without the
  // search.
  const auto searchOnce = [&] {
    std::call_once(lockCache->once,
                   [&] { findReferences(*this, lockCache->fromOtherParts, lockCache->elementLocks); });
  };
  std::optional<std::optional<StructureLock>> elements;
  if (lockCache && mostOfThePackage(*package, path)) {
    searchOnce();
    const auto noted = lockCache->elementLocks.find(sheetID);
    if (noted != lockCache->elementLocks.end()) elements = noted->second;
  }
  if (!elements) {
    FirstElementLock children;
    if (readChildren(*package, path, children) != PartReading::read) {
      return StructureLock::otherContent("unreadable sheet part");
    }
    elements = std::move(children.lock);
  }
  if (*elements) return **elements;

  const std::string relationshipsPath = OPCPackage::relationshipsPath(path);
  if (const auto relationshipsPart = package->actualName(relationshipsPath)) {
    RelationshipCollector collector{path};
    try {
      package->scan(relationshipsPath, collector);
    } catch (const XLSXError&) {
      return unreadablePart(*relationshipsPart);
    }
    for (const Relationship& relationship : collector.relationships) {
      const std::string segment = lastSegment(relationship.type);
      if (std::find(toleratedSheetRelationshipTypes.begin(), toleratedSheetRelationshipTypes.end(),
                    segment) == toleratedSheetRelationshipTypes.end()) {
        return StructureLock::otherContent(segment);
      }
    }
  }

  std::map<std::int64_t, StructureLock> uncached;
  const std::map<std::int64_t, StructureLock>* fromOtherParts = &uncached;
  if (lockCache) {
    searchOnce();
    fromOtherParts = &lockCache->fromOtherParts;
  } else {
    std::map<std::int64_t, std::optional<StructureLock>> unused;
    findReferences(*this, uncached, unused);
  }
  if (const auto lock = fromOtherParts->find(sheetID); lock != fromOtherParts->end()) return lock->second;
  return std::nullopt;
}

}  // namespace tavlo
