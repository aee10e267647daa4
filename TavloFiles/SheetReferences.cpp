#include "TavloFiles/SheetReferences.h"

#include <algorithm>
#include <array>
#include <set>

#include "TavloFiles/HeldPart.h"
#include "TavloFiles/SheetReferenceSearch.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "core/formula/FormulaToken.h"
#include "platform/Text.h"

namespace tavlo::SheetReferences {

namespace {

using XMLTokens::Kind;

// Elements whose whole text is a formula, by local name.
constexpr std::array<std::string_view, 9> formulaElements = {
    "f",        "formula",   "formula1", "formula2", "calculatedColumnFormula", "totalsRowFormula",
    "FmlaLink", "FmlaRange", "FmlaTxbx"};

// The formula renamed; none when no reference changed. Without a "!" no
// reference names a sheet, so most texts are not tokenized.
std::optional<std::string> renamed(std::string_view formula, std::span<const SheetRename> renames) {
  if (formula.find('!') == std::string_view::npos) return std::nullopt;
  std::string text = FormulaRewriter::renameSheets(formula, renames);
  if (text == formula) return std::nullopt;
  return text;
}

bool isFormulaElement(std::string_view tag) {
  return std::find(formulaElements.begin(), formulaElements.end(), XMLFragments::localName(tag)) !=
         formulaElements.end();
}

// A formula's text without its string literals, which name no cell however
// they read ("Data!A1"); a text that does not tokenize is kept whole.
std::string withoutStringLiterals(std::string_view formula) {
  const auto tokens = FormulaToken::tokenize(formula);
  if (!tokens) return std::string(formula);
  std::string code;
  std::size_t copied = 0;
  for (const FormulaToken& token : *tokens) {
    if (token.kind != FormulaToken::Kind::text) continue;
    code.append(formula.substr(copied, token.range.begin - copied));
    copied = token.range.end;
  }
  code.append(formula.substr(copied));
  return code;
}

// What of a part's XML may refer to a sheet's cells: its markup (names and
// attributes) and the code of its formula elements. The character data of
// any other element is what someone wrote or a program cached (a comment, a
// shape's text, a chart's labels), and mentions no cell, as other programs
// read it.
std::string referringText(std::string_view xml) {
  std::string out;
  bool inFormula = false;
  std::size_t code = std::string_view::npos;  // where the formula's text under way begins
  const auto endCode = [&](std::size_t end) {
    if (code == std::string_view::npos) return;
    const std::string_view data = xml.substr(code, end - code);
    out += XMLFragments::escapeFormulaText(withoutStringLiterals(XMLFragments::decodeEntities(data)));
    code = std::string_view::npos;
  };
  XMLTokens::Reader reader;
  XMLTokens::Token token;
  std::size_t at = 0;
  while (reader.next(xml, at, token)) {
    const std::size_t start = at - token.bytes.size();
    if (token.kind == Kind::text || token.kind == Kind::space || token.kind == Kind::reference) {
      if (inFormula && code == std::string_view::npos) code = start;
      continue;
    }
    endCode(start);
    if (XMLTokens::endsAtMarker(token.kind)) {
      // A formula in a CDATA section is not one the rewriter reaches.
      if (inFormula && token.kind == Kind::cdata) out += token.bytes;
      continue;
    }
    out += token.bytes;
    if (!token.ends) return out;
    inFormula = token.kind == Kind::startTag && isFormulaElement(token.bytes);
  }
  // An opening cut by the text's end is kept as an unterminated tag is.
  endCode(at - reader.carried().size());
  out += reader.carried();
  return out;
}

// Each kept part that may name sheets is searched as it inflates; `visit`
// gets each that names a sheet of the search, and whether it is a worksheet
// part, until it answers false.
void searchKeptParts(
    const XLSXSource& source, const SheetReferenceSearch& search,
    const std::function<bool(const std::string&)>& skip,
    const std::function<bool(const ZipEntry&, bool, const SheetReferenceSearch::PartFound&)>& visit) {
  std::set<std::string> sheetParts;
  for (const auto& [id, part] : source.sheets) sheetParts.insert(Text::lowercased(part.path));
  for (const ZipEntry& entry : source.package->entries()) {
    const std::string lowered = Text::lowercased(entry.name);
    if (entry.isDirectory() || !mayNameSheets(source, lowered) || skip(lowered)) continue;
    const bool worksheet = sheetParts.contains(lowered);
    const auto found = search.searchPart(*source.package, entry.name, worksheet);
    if (found.reading == PartReading::unreadable) continue;
    if (found.reading == PartReading::unsplit || !found.sheets.empty()) {
      if (!visit(entry, worksheet, found)) return;
    }
  }
}

// Whether the part is too large to hold whole to rewrite: a worksheet part is
// split, and its top-level children cost more than their bytes, bound apart.
bool tooLargeToRewrite(const SheetReferenceSearch::PartFound& found) {
  return found.size > largestRewrittenPart || found.children * HeldPart::splitChild > largestRewrittenPart;
}

// The part's bytes; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> bytesOf(const OPCPackage& package, const std::string& name) {
  try {
    return package.data(name);
  } catch (const XLSXError&) {
    return std::nullopt;
  }
}

// The part's text as the reader would read it, a part in UTF-16 made UTF-8
// (its declaration then says so); none when it cannot be read.
std::optional<std::string> textOf(const OPCPackage& package, const std::string& name) {
  const auto data = bytesOf(package, name);
  if (!data) return std::nullopt;
  XMLTranscoder transcoder;
  std::string text(
      transcoder.feed(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), true));
  if (transcoder.failed()) return std::nullopt;
  return text;
}

// The part (of at most largestRewrittenPart bytes) with its sheet names
// renamed; none when nothing changed or it does not read or split. Of a
// worksheet part, only what it keeps beside its cells is renamed.
std::optional<std::vector<std::uint8_t>> renamedPart(const OPCPackage& package, const std::string& name,
                                                     bool worksheet, std::span<const SheetRename> renames) {
  if (worksheet) {
    auto data = bytesOf(package, name);
    if (!data) return std::nullopt;
    auto fragments = XMLFragments::fromData(std::move(*data));
    if (!fragments || !renameInChildren(*fragments, renames)) return std::nullopt;
    return fragments->data();
  }
  const auto text = textOf(package, name);
  if (!text) return std::nullopt;
  const auto renamed = renamingInFormulas(*text, renames);
  if (!renamed) return std::nullopt;
  return std::vector<std::uint8_t>(renamed->begin(), renamed->end());
}

}  // namespace

std::vector<SheetRename> renamesSince(const XLSXSource& source, const Workbook& workbook) {
  std::vector<SheetRename> renames;
  for (const auto& [id, part] : source.sheets) {
    const auto sheet = std::find_if(workbook.sheets->begin(), workbook.sheets->end(),
                                    [id = id](const Sheet& s) { return s.id == id; });
    if (sheet == workbook.sheets->end()) {
      renames.push_back({part.name, std::nullopt});
    } else if (sheet->name != part.name) {
      renames.push_back({part.name, sheet->name});
    }
  }
  return renames;
}

bool mayNameSheets(const XLSXSource& source, std::string_view loweredEntry) {
  if (!(loweredEntry.ends_with(".xml") || loweredEntry.ends_with(".vml"))) return false;
  if (loweredEntry.starts_with("docprops/") || loweredEntry.find("/theme/") != std::string_view::npos ||
      loweredEntry == "[content_types].xml") {
    return false;
  }
  for (const auto& part : {std::optional<std::string>(source.workbookPart), source.stylesPart,
                           source.sharedStringsPart, source.calcChainPart, source.customPropertiesPart}) {
    if (part && Text::lowercased(*part) == loweredEntry) return false;
  }
  return true;
}

std::optional<std::string> renamingInFormulas(std::string_view xml, std::span<const SheetRename> renames) {
  std::string out;
  std::size_t copied = 0;  // xml[0, copied) is in out
  const auto replace = [&](std::size_t begin, std::size_t end, std::string_view with) {
    out.append(xml.substr(copied, begin - copied));
    out.append(with);
    copied = end;
  };
  XMLTokens::Reader reader;
  XMLTokens::Token token;
  std::size_t at = 0;
  while (reader.next(xml, at, token)) {
    if (token.kind != Kind::startTag && token.kind != Kind::emptyTag) continue;
    if (!token.ends) break;
    const std::string_view tag = token.bytes;
    const std::size_t tagStart = at - tag.size();
    const std::string_view local = XMLFragments::localName(tag);
    if (local == "hyperlink") {
      const auto location = XMLFragments::attribute("location", tag);
      if (const auto text = location ? renamed(*location, renames) : std::nullopt)
        replace(tagStart, at, XMLFragments::settingAttribute("location", *text, tag));
      continue;
    }
    if (token.kind == Kind::emptyTag || !isFormulaElement(tag)) continue;
    // Only text up to the element's own end tag is a formula; an element
    // holding anything else is passed over (its children are still visited).
    const std::size_t end = xml.find('<', at);
    if (end == std::string_view::npos) break;
    const std::string endTag = "</" + std::string(XMLFragments::elementName(tag));
    const std::string_view after = xml.substr(end);
    const char next = after.size() > endTag.size() ? after[endTag.size()] : '\0';
    if (!after.starts_with(endTag) || !(next == '>' || XMLTokens::isSpace(next))) continue;
    if (const auto text = renamed(XMLFragments::decodeEntities(xml.substr(at, end - at)), renames))
      replace(at, end, XMLFragments::escapeFormulaText(*text));
    // The formula's text is read: the reader goes on at the end tag.
    at = end;
  }
  if (copied == 0) return std::nullopt;
  out.append(xml.substr(copied));
  return out;
}

bool renameInChildren(XMLFragments& worksheet, std::span<const SheetRename> renames) {
  bool changed = false;
  for (XMLFragments::Child& child : worksheet.children) {
    if (child.name == "sheetData") continue;
    if (auto text = renamingInFormulas(child.raw.view(), renames)) {
      child.raw = XMLFragments::Raw(std::move(*text));
      changed = true;
    }
  }
  return changed;
}

void renameInKeptParts(const XLSXSource& source, std::span<const SheetRename> renames,
                       const std::function<bool(const std::string&)>& skip,
                       const std::function<void(const std::string&, std::vector<std::uint8_t>)>& renamed) {
  if (!source.package || renames.empty()) return;
  SheetReferenceSearch search;
  for (const SheetRename& rename : renames) search.add(0, rename.from);
  searchKeptParts(source, search, skip, [&](const ZipEntry& entry, bool worksheet, const auto& found) {
    if (found.reading == PartReading::read && !tooLargeToRewrite(found)) {
      if (auto part = renamedPart(*source.package, entry.name, worksheet, renames))
        renamed(entry.name, std::move(*part));
    }
    return true;
  });
}

std::map<std::int64_t, std::string> unrewritableReferences(const XLSXSource& source) {
  std::map<std::int64_t, std::string> found;
  if (!source.package) return found;
  // What is left once every reference the rewriter reaches is gone.
  std::vector<SheetRename> removals;
  SheetReferenceSearch search;
  for (const auto& [id, part] : source.sheets) {
    removals.push_back({part.name, std::nullopt});
    search.add(id, part.name);
  }
  const auto lock = [&](const std::set<std::int64_t>& sheets, const std::string& part) {
    for (const std::int64_t sheet : sheets) found.try_emplace(sheet, part);
    return found.size() < source.sheets.size();
  };
  if (found.size() == source.sheets.size()) return found;
  // The search is the structure lock's, shared through the source's cache.
  visitSearchedParts(source, [&](const SearchedPart& searched) {
    const std::string& entry = searched.entry;
    const SheetReferenceSearch::PartFound& named = searched.found;
    if (named.reading == PartReading::unreadable ||
        (named.reading == PartReading::read && named.sheets.empty()))
      return true;
    if (named.reading == PartReading::unsplit) {
      std::set<std::int64_t> all;
      for (const auto& [id, part] : source.sheets) all.insert(id);
      return lock(all, entry);
    }
    if (tooLargeToRewrite(named)) return lock(named.sheets, entry);
    SheetReferenceSearch::Part rest(search);
    if (searched.sheet) {
      auto data = bytesOf(*source.package, entry);
      if (!data) return true;
      auto fragments = XMLFragments::fromData(std::move(*data));
      if (!fragments) return lock(named.sheets, entry);
      renameInChildren(*fragments, removals);
      for (const XMLFragments::Child& child : fragments->children) {
        if (child.name != "sheetData") rest.feed(referringText(child.raw.view()));
      }
    } else {
      const auto text = textOf(*source.package, entry);
      if (!text) return true;
      const auto removed = renamingInFormulas(*text, removals);
      rest.feed(referringText(removed ? std::string_view(*removed) : std::string_view(*text)));
    }
    return lock(rest.finish(), entry);
  });
  return found;
}

}  // namespace tavlo::SheetReferences
