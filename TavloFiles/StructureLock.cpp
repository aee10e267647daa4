#include "TavloFiles/StructureLock.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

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

// Every sheet's three search texts, lower-cased, grouped by the character
// they end with and by length, so that one pass over a text finds them all.
class SheetNameSearch {
 public:
  void add(std::int64_t sheet, const std::string& name) {
    std::string quoted;
    for (const char c : name) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    for (const std::string& text : {name + "!", "'" + quoted + "'!", "sheet=\"" + name + "\""}) {
      const std::string lowered = Text::lowercased(text);
      byLength_[lowered.back() == '!' ? 0 : 1][lowered.size()][lowered].push_back(sheet);
    }
  }

  // The sheets whose search texts occur in the (lower-cased) text.
  std::set<std::int64_t> find(std::string_view text) const {
    std::set<std::int64_t> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const int group = text[at] == '!' ? 0 : text[at] == '"' ? 1 : -1;
      if (group < 0) continue;
      for (const auto& [length, patterns] : byLength_[group]) {
        if (length > at + 1) break;
        const auto match = patterns.find(std::string(text.substr(at + 1 - length, length)));
        if (match != patterns.end()) found.insert(match->second.begin(), match->second.end());
      }
    }
    return found;
  }

 private:
  std::array<std::map<std::size_t, std::unordered_map<std::string, std::vector<std::int64_t>>>, 2> byLength_;
};

void findReferences(const XLSXSource& source, std::map<std::int64_t, std::string>& referencedBy) {
  const OPCPackage& package = *source.package;
  std::set<std::string> skip;
  for (const auto& part : {std::optional<std::string>(source.workbookPart), source.stylesPart,
                           source.sharedStringsPart, source.calcChainPart, source.customPropertiesPart}) {
    if (part) skip.insert(Text::lowercased(*part));
  }
  std::map<std::string, std::int64_t> sheetOfPart;
  SheetNameSearch search;
  for (const auto& [id, part] : source.sheets) {
    sheetOfPart.emplace(Text::lowercased(part.path), id);
    search.add(id, part.name);
  }

  for (const ZipEntry& entry : package.zip().entries()) {
    if (referencedBy.size() == source.sheets.size()) return;
    const std::string lowered = Text::lowercased(entry.name);
    if (entry.isDirectory() || !(lowered.ends_with(".xml") || lowered.ends_with(".vml"))) continue;
    if (skip.contains(lowered) || lowered.starts_with("docprops/") ||
        lowered.find("/theme/") != std::string::npos || lowered == "[content_types].xml") {
      continue;
    }
    std::vector<std::uint8_t> bytes;
    try {
      bytes = package.data(entry.name);
    } catch (const XLSXError&) {
      continue;
    }
    const auto ownSheet = sheetOfPart.find(lowered);
    const auto lock = [&](std::int64_t sheet) {
      if (ownSheet == sheetOfPart.end() || ownSheet->second != sheet)
        referencedBy.try_emplace(sheet, entry.name);
    };
    std::string text;
    if (ownSheet != sheetOfPart.end()) {
      // A sheet's own formulas follow row and column shifts; only the rest of
      // the part is searched.
      const auto fragments = XMLFragments::fromData(std::move(bytes));
      if (!fragments) {
        for (const auto& [id, part] : source.sheets) lock(id);
        continue;
      }
      for (const XMLFragments::Child& child : fragments->children) {
        if (child.name != "sheetData") text += child.raw.view();
      }
    } else {
      text = Text::repairUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    for (const std::int64_t sheet : search.find(Text::lowercased(XMLFragments::decodeEntities(text))))
      lock(sheet);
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

  std::optional<XMLFragments> fragments;
  try {
    fragments = XMLFragments::fromData(package->data(path));
  } catch (const XLSXError&) {
  }
  if (!fragments) return StructureLock::otherContent("unreadable sheet part");
  for (const XMLFragments::Child& child : fragments->children) {
    if (auto lock = lockForWorksheetElement(XMLFragments::elementName(child.raw.view()))) return lock;
  }

  const std::string relationshipsPath = OPCPackage::relationshipsPath(path);
  if (package->actualName(relationshipsPath)) {
    RelationshipCollector collector{path};
    try {
      package->scan(relationshipsPath, collector);
    } catch (const XLSXError&) {
      collector.relationships.clear();
    }
    for (const Relationship& relationship : collector.relationships) {
      const std::string segment = lastSegment(relationship.type);
      if (std::find(toleratedSheetRelationshipTypes.begin(), toleratedSheetRelationshipTypes.end(),
                    segment) == toleratedSheetRelationshipTypes.end()) {
        return StructureLock::otherContent(segment);
      }
    }
  }

  std::map<std::int64_t, std::string> uncached;
  const std::map<std::int64_t, std::string>* referencedBy = &uncached;
  if (lockCache) {
    std::call_once(lockCache->once, [&] { findReferences(*this, lockCache->referencedBy); });
    referencedBy = &lockCache->referencedBy;
  } else {
    findReferences(*this, uncached);
  }
  if (const auto part = referencedBy->find(sheetID); part != referencedBy->end()) {
    return StructureLock::referencedElsewhere(part->second);
  }
  return std::nullopt;
}

}  // namespace tavlo
