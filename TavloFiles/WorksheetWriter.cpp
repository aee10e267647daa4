/*
 * Writes a sheet's worksheet part. It starts from the part's fragments as read, or from an empty
 * root when there are none, and replaces only the children the model holds: sheetPr's tab colour,
 * the first sheetView's pane, sheetFormatPr, dimension, cols, sheetData and mergeCells. Every
 * other child stays as it was written. worksheetPart drives the builders below. sheetDataElement
 * streams the cells in row-major order into one buffer: SharedFormulas first groups the
 * filled-down formulas, RowRun runs give each row its format, and appendCell writes each cell.
 * KeptMarkupScope decides how kept attributes and their namespace declarations fit inside cols and
 * sheetData. It collects the declarations still needed, which go into that element's start tag
 * once everything inside is written.
 */
#include "TavloFiles/WorksheetWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/PartValues.h"
#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLNumber.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/XMLTokens.h"
#include "core/editing/FormulaRewriter.h"
#include "core/editing/FormulaText.h"
#include "core/editing/LineShift.h"
#include "core/editing/ReferenceShift.h"
#include "core/model/DecimalMath.h"
#include "platform/Hash.h"

namespace tavlo::WorksheetWriter {
namespace {

// Byte offsets of one tag in a text: `begin` is its first byte, `end` one past its last.
struct Match {
  std::size_t begin;
  std::size_t end;
};

// Whether a start tag's local name is one of `names`, as the reader names
// the element.
bool named(std::string_view tag, std::initializer_list<std::string_view> names) {
  // The local name drops any prefix, so "x:tabColor" matches "tabColor".
  const std::string_view name = XMLTokens::localName(XMLFragments::elementName(tag));
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The next start or empty tag (only an empty one when `selfClosing`) of
// those names that the reader meets in `text` from `at`: a tag inside a
// comment, CDATA section or instruction is none.
std::optional<Match> nextTag(std::string_view text, std::size_t& at, XMLTokens::Reader& reader,
                             std::initializer_list<std::string_view> names, bool selfClosing) {
  // The reader keeps its state between calls and `at` moves past each token, so repeated calls
  // continue from the last match. Tokens inside comments, CDATA sections or instructions never
  // come back as tags.
  XMLTokens::Token token;
  while (reader.next(text, at, token)) {
    const bool tag =
        token.kind == XMLTokens::Kind::emptyTag || (!selfClosing && token.kind == XMLTokens::Kind::startTag);
    // `at` already points past the token, so the tag starts at `at` minus its byte length.
    if (tag && token.ends && named(token.bytes, names)) return Match{at - token.bytes.size(), at};
  }
  return std::nullopt;
}

// A fresh reader from offset 0 gives the first matching tag of the whole text.
std::optional<Match> firstTag(std::string_view text, std::initializer_list<std::string_view> names,
                              bool selfClosing) {
  XMLTokens::Reader reader;
  std::size_t at = 0;
  return nextTag(text, at, reader, names, selfClosing);
}

// The text without every self-closing tag of those names.
std::string removingTags(std::string_view text, std::initializer_list<std::string_view> names) {
  // Copies the bytes between matches and skips each match. For example, "<a><b/>x<b/></a>" with
  // names {b} gives "<a>x</a>". Only empty tags are removed, because nextTag is asked for
  // self-closing ones.
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  XMLTokens::Reader reader;
  std::size_t at = 0;
  while (const auto match = nextTag(text, at, reader, names, true)) {
    out += text.substr(copied, match->begin - copied);
    copied = match->end;
  }
  out += text.substr(copied);
  return out;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every offset without advancing, so the text comes back
  // unchanged.
  if (from.empty()) return text;
  std::string out;
  std::size_t copied = 0;
  // Matches do not overlap and are taken left to right: "aaa" with `from` "aa" replaces only the
  // first two bytes, then searching resumes at offset 2.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied);
  return out;
}

std::string numberText(const Decimal& value) {
  // Rounds to at most 17 significant digits before the plain text is made.
  return DecimalMath::plainString(DecimalMath::roundSignificant(value, 17));
}

// A size that is not finite counts as none, as it does when read: written it
// would make an attribute no reader takes.
std::optional<double> finite(std::optional<double> value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// Passes an absent text on as absent, so callers can hand an optional element straight to
// setChild.
std::optional<XMLFragments::Raw> raw(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return XMLFragments::Raw(std::move(*text));
}

XMLFragments newPartFragments() {
  // An empty worksheet root that binds the spreadsheet namespace as its default and the
  // relationships namespace as "r". The later setChild calls fill it in schema order.
  auto fragments = XMLFragments::fromData(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
      std::string(OOXML::spreadsheetNamespace) + "\" xmlns:r=\"" +
      std::string(OOXML::officeRelationshipsNamespace) + "\"></worksheet>");
  return std::move(*fragments);
}

}  // namespace

// `existing` is copied, so the caller's fragments stay as they are. With a baseline, tab colour,
// frozen pane and default sizes are rewritten only when they differ from it. Without one, any
// value the sheet sets counts as changed. The dimension, cols, sheetData and mergeCells are
// rebuilt on every call.
std::vector<std::uint8_t> worksheetPart(const Sheet& sheet, const XMLFragments* existing,
                                        const Sheet* baseline, const SharedStringTable& strings,
                                        double defaultRowHeight, bool keepsMarkup) {
  XMLFragments fragments = existing ? *existing : newPartFragments();
  const bool isNew = existing == nullptr;
  // The root's prefix ends with its colon when it is not empty, so every element name below is
  // written as prefix + local name.
  const std::string p = fragments.rootPrefix();
  auto childText = [&](std::string_view name) -> std::optional<std::string_view> {
    const XMLFragments::Child* child = fragments.child(name);
    return child ? std::optional<std::string_view>(child->raw.view()) : std::nullopt;
  };

  const bool tabColorChanged = baseline ? sheet.tabColor != baseline->tabColor : sheet.tabColor.has_value();
  if (isNew || tabColorChanged) {
    // With no sheetPr and no tab colour there is nothing to write, and the child is left alone.
    if (auto element = sheetPrElement(sheet.tabColor, childText("sheetPr"), p)) {
      fragments.setChild("sheetPr", XMLFragments::Raw(std::move(*element)), worksheetChildOrder);
    }
  }

  // An empty sheet has no used range and writes "A1" as its dimension.
  const auto used = sheet.cells.usedRange();
  fragments.setChild(
      "dimension",
      XMLFragments::Raw("<" + p + "dimension ref=\"" + (used ? used->a1() : std::string("A1")) + "\"/>"),
      worksheetChildOrder);

  const bool frozenChanged = baseline ? sheet.frozen != baseline->frozen : sheet.frozen.has_value();
  if (isNew || frozenChanged) {
    fragments.setChild("sheetViews",
                       XMLFragments::Raw(sheetViewsElement(sheet.frozen, childText("sheetViews"), p)),
                       worksheetChildOrder);
  }

  const bool sizesChanged = baseline ? (sheet.defaultRowHeight != baseline->defaultRowHeight ||
                                        sheet.defaultColumnWidth != baseline->defaultColumnWidth)
                                     : (sheet.defaultRowHeight || sheet.defaultColumnWidth);
  // A part without sheetFormatPr gets one even when nothing changed, so the default row height is
  // always written.
  if (!fragments.child("sheetFormatPr") || sizesChanged) {
    fragments.setChild(
        "sheetFormatPr",
        XMLFragments::Raw(sheetFormatPrElement(sheet, childText("sheetFormatPr"), p, defaultRowHeight)),
        worksheetChildOrder);
  }

  // Kept markup is written inside cols and sheetData, which declare the
  // prefixes it uses that the root does not bind.
  std::optional<KeptMarkupScope> columnScope, cellScope;
  // Each scope collects its own claimed declarations, because cols and sheetData each declare the
  // prefixes used inside them.
  if (keepsMarkup) {
    // A copy's part is written as a new one each time: one rule for every save of it.
    const bool newRoot = isNew || !sheet.writesOtherNamespaces;
    columnScope.emplace(fragments.rootStart, p, newRoot);
    cellScope.emplace(fragments.rootStart, p, newRoot);
  }
  fragments.setChild("cols", raw(colsElement(*sheet.columns, p, columnScope ? &*columnScope : nullptr)),
                     worksheetChildOrder);
  fragments.setChild(
      "sheetData", XMLFragments::Raw(sheetDataElement(sheet, p, strings, cellScope ? &*cellScope : nullptr)),
      worksheetChildOrder);
  fragments.setChild("mergeCells", raw(mergeCellsElement(*sheet.merges, p)), worksheetChildOrder);
  // Only a newly made part gets page margins. An existing part keeps its own, or none.
  if (isNew) {
    fragments.setChild(
        "pageMargins",
        XMLFragments::Raw("<" + p + "pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" " +
                          "header=\"0.3\" footer=\"0.3\"/>"),
        worksheetChildOrder);
  }
  return fragments.data();
}

// With no existing sheetPr, an element is made only for a tab colour. Otherwise every empty
// tabColor tag is removed, a self-closing sheetPr is opened up, and the new colour becomes its
// first child. For example, `<sheetPr codeName="A"/>` with colour FF0000 gives `<sheetPr
// codeName="A"><tabColor rgb="FF0000"/></sheetPr>`. With no colour, the old one is just removed.
std::optional<std::string> sheetPrElement(const std::optional<std::string>& tabColor,
                                          std::optional<std::string_view> existing, std::string_view prefix) {
  const std::string pre(prefix);
  const std::string tab =
      tabColor ? "<" + pre + "tabColor rgb=\"" + XMLFragments::escapeAttribute(*tabColor) + "\"/>"
               : std::string();
  if (!existing) {
    if (!tabColor) return std::nullopt;
    return "<" + pre + "sheetPr>" + tab + "</" + pre + "sheetPr>";
  }
  std::string text = removingTags(*existing, {"tabColor"});
  if (text.ends_with("/>")) {
    text.resize(text.size() - 2);
    text += "></" + std::string(XMLFragments::elementName(*existing)) + ">";
  }
  // The index of the start tag's ">". Without one the text is returned as it is, with no colour
  // inserted.
  const std::size_t close = XMLTokens::tagClose(text, 0);
  if (close == std::string::npos) return text;
  text.insert(close + 1, tab);
  return text;
}

std::string sheetViewsElement(const std::optional<FrozenPanes>& frozen,
                              std::optional<std::string_view> existing, std::string_view prefix) {
  const std::string pre(prefix);
  std::string pane;
  // A pane is written only when at least one row or column is frozen; negative counts are treated
  // as 0.
  if (frozen && (frozen->rows >= 1 || frozen->columns >= 1)) {
    const int r = std::max(frozen->rows, 0), k = std::max(frozen->columns, 0);
    pane = "<" + pre + "pane";
    if (k >= 1) pane += " xSplit=\"" + std::to_string(k) + "\"";
    if (r >= 1) pane += " ySplit=\"" + std::to_string(r) + "\"";
    // Rows and columns together give bottomRight, rows alone bottomLeft, columns alone topRight.
    const char* active = (r >= 1 && k >= 1) ? "bottomRight" : (r >= 1 ? "bottomLeft" : "topRight");
    // The first cell outside the frozen part, kept on the sheet when all of it is frozen.
    const int topRow = std::min(r, CellAddress::maxRows - 1),
              leftColumn = std::min(k, CellAddress::maxColumns - 1);
    // For example, 2 rows and 1 column frozen give xSplit="1" ySplit="2" topLeftCell="B3".
    pane += " topLeftCell=\"" + CellAddress::columnName(leftColumn) +
            std::to_string(std::int64_t{topRow} + 1) + "\" activePane=\"" + active + "\" state=\"frozen\"/>";
  }
  if (existing) {
    // The new pane goes into the first sheetView only, the one the reader takes its frozen pane
    // from.
    if (const auto match = firstTag(*existing, {"sheetView"}, false)) {
      const std::string_view tag = existing->substr(match->begin, match->end - match->begin);
      std::string start(tag);
      std::string close;
      if (tag.ends_with("/>")) {
        start = std::string(tag.substr(0, tag.size() - 2)) + ">";
        close = "</" + std::string(XMLFragments::elementName(tag)) + ">";
      }
      // A NUL cannot occur in XML, so the marker cannot meet the part's text.
      static const std::string marker = std::string("\0pane\0", 6);
      std::string text(*existing);
      // The first sheetView's start tag is replaced by itself plus the new pane, with a close
      // added if the tag was self-closing. The new pane is then hidden behind the marker, every
      // empty pane and selection tag still in the views is removed, and the marker is turned back
      // into the new pane.
      text.replace(match->begin, match->end - match->begin, start + pane + close);
      text = replacingAll(std::move(text), start + pane, start + marker);
      text = removingTags(text, {"pane", "selection"});
      return replacingAll(std::move(text), marker, pane);
    }
  }
  // With no existing sheetViews, or none holding a sheetView, a single view is made with
  // workbookViewId 0.
  return "<" + pre + "sheetViews><" + pre + "sheetView workbookViewId=\"0\">" + pane + "</" + pre +
         "sheetView></" + pre + "sheetViews>";
}

std::string sheetFormatPrElement(const Sheet& sheet, std::optional<std::string_view> existing,
                                 std::string_view prefix, double defaultRowHeight) {
  // A sheet's own row height replaces the existing attribute only when it has one. The width is
  // always passed to settingAttribute, absent when the sheet sets none.
  const std::optional<double> rowHeight = finite(sheet.defaultRowHeight);
  const std::optional<double> columnWidth = finite(sheet.defaultColumnWidth);
  if (existing) {
    std::string text(*existing);
    if (rowHeight) text = XMLFragments::settingAttribute("defaultRowHeight", xmlNumber(*rowHeight), text);
    std::optional<std::string> width;
    if (columnWidth) width = xmlNumber(*columnWidth);
    return XMLFragments::settingAttribute("defaultColWidth", width, text);
  }
  // A new element always carries defaultRowHeight, falling back to the argument.
  std::string text = "<" + std::string(prefix) + "sheetFormatPr defaultRowHeight=\"" +
                     xmlNumber(rowHeight.value_or(defaultRowHeight)) + "\"";
  if (columnWidth) text += " defaultColWidth=\"" + xmlNumber(*columnWidth) + "\"";
  return text + "/>";
}

namespace {

// The declarations of a start tag, decoded, as (prefix, namespace).
std::vector<std::pair<std::string, std::string>> declarationsOf(std::string_view tag) {
  // Only prefixed declarations ("xmlns:p") are taken, in tag order; a default namespace
  // declaration is not. Values come back with their entities decoded.
  std::vector<std::pair<std::string, std::string>> bound;
  XMLFragments::findAttribute(tag, [&](std::string_view name, std::string_view value) {
    if (name.starts_with("xmlns:"))
      bound.emplace_back(std::string(name.substr(6)), XMLFragments::decodeEntities(value));
    return false;
  });
  return bound;
}

}  // namespace

// own_ is the root prefix without its colon, and empty when the root has no prefix.
KeptMarkupScope::KeptMarkupScope(std::string_view rootStart, std::string_view prefix, bool newRoot)
    : root_(declarationsOf(rootStart)),
      own_(prefix.empty() ? std::string() : std::string(prefix.substr(0, prefix.size() - 1))),
      newRoot_(newRoot) {}

// Looks in the bindings a row added (inner_), then in those claimed for the enclosing element,
// then in the root's. The root is searched from its last declaration, so a later duplicate wins.
std::optional<std::string> KeptMarkupScope::bound(std::string_view prefix) const {
  for (const auto& [name, uri] : inner_)
    if (name == prefix) return uri;
  for (const auto& [name, uri] : claimed_)
    if (name == prefix) return uri;
  for (auto binding = root_.rbegin(); binding != root_.rend(); ++binding)
    if (binding->first == prefix) return binding->second;
  return std::nullopt;
}

// Markup that declares nothing is written as it stands. Under a new root only its plain attributes
// are kept, and it is dropped when it has none. Otherwise each prefix it declares is checked.
// Rebinding the writer's own prefix drops the markup. An unbound prefix is claimed for the
// enclosing element. A prefix bound to another namespace makes the markup carry its declarations
// on its own tag.
KeptMarkupScope::Fit KeptMarkupScope::fit(const KeptMarkup& markup) {
  if (markup.declarations.empty()) return Fit::declared;
  if (newRoot_) return plain(markup).empty() ? Fit::dropped : Fit::plain;
  const auto wanted = declarationsOf("<k" + markup.declarations + ">");
  bool carried = false;
  for (const auto& [prefix, uri] : wanted) {
    const std::optional<std::string> now = bound(prefix);
    if (prefix == own_) {
      // Bound anew there, it would move the writer's own elements out of their namespace.
      if (now != uri) return Fit::dropped;
    } else if (!now) {
      claimed_.emplace_back(prefix, uri);
    } else if (*now != uri) {
      carried = true;
    }
  }
  return carried ? Fit::carried : Fit::declared;
}

const std::string& KeptMarkupScope::plain(const KeptMarkup& markup) {
  // Cached per markup object, so each distinct markup is scanned once.
  const auto [at, added] = plain_.try_emplace(&markup);
  if (added) {
    // Kept markup is written between double quotes: each value is copied as it stands.
    XMLFragments::findAttribute("<k" + markup.attributes + ">",
                                [&](std::string_view name, std::string_view value) {
                                  // Unprefixed attributes and xml: ones are kept, since the xml
                                  // prefix is bound in every document without a declaration.
                                  if (name.find(':') == std::string_view::npos || name.starts_with("xml:"))
                                    at->second += " " + std::string(name) + "=\"" + std::string(value) + "\"";
                                  return false;
                                });
  }
  return at->second;
}

// Returns true only for carried markup, whose tag now declares prefixes of its own. The caller
// then enters it so that markup nested inside sees those bindings.
bool KeptMarkupScope::append(std::string& out, const KeptMarkup& markup) {
  Fit fit;
  if (!inner_.empty()) {
    // Bound otherwise inside that element than outside: asked each time.
    fit = this->fit(markup);
  } else if (&markup == last_) {
    fit = lastFit_;
  } else {
    const auto [at, added] = fits_.try_emplace(&markup, Fit::dropped);
    // What is declared outside only grows, so a fit once found holds.
    if (added) at->second = this->fit(markup);
    last_ = &markup;
    fit = lastFit_ = at->second;
  }
  switch (fit) {
    case Fit::dropped:
      return false;
    case Fit::plain:
      out += plain(markup);
      return false;
    case Fit::declared:
      out += markup.attributes;
      return false;
    case Fit::carried:
      out += markup.attributes;
      out += markup.declarations;
      return true;
  }
  return false;
}

void KeptMarkupScope::enter(const KeptMarkup& markup) {
  // Sets the bindings bound() checks first, for the content of the tag that carried them.
  inner_ = declarationsOf("<k" + markup.declarations + ">");
}

std::string KeptMarkupScope::declarations() const {
  // The prefixes claimed so far, as attributes ready to insert into a start tag.
  std::string text;
  for (const auto& [prefix, uri] : claimed_)
    text += " xmlns:" + prefix + "=\"" + XMLFragments::escapeAttribute(uri) + "\"";
  return text;
}

std::optional<std::string> colsElement(std::span<const ColumnFormat> columns, std::string_view prefix,
                                       KeptMarkupScope* scope) {
  // No columns means no cols element. A stable sort by first column keeps formats with equal
  // starts in their given order.
  if (columns.empty()) return std::nullopt;
  std::vector<ColumnFormat> sorted(columns.begin(), columns.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ColumnFormat& a, const ColumnFormat& b) { return a.first < b.first; });
  std::string text = "<" + std::string(prefix) + "cols>";
  for (const ColumnFormat& column : sorted) text += colElement(column, prefix, scope);
  text += "</" + std::string(prefix) + "cols>";
  // The prefixes the kept attributes use, declared on the element around them.
  if (scope) text.insert(1 + prefix.size() + 4, scope->declarations());
  return text;
}

std::string colElement(const ColumnFormat& column, std::string_view prefix, KeptMarkupScope* scope) {
  // The model counts columns from 0, and the attributes from 1.
  std::string text = "<" + std::string(prefix) + "col min=\"" +
                     std::to_string(std::int64_t{column.first} + 1) + "\" max=\"" +
                     std::to_string(std::int64_t{column.last} + 1) + "\"";
  if (const auto width = finite(column.width))
    text += " width=\"" + xmlNumber(*width) + "\" customWidth=\"1\"";
  if (column.hidden) text += " hidden=\"1\"";
  // Any style index that is set is written, including 0.
  if (column.styleIndex) text += " style=\"" + std::to_string(*column.styleIndex) + "\"";
  if (column.outlineLevel > 0) text += " outlineLevel=\"" + std::to_string(column.outlineLevel) + "\"";
  if (column.collapsed) text += " collapsed=\"1\"";
  if (scope && column.kept) scope->append(text, *column.kept);
  return text + "/>";
}

namespace {

void appendInteger(std::string& out, std::int64_t value) {
  // 24 bytes hold any 64-bit integer (at most 20 characters with its sign), and to_chars needs no
  // allocation.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// How one cell of a filled-down group is written as a shared formula: its
// group's index, and for the master the range the group covers.
struct SharedWrite {
  int index = 0;
  std::optional<CellRange> masterRange;
};

// The groups of a sheet written as shared formulas. A group whose anchor
// still holds its formula is written as a master there and as followers at
// its cells below and right of the anchor (other programs move the master's
// text to each follower as we do); its other cells, and groups whose anchor
// went, are written with their own texts.
class SharedFormulas {
 public:
  // One pass over the cells groups the shared formulas by anchor and text. A group is anchored
  // when the cell at its anchor holds it, and its range grows over the cells right of and below
  // the anchor. Then only the anchored groups are numbered, from 0 in the order they were met, so
  // the written si values have no gaps.
  explicit SharedFormulas(const SparseGrid<Cell>& cells) {
    cells.forEach([&](CellAddress address, const Cell& cell) {
      const CellFormula* formula = cell.formula();
      if (!formula || !formula->isShared()) return;
      Group& group = groups_[groupOf(*formula)];
      if (address == *formula->anchor) group.anchored = true;
      if (!inQuadrant(*formula, address)) return;
      group.lastRow = std::max(group.lastRow, address.row);
      group.lastColumn = std::max(group.lastColumn, address.column);
    });
    int index = 0;
    for (Group& group : groups_) {
      if (group.anchored) group.index = index++;
    }
  }

  // How the cell at `at` is written: none for its own text.
  std::optional<SharedWrite> write(const CellFormula& formula, CellAddress at) {
    // Cells above or left of the anchor, and groups whose anchor lost the formula, are written
    // with their own text.
    if (!formula.isShared() || !inQuadrant(formula, at)) return std::nullopt;
    const Group& group = groups_[groupOf(formula)];
    if (!group.anchored) return std::nullopt;
    SharedWrite write{group.index, std::nullopt};
    // The master's range is the box from the anchor to the furthest row and column of its cells.
    // For example, anchor B2 with cells B3 and C2 gives B2:C3.
    if (at == *formula.anchor)
      write.masterRange = CellRange(at, CellAddress(group.lastRow, group.lastColumn));
    return write;
  }

 private:
  struct Group {
    bool anchored = false;
    int lastRow = 0;
    int lastColumn = 0;
    int index = -1;
  };
  struct Key {
    CellAddress anchor;
    std::string_view source;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::size_t seed = std::hash<CellAddress>{}(key.anchor);
      hashCombine(seed, std::hash<std::string_view>{}(key.source));
      return seed;
    }
  };

  static bool inQuadrant(const CellFormula& formula, CellAddress at) {
    return at.row >= formula.anchor->row && at.column >= formula.anchor->column;
  }

  // The cells of a group share a few formulas (variants by status); each is
  // matched to its group by text once.
  std::size_t groupOf(const CellFormula& formula) {
    // The same formula object usually repeats cell after cell, so the last one is answered first.
    // Each object is matched by text at most once. Key holds a view of the formula's source, so
    // the cells must stay unchanged while this object is used.
    if (&formula == lastFormula_) return lastGroup_;
    auto known = byFormula_.find(&formula);
    if (known == byFormula_.end()) {
      auto [group, added] = byText_.try_emplace(Key{*formula.anchor, formula.source}, groups_.size());
      if (added) groups_.emplace_back();
      known = byFormula_.emplace(&formula, group->second).first;
    }
    lastFormula_ = &formula;
    lastGroup_ = known->second;
    return lastGroup_;
  }

  std::vector<Group> groups_;
  std::unordered_map<Key, std::size_t, KeyHash> byText_;
  std::unordered_map<const CellFormula*, std::size_t> byFormula_;
  const CellFormula* lastFormula_ = nullptr;
  std::size_t lastGroup_ = 0;
};

// Appends the cell's element to `out`: a sheet's cells go into one buffer,
// with no text made per cell beyond what a value needs.
// `scope`, when given: what the cell kept is written (`keptCell`: a value
// cell's, while it holds the value it was read with).
void appendCell(std::string& out, const Cell& cell, int row, int column, std::string_view pre,
                std::optional<std::int64_t> richSource, const SharedStringTable& strings,
                const std::optional<SharedWrite>& shared = std::nullopt, KeptMarkupScope* scope = nullptr,
                const KeptCell* keptCell = nullptr) {
  // The style is written only when it is not 0. A formula's result is written inline, with t="str"
  // for text. A circular error is written with no value. A plain text cell names its shared-string
  // index with t="s".
  out += '<';
  out += pre;
  out += "c r=\"";
  out += CellAddress::columnName(column);
  appendInteger(out, std::int64_t{row} + 1);
  out += '"';
  if (cell.styleIndex != 0) {
    out += " s=\"";
    appendInteger(out, cell.styleIndex);
    out += '"';
  }
  std::optional<std::string> value;
  std::optional<std::int64_t> stringIndex;
  std::string_view type;
  const CellValue& v = cell.value;
  const CellFormula* formula = cell.formula();
  if (formula) {
    if (const Decimal* number = v.asNumber()) {
      value = numberText(*number);
    } else if (const std::string* text = v.asText()) {
      value = XMLFragments::escapeText(*text);
      type = "str";
    } else if (const bool* boolean = v.asBoolean()) {
      value = *boolean ? "1" : "0";
      type = "b";
    } else if (const CellError* error = v.asError(); error && error->kind() != CellError::Kind::circular) {
      value = XMLFragments::escapeText(error->code());
      type = "e";
    }
  } else if (const Decimal* number = v.asNumber()) {
    value = numberText(*number);
  } else if (const std::string* text = v.asText()) {
    stringIndex = strings.numberedIndex(*text, richSource);
    type = "s";
  } else if (const bool* boolean = v.asBoolean()) {
    value = *boolean ? "1" : "0";
    type = "b";
  } else if (const CellError* error = v.asError()) {
    value = XMLFragments::escapeText(error->code());
    type = "e";
  }
  if (!type.empty()) {
    out += " t=\"";
    out += type;
    out += '"';
  }
  // A formula's own cell markup is used when it has one. A value cell's kept markup is written
  // only while the cell still holds the value it was read with.
  const KeptFormulaMarkup* kept = scope && formula ? formula->kept.get() : nullptr;
  if (kept && kept->cell) {
    scope->append(out, *kept->cell);
  } else if (scope && keptCell && !formula && keptCell->value == v) {
    scope->append(out, *keptCell->markup);
  }
  // A data table's element is written where it stands, its references as
  // line moves left them, its text the formula's.
  const bool dataTable = kept && kept->dataTable && kept->dataTable->at == CellAddress(row, column);
  // A follower's f element names its group and carries no text; the master's text applies to it.
  const bool follower = formula && !dataTable && shared && !shared->masterRange;
  std::string shifted;
  std::string_view text;
  // `shifted` may hold the text the view points into, so it must live as long as `text`.
  if (formula && !follower) text = FormulaText::view(*formula, CellAddress(row, column), shifted);
  const bool formulaText = follower || (!dataTable && !text.empty());
  const bool hasValue = value || stringIndex;
  // A cell with nothing to write closes at once, as with a styled blank: `<c r="B2" s="3"/>`.
  if (!dataTable && !formulaText && !hasValue) {
    out += "/>";
    return;
  }
  out += '>';
  if (dataTable) {
    out += '<';
    out += pre;
    out += 'f';
    for (const auto& [name, value] : kept->dataTable->attributes) {
      out += ' ';
      out += name;
      out += "=\"";
      out += XMLFragments::escapeAttribute(value);
      out += '"';
    }
    if (kept->dataTable->markup) scope->append(out, *kept->dataTable->markup);
    out += '>';
    out += XMLFragments::escapeFormulaText(FormulaRewriter::storageForm(text));
    out += "</";
    out += pre;
    out += "f>";
  } else if (formulaText) {
    out += '<';
    out += pre;
    out += 'f';
    // An array range is written in place of any shared-formula attributes.
    if (formula->arrayRange) {
      out += " t=\"array\" ref=\"";
      out += formula->arrayRange->a1();
      out += '"';
    } else if (shared) {
      out += " t=\"shared\"";
      if (shared->masterRange) {
        out += " ref=\"";
        out += shared->masterRange->a1();
        out += '"';
      }
      out += " si=\"";
      appendInteger(out, shared->index);
      out += '"';
    }
    // The formula's kept flags are appended as they were stored.
    if (kept) out += kept->flags;
    if (follower) {
      out += "/>";
    } else {
      out += '>';
      out += XMLFragments::escapeFormulaText(FormulaRewriter::storageForm(text));
      out += "</";
      out += pre;
      out += "f>";
    }
  }
  if (hasValue) {
    out += '<';
    out += pre;
    out += "v>";
    if (stringIndex) {
      appendInteger(out, *stringIndex);
    } else {
      out += *value;
    }
    out += "</";
    out += pre;
    out += "v>";
  }
  out += "</";
  out += pre;
  out += "c>";
}

}  // namespace

// Enters the text of each plain text cell, with its rich source, into the table. sheetDataElement
// then only looks them up through a const table, so this runs first. Texts that formulas give are
// left out, since they are written in the cell.
void numberTexts(const Sheet& sheet, SharedStringTable& strings) {
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (cell.formula()) return;  // a formula's text result is written inline
    const std::string* text = cell.value.asText();
    if (!text) return;
    const int* rich = sheet.richTextSources.find(address);
    strings.sharedStringIndex(*text, rich ? std::optional<std::int64_t>(*rich) : std::nullopt);
  });
}

// Cells come in row-major order. A row opens when its first cell arrives, and the row-run cursor
// only moves forward. Rows that have a format but no cells are written as empty rows in their
// place between the rows with cells.
std::string sheetDataElement(const Sheet& sheet, std::string_view prefix, const SharedStringTable& strings,
                             KeptMarkupScope* scope) {
  const std::string_view pre = prefix;
  std::string out;
  // Enough for most sheets' cells at once: growing a buffer of many MB
  // copies it and touches fresh pages each time.
  out.reserve(std::size_t(sheet.cells.count()) * 48 + 64);
  const std::vector<RowRun>& runs = sheet.rowFormats.runs();
  std::size_t run = 0;
  SharedFormulas shared(sheet.cells);
  const bool keptCells = scope && !sheet.keptCells.isEmpty();

  out += '<';
  out += pre;
  out += "sheetData";
  // Where the declarations of the kept markup's prefixes go, once known.
  const std::size_t declarationsAt = out.size();
  out += '>';
  std::optional<std::int64_t> openRow;
  // Appends the row's start tag without its closing ">" or "/>".
  auto rowStart = [&](std::int64_t row) {
    out += '<';
    out += pre;
    out += "row r=\"";
    appendInteger(out, row + 1);
    out += '"';
    while (run < runs.size() && runs[run].last < row) ++run;
    if (run < runs.size() && runs[run].first <= row) {
      const RowFormat& format = runs[run].format;
      // Declarations the row carries bind inside it too, for its cells' markup.
      if (scope && format.kept && scope->append(out, *format.kept)) scope->enter(*format.kept);
      if (const auto height = finite(format.height)) {
        out += " ht=\"";
        out += xmlNumber(*height);
        out += "\" customHeight=\"1\"";
      }
      if (format.hidden) out += " hidden=\"1\"";
      if (format.styleIndex) {
        out += " s=\"";
        appendInteger(out, *format.styleIndex);
        out += "\" customFormat=\"1\"";
      }
      if (format.outlineLevel > 0) {
        out += " outlineLevel=\"";
        appendInteger(out, format.outlineLevel);
        out += '"';
      }
      if (format.collapsed) out += " collapsed=\"1\"";
    }
  };
  // Rows without cells that have a format, from `formatsFrom` up to but not
  // including `to`. A format that only keeps markup is written where the
  // markup is.
  std::int64_t formatsFrom = std::numeric_limits<std::int64_t>::min();
  // Without a scope, runs with default settings are skipped, since their markup is not written.
  // With a scope, every run is written so its markup survives. Each step writes one empty row. For
  // example, a height on rows 0 to 2 with cells only in row 1 gives empty row 0, then row 1 with
  // its cells, and after the last cell empty row 2.
  auto formatOnlyRows = [&](std::int64_t to) {
    std::size_t i = run;
    for (;;) {
      while (i < runs.size() && (runs[i].last < formatsFrom || (!scope && runs[i].format.sameSettings({}))))
        ++i;
      if (i == runs.size()) return;
      const std::int64_t row = std::max<std::int64_t>(runs[i].first, formatsFrom);
      if (row >= to) return;
      rowStart(row);
      out += "/>";
      if (scope) scope->leave();
      formatsFrom = row + 1;
    }
  };
  // Also marks the rows up to the closed one as written, so formatOnlyRows never repeats them.
  auto closeRow = [&] {
    if (!openRow) return;
    out += "</";
    out += pre;
    out += "row>";
    if (scope) scope->leave();
    formatsFrom = *openRow + 1;
    openRow.reset();
  };
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    // An empty openRow always differs, so the first cell opens a row.
    if (openRow != address.row) {
      closeRow();
      formatOnlyRows(address.row);
      openRow = address.row;
      rowStart(address.row);
      out += '>';
    }
    const int* rich = sheet.richTextSources.find(address);
    std::optional<SharedWrite> write;
    if (cell.hasFormula()) write = shared.write(*cell.formula(), address);
    // Kept cell markup is looked up only for non-formula cells, and only when the sheet keeps
    // some.
    appendCell(out, cell, address.row, address.column, prefix,
               rich ? std::optional<std::int64_t>(*rich) : std::nullopt, strings, write, scope,
               keptCells && !cell.hasFormula() ? sheet.keptCells.find(address) : nullptr);
  });
  closeRow();
  // Writes the formatted rows after the last cell.
  formatOnlyRows(std::numeric_limits<std::int64_t>::max());
  out += "</";
  out += pre;
  out += "sheetData>";
  // Declarations are inserted only at the end, after every cell has claimed its prefixes.
  if (scope) {
    const std::string declarations = scope->declarations();
    if (!declarations.empty()) out.insert(declarationsAt, declarations);
  }
  return out;
}

// A single cell's element, with no shared-formula grouping and no kept markup.
std::string cellElement(const Cell& cell, int row, int column, std::string_view prefix,
                        std::optional<std::int64_t> richSource, const SharedStringTable& strings) {
  std::string out;
  appendCell(out, cell, row, column, prefix, richSource, strings);
  return out;
}

std::optional<std::string> mergeCellsElement(std::span<const CellRange> merges, std::string_view prefix) {
  // No merged ranges means no element. The count attribute is the number of ranges written.
  if (merges.empty()) return std::nullopt;
  const std::string pre(prefix);
  std::string text = "<" + pre + "mergeCells count=\"" + std::to_string(merges.size()) + "\">";
  for (const CellRange& range : merges) text += "<" + pre + "mergeCell ref=\"" + range.a1() + "\"/>";
  return text + "</" + pre + "mergeCells>";
}

}  // namespace tavlo::WorksheetWriter
