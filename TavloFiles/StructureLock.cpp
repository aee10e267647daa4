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

// The qualified names of a part's top-level children, in document order.
struct ChildNames : XMLFragments::Stream::Sink {
  std::vector<std::string> names;
  std::string current;
  void childStarts(std::string_view name) override { current = Text::repairUTF8(name); }
  void childText(std::string_view) override {}
  void childEnds() override { names.push_back(std::move(current)); }
};

// Passes a sheet part's children to the search, all but its cells: a sheet's
// own formulas follow row and column shifts.
struct ChildrenButCells : XMLFragments::Stream::Sink {
  explicit ChildrenButCells(SheetReferenceSearch::Part& search) : search(search) {}
  SheetReferenceSearch::Part& search;
  bool cells = false;
  void childStarts(std::string_view name) override { cells = XMLFragments::localName(name) == "sheetData"; }
  void childText(std::string_view raw) override {
    if (!cells) search.feed(raw);
  }
  void childEnds() override {}
};

void findReferences(const XLSXSource& source, std::map<std::int64_t, StructureLock>& locks) {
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

  ChildNames children;
  if (readChildren(*package, path, children) != PartReading::read) {
    return StructureLock::otherContent("unreadable sheet part");
  }
  for (const std::string& name : children.names) {
    if (auto lock = lockForWorksheetElement(name)) return lock;
  }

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
    std::call_once(lockCache->once, [&] { findReferences(*this, lockCache->fromOtherParts); });
    fromOtherParts = &lockCache->fromOtherParts;
  } else {
    findReferences(*this, uncached);
  }
  if (const auto lock = fromOtherParts->find(sheetID); lock != fromOtherParts->end()) return lock->second;
  return std::nullopt;
}

}  // namespace tavlo
