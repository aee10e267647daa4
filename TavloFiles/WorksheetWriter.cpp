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

struct Match {
  std::size_t begin;
  std::size_t end;
};

// Whether a start tag's local name is one of `names`, as the reader names
// the element.
bool named(std::string_view tag, std::initializer_list<std::string_view> names) {
  const std::string_view name = XMLTokens::localName(XMLFragments::elementName(tag));
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The next start or empty tag (only an empty one when `selfClosing`) of
// those names that the reader meets in `text` from `at`: a tag inside a
// comment, CDATA section or instruction is none.
std::optional<Match> nextTag(std::string_view text, std::size_t& at, XMLTokens::Reader& reader,
                             std::initializer_list<std::string_view> names, bool selfClosing) {
  XMLTokens::Token token;
  while (reader.next(text, at, token)) {
    const bool tag =
        token.kind == XMLTokens::Kind::emptyTag || (!selfClosing && token.kind == XMLTokens::Kind::startTag);
    if (tag && token.ends && named(token.bytes, names)) return Match{at - token.bytes.size(), at};
  }
  return std::nullopt;
}

std::optional<Match> firstTag(std::string_view text, std::initializer_list<std::string_view> names,
                              bool selfClosing) {
  XMLTokens::Reader reader;
  std::size_t at = 0;
  return nextTag(text, at, reader, names, selfClosing);
}

// The text without every self-closing tag of those names.
std::string removingTags(std::string_view text, std::initializer_list<std::string_view> names) {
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
  if (from.empty()) return text;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied);
  return out;
}

std::string numberText(const Decimal& value) {
  return DecimalMath::plainString(DecimalMath::roundSignificant(value, 17));
}

// A size that is not finite counts as none, as it does when read: written it
// would make an attribute no reader takes.
std::optional<double> finite(std::optional<double> value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

std::optional<XMLFragments::Raw> raw(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return XMLFragments::Raw(std::move(*text));
}

XMLFragments newPartFragments() {
  auto fragments = XMLFragments::fromData(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
      std::string(OOXML::spreadsheetNamespace) + "\" xmlns:r=\"" +
      std::string(OOXML::officeRelationshipsNamespace) + "\"></worksheet>");
  return std::move(*fragments);
}

}  // namespace

std::vector<std::uint8_t> worksheetPart(const Sheet& sheet, const XMLFragments* existing,
                                        const Sheet* baseline, const SharedStringTable& strings,
                                        double defaultRowHeight, const KeptFormulas* keptFormulasRead,
                                        const KeptAttributes* keptAttributesRead) {
  XMLFragments fragments = existing ? *existing : newPartFragments();
  const bool isNew = existing == nullptr;
  const std::string p = fragments.rootPrefix();
  auto childText = [&](std::string_view name) -> std::optional<std::string_view> {
    const XMLFragments::Child* child = fragments.child(name);
    return child ? std::optional<std::string_view>(child->raw.view()) : std::nullopt;
  };

  const bool tabColorChanged = baseline ? sheet.tabColor != baseline->tabColor : sheet.tabColor.has_value();
  if (isNew || tabColorChanged) {
    if (auto element = sheetPrElement(sheet.tabColor, childText("sheetPr"), p)) {
      fragments.setChild("sheetPr", XMLFragments::Raw(std::move(*element)), worksheetChildOrder);
    }
  }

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
  if (!fragments.child("sheetFormatPr") || sizesChanged) {
    fragments.setChild(
        "sheetFormatPr",
        XMLFragments::Raw(sheetFormatPrElement(sheet, childText("sheetFormatPr"), p, defaultRowHeight)),
        worksheetChildOrder);
  }

  fragments.setChild("cols",
                     raw(colsElement(*sheet.columns, p, childText("cols"), baseline,
                                     baseline ? LinePlaces(sheet, *baseline) : LinePlaces())),
                     worksheetChildOrder);
  KeptFormulas kept;
  KeptAttributes attributes;
  if (keptFormulasRead) {
    if (baseline) kept = *keptFormulasRead;
  } else if (const auto data = childText("sheetData"); data && baseline) {
    kept = keptFormulas(*data);
  }
  if (keptAttributesRead) {
    if (baseline) attributes = *keptAttributesRead;
  } else if (const auto data = childText("sheetData"); data && baseline) {
    attributes = keptAttributes(*data);
  }
  fragments.setChild("sheetData",
                     XMLFragments::Raw(sheetDataElement(sheet, p, strings, &kept, baseline, &attributes)),
                     worksheetChildOrder);
  fragments.setChild("mergeCells", raw(mergeCellsElement(*sheet.merges, p)), worksheetChildOrder);
  if (isNew) {
    fragments.setChild(
        "pageMargins",
        XMLFragments::Raw("<" + p + "pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" " +
                          "header=\"0.3\" footer=\"0.3\"/>"),
        worksheetChildOrder);
  }
  return fragments.data();
}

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
  const std::size_t close = XMLTokens::tagClose(text, 0);
  if (close == std::string::npos) return text;
  text.insert(close + 1, tab);
  return text;
}

std::string sheetViewsElement(const std::optional<FrozenPanes>& frozen,
                              std::optional<std::string_view> existing, std::string_view prefix) {
  const std::string pre(prefix);
  std::string pane;
  if (frozen && (frozen->rows >= 1 || frozen->columns >= 1)) {
    const int r = std::max(frozen->rows, 0), k = std::max(frozen->columns, 0);
    pane = "<" + pre + "pane";
    if (k >= 1) pane += " xSplit=\"" + std::to_string(k) + "\"";
    if (r >= 1) pane += " ySplit=\"" + std::to_string(r) + "\"";
    const char* active = (r >= 1 && k >= 1) ? "bottomRight" : (r >= 1 ? "bottomLeft" : "topRight");
    // The first cell outside the frozen part, kept on the sheet when all of it is frozen.
    const int topRow = std::min(r, CellAddress::maxRows - 1),
              leftColumn = std::min(k, CellAddress::maxColumns - 1);
    pane += " topLeftCell=\"" + CellAddress::columnName(leftColumn) +
            std::to_string(std::int64_t{topRow} + 1) + "\" activePane=\"" + active + "\" state=\"frozen\"/>";
  }
  if (existing) {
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
      text.replace(match->begin, match->end - match->begin, start + pane + close);
      text = replacingAll(std::move(text), start + pane, start + marker);
      text = removingTags(text, {"pane", "selection"});
      return replacingAll(std::move(text), marker, pane);
    }
  }
  return "<" + pre + "sheetViews><" + pre + "sheetView workbookViewId=\"0\">" + pane + "</" + pre +
         "sheetView></" + pre + "sheetViews>";
}

std::string sheetFormatPrElement(const Sheet& sheet, std::optional<std::string_view> existing,
                                 std::string_view prefix, double defaultRowHeight) {
  const std::optional<double> rowHeight = finite(sheet.defaultRowHeight);
  const std::optional<double> columnWidth = finite(sheet.defaultColumnWidth);
  if (existing) {
    std::string text(*existing);
    if (rowHeight) text = XMLFragments::settingAttribute("defaultRowHeight", xmlNumber(*rowHeight), text);
    std::optional<std::string> width;
    if (columnWidth) width = xmlNumber(*columnWidth);
    return XMLFragments::settingAttribute("defaultColWidth", width, text);
  }
  std::string text = "<" + std::string(prefix) + "sheetFormatPr defaultRowHeight=\"" +
                     xmlNumber(rowHeight.value_or(defaultRowHeight)) + "\"";
  if (columnWidth) text += " defaultColWidth=\"" + xmlNumber(*columnWidth) + "\"";
  return text + "/>";
}

namespace {

bool moves(const LineMove& move, SheetAxis axis) { return move.axis == axis && move.count > 0; }

// Where the line goes under the move, or none.
std::optional<int> done(const LineMove& move, int line) {
  if (line < move.start) return line;
  if (move.inserted) {
    const std::int64_t moved = std::int64_t{line} + move.count;
    if (moved >= limit(move.axis)) return std::nullopt;
    return int(moved);
  }
  if (std::int64_t{line} < std::int64_t{move.start} + move.count) return std::nullopt;
  return line - move.count;
}

// Where the line was before the move, or none for one it inserted.
std::optional<int> undone(const LineMove& move, int line) {
  if (line < move.start) return line;
  if (!move.inserted) {
    const std::int64_t before = std::int64_t{line} + move.count;
    if (before >= limit(move.axis)) return std::nullopt;
    return int(before);
  }
  if (std::int64_t{line} < std::int64_t{move.start} + move.count) return std::nullopt;
  return line - move.count;
}

}  // namespace

LinePlaces::LinePlaces(const Sheet& sheet, const Sheet& baseline) {
  const std::vector<LineMove>& own = *sheet.lineMoves;
  const std::vector<LineMove>& base = *baseline.lineMoves;
  std::size_t shared = 0;
  while (shared < own.size() && shared < base.size() && own[shared] == base[shared]) ++shared;
  undone_.assign(own.begin() + std::ptrdiff_t(shared), own.end());
  redone_.assign(base.begin() + std::ptrdiff_t(shared), base.end());
}

namespace {

// Where the line goes when `back` is undone, last first, and then `forth`
// done in order; none once a move drops it.
std::optional<int> through(const std::vector<LineMove>& back, const std::vector<LineMove>& forth,
                           SheetAxis axis, int line) {
  std::optional<int> at = line;
  for (auto move = back.rbegin(); at && move != back.rend(); ++move)
    if (moves(*move, axis)) at = undone(*move, *at);
  for (auto move = forth.begin(); at && move != forth.end(); ++move)
    if (moves(*move, axis)) at = done(*move, *at);
  return at;
}

}  // namespace

std::optional<int> LinePlaces::inPart(SheetAxis axis, int line) const {
  return through(undone_, redone_, axis, line);
}

std::optional<int> LinePlaces::inSheet(SheetAxis axis, int line) const {
  return through(redone_, undone_, axis, line);
}

std::optional<CellAddress> LinePlaces::inPart(CellAddress address) const {
  if (!moved()) return address;
  const auto row = inPart(SheetAxis::rows, address.row);
  const auto column = inPart(SheetAxis::columns, address.column);
  if (!row || !column) return std::nullopt;
  return CellAddress(*row, *column);
}

namespace {

// The other attributes of each column element of an existing cols element,
// with the columns it covers (from 0).
struct KeptColumn {
  std::int64_t first, last;
  std::string attributes;
};

std::vector<KeptColumn> keptColumns(std::string_view cols) {
  std::vector<KeptColumn> kept;
  XMLTokens::Reader reader;
  std::size_t at = 0;
  while (const auto match = nextTag(cols, at, reader, {"col"}, false)) {
    const std::string_view tag = cols.substr(match->begin, match->end - match->begin);
    std::string others = otherAttributes(
        tag, {"min", "max", "width", "customWidth", "hidden", "style", "outlineLevel", "collapsed"});
    if (others.empty()) continue;
    const auto first = PartValues::integer(XMLFragments::attribute("min", tag));
    const auto last = PartValues::integer(XMLFragments::attribute("max", tag));
    if (!first || !last) continue;
    kept.push_back({*first - 1, *last - 1, std::move(others)});
  }
  return kept;
}

}  // namespace

std::optional<std::string> colsElement(std::span<const ColumnFormat> columns, std::string_view prefix,
                                       std::optional<std::string_view> existing, const Sheet* baseline,
                                       const LinePlaces& places) {
  if (columns.empty()) return std::nullopt;
  std::vector<ColumnFormat> sorted(columns.begin(), columns.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ColumnFormat& a, const ColumnFormat& b) { return a.first < b.first; });
  const std::vector<KeptColumn> kept =
      existing && baseline ? keptColumns(*existing) : std::vector<KeptColumn>();
  // The prefixes the kept attributes may use, declared where they were.
  std::set<std::string, std::less<>> declared;
  const std::vector<std::string> declarations =
      kept.empty() ? std::vector<std::string>() : prefixDeclarations(*existing, declared);
  // What the element that covered the run's first column held beside the
  // model, while the baseline gives that column the run's format.
  const auto keptFor = [&](const ColumnFormat& column) -> std::string_view {
    const std::optional<int> first = places.inPart(SheetAxis::columns, column.first);
    if (!first) return {};
    const auto element = std::find_if(kept.begin(), kept.end(), [&](const KeptColumn& k) {
      return k.first <= *first && *first <= k.last;
    });
    if (element == kept.end()) return {};
    for (const ColumnFormat& before : *baseline->columns) {
      if (before.first <= *first && *first <= before.last)
        return before.sameFormat(column) ? std::string_view(element->attributes) : std::string_view();
    }
    return {};
  };
  std::string text = startTag(prefix, "cols", declarations);
  for (const ColumnFormat& column : sorted) text += colElement(column, prefix, keptFor(column));
  return text + "</" + std::string(prefix) + "cols>";
}

std::string colElement(const ColumnFormat& column, std::string_view prefix, std::string_view kept) {
  std::string text = "<" + std::string(prefix) + "col min=\"" +
                     std::to_string(std::int64_t{column.first} + 1) + "\" max=\"" +
                     std::to_string(std::int64_t{column.last} + 1) + "\"";
  if (const auto width = finite(column.width))
    text += " width=\"" + xmlNumber(*width) + "\" customWidth=\"1\"";
  if (column.hidden) text += " hidden=\"1\"";
  if (column.styleIndex) text += " style=\"" + std::to_string(*column.styleIndex) + "\"";
  if (column.outlineLevel > 0) text += " outlineLevel=\"" + std::to_string(column.outlineLevel) + "\"";
  if (column.collapsed) text += " collapsed=\"1\"";
  text += kept;
  return text + "/>";
}

std::string otherAttributes(std::string_view tag, std::initializer_list<std::string_view> held,
                            std::optional<std::string_view>* reference) {
  std::string others;
  XMLFragments::findAttribute(tag, [&](std::string_view name, std::string_view value) {
    if (!XMLTokens::isNamespaceDeclaration(name)) {
      const std::string_view local = XMLTokens::localName(name);
      if (reference && !*reference && local == "r") *reference = value;
      if (std::find(held.begin(), held.end(), local) != held.end()) return false;
    }
    // As written, but always between double quotes.
    const char quote = value.data()[-1];
    others += ' ';
    others += name;
    others += "=\"";
    if (quote == '"') {
      others += value;
    } else {
      others += replacingAll(std::string(value), "\"", "&quot;");
    }
    others += '"';
    return false;
  });
  return others;
}

std::string_view KeptAttributes::cell(int row, int column) const {
  const std::int64_t key = std::int64_t{row} * CellAddress::maxColumns + column;
  const auto found =
      std::lower_bound(cells.begin(), cells.end(), std::pair<std::int64_t, std::uint32_t>(key, 0));
  return found != cells.end() && found->first == key ? std::string_view(texts[found->second])
                                                     : std::string_view();
}

std::string_view KeptAttributes::row(int row) const {
  const auto found =
      std::lower_bound(rows.begin(), rows.end(), std::pair<std::int64_t, std::uint32_t>(row, 0));
  return found != rows.end() && found->first == row ? std::string_view(texts[found->second])
                                                    : std::string_view();
}

std::vector<std::string> prefixDeclarations(std::string_view tag,
                                            std::set<std::string, std::less<>>& declared) {
  std::vector<std::string> declarations;
  XMLFragments::findAttribute(tag, [&](std::string_view name, std::string_view value) {
    if (name.starts_with("xmlns:") && declared.insert(std::string(name)).second) {
      const bool doubleQuoted = value.data()[-1] == '"';
      declarations.push_back(
          " " + std::string(name) + "=\"" +
          (doubleQuoted ? std::string(value) : replacingAll(std::string(value), "\"", "&quot;")) + "\"");
    }
    return false;
  });
  return declarations;
}

std::string startTag(std::string_view prefix, std::string_view name,
                     std::span<const std::string> declarations) {
  std::string tag = "<" + std::string(prefix) + std::string(name);
  const std::string own =
      prefix.empty() ? std::string() : " xmlns:" + std::string(prefix.substr(0, prefix.size() - 1)) + "=";
  for (const std::string& declaration : declarations)
    if (own.empty() || !declaration.starts_with(own)) tag += declaration;
  return tag + ">";
}

struct KeptAttributeReader::State {
  XMLTokens::Reader reader;
  std::string tag;  // a tag that comes in pieces
  std::int64_t row = -1;
  std::int64_t nextColumn = 0;
  std::unordered_map<std::string, std::uint32_t> ids;
  KeptAttributes kept;

  // What an element of that place keeps. One that keeps nothing is noted
  // only where an element before it stood (a damaged part giving a place
  // twice), so that it replaces what that one kept, as the reader keeps the
  // last; most parts never come back to a place, and note no empty lists.
  static constexpr std::uint32_t keepsNothing = std::numeric_limits<std::uint32_t>::max();
  std::int64_t furthestCell = -1;
  std::int64_t furthestRow = -1;
  void note(std::vector<std::pair<std::int64_t, std::uint32_t>>& list, std::int64_t& furthest, std::int64_t key,
            std::string others) {
    const bool revisited = key <= furthest;
    furthest = std::max(furthest, key);
    if (!others.empty()) {
      list.emplace_back(key, idOf(std::move(others)));
    } else if (revisited) {
      list.emplace_back(key, keepsNothing);
    }
  }

  std::uint32_t idOf(std::string text) {
    const auto [at, added] = ids.try_emplace(std::move(text), std::uint32_t(kept.texts.size()));
    if (added) kept.texts.push_back(at->first);
    return at->second;
  }

  // Cells and rows are placed as the reader places them: by their "r", or
  // after the one before.
  // A reference as the reader takes it: its references resolved (few hold any).
  static std::string_view resolved(std::optional<std::string_view> raw, std::string& decoded) {
    if (!raw || raw->find('&') == std::string_view::npos) return raw.value_or(std::string_view());
    decoded = XMLFragments::decodeEntities(*raw);
    return decoded;
  }

  std::set<std::string, std::less<>> declared;

  void take(std::string_view tag) {
    const std::string_view name = XMLTokens::localName(XMLFragments::elementName(tag));
    std::optional<std::string_view> reference;
    std::string decoded;
    if (name == "sheetData" || name == "row") {
      for (std::string& declaration : prefixDeclarations(tag, declared))
        kept.declarations.push_back(std::move(declaration));
      if (name == "sheetData") return;
    }
    if (name == "row") {
      std::string others = otherAttributes(
          tag,
          {"r", "ht", "customHeight", "hidden", "s", "customFormat", "outlineLevel", "collapsed", "spans"},
          &reference);
      const auto number = reference ? PartValues::integer(resolved(reference, decoded)) : std::nullopt;
      row = number ? *number - 1 : row + 1;
      nextColumn = 0;
      if (row >= 0 && row < CellAddress::maxRows) note(kept.rows, furthestRow, row, std::move(others));
    } else if (name == "c") {
      std::string others = otherAttributes(tag, {"r", "s", "t"}, &reference);
      std::optional<CellAddress> address;
      if (reference) address = CellAddress::fromA1(resolved(reference, decoded));
      if (!address && row < CellAddress::maxRows && nextColumn < CellAddress::maxColumns)
        address = CellAddress(int(std::max<std::int64_t>(row, 0)), int(nextColumn));
      nextColumn = address ? std::int64_t{address->column} + 1 : nextColumn + 1;
      if (!address) return;
      note(kept.cells, furthestCell, std::int64_t{address->row} * CellAddress::maxColumns + address->column,
           std::move(others));
    }
  }
};

KeptAttributeReader::KeptAttributeReader() : state_(std::make_unique<State>()) {}
KeptAttributeReader::~KeptAttributeReader() = default;

void KeptAttributeReader::feed(std::string_view piece) {
  State& state = *state_;
  std::size_t at = 0;
  XMLTokens::Token token;
  while (state.reader.next(piece, at, token)) {
    if (token.kind != XMLTokens::Kind::startTag && token.kind != XMLTokens::Kind::emptyTag) continue;
    if (token.begins && token.ends) {
      state.take(token.bytes);
      continue;
    }
    if (token.begins) state.tag.clear();
    state.tag += token.bytes;
    if (token.ends) state.take(state.tag);
  }
}

KeptAttributes KeptAttributeReader::finish() {
  KeptAttributes kept = std::move(state_->kept);
  // One list a place: the last given there, as the reader keeps the last
  // cell of an address a damaged part gives twice.
  for (auto* list : {&kept.cells, &kept.rows}) {
    std::reverse(list->begin(), list->end());
    std::stable_sort(list->begin(), list->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list->erase(std::unique(list->begin(), list->end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                list->end());
    // A place whose last element kept nothing keeps nothing.
    std::erase_if(*list, [](const auto& entry) { return entry.second == State::keepsNothing; });
  }
  return kept;
}

namespace {

// Longer than any name the model holds of a cell or row.
constexpr std::size_t longestHeldName = 16;

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The attributes of a row's tag the model holds, beside r and s (spans
// is dropped).
bool isHeldOfRow(std::string_view name) {
  static constexpr std::string_view held[] = {"spans",        "ht",           "customHeight", "hidden",
                                              "customFormat", "outlineLevel", "collapsed"};
  return std::find(std::begin(held), std::end(held), name) != std::end(held);
}

// Whether the '=' at `at` may end an attribute of a cell's or row's tag
// that the model does not hold, looking back no further than `begin`. An
// attribute's name follows whitespace (an '=' after anything else is text:
// a formula's comparison), and its tag starts at the last '<' before it (no
// attribute value holds one); what it cannot see the start of may be one.
bool mayEndOtherAttribute(const char* begin, const char* at) {
  const char* p = at;
  while (p > begin && XMLTokens::isSpace(p[-1])) --p;
  const char* const nameEnd = p;
  while (p > begin && isNameByte(p[-1])) {
    --p;
    if (std::size_t(nameEnd - p) > longestHeldName) return true;
  }
  if (p == begin) return true;
  if (p == nameEnd || !XMLTokens::isSpace(p[-1])) return false;
  const std::string_view name(p, std::size_t(nameEnd - p));
  if (name == "r" || name == "s" || name == "t") return false;  // a cell's or row's, or a formula's
  const std::size_t open = std::string_view(begin, std::size_t(p - begin)).rfind('<');
  if (open == std::string_view::npos) return true;
  const char* element = begin + open + 1;
  const char* elementEnd = element;
  while (elementEnd < p && isNameByte(*elementEnd)) ++elementEnd;
  const std::string_view local = XMLTokens::localName(std::string_view(element, std::size_t(elementEnd - element)));
  if (local == "c") return true;
  if (local == "row") return !isHeldOfRow(name);
  return false;  // another element's: a formula's flags are the kept formulas' business
}

}  // namespace

bool mayKeepAttributes(std::string_view piece, std::string& carry) {
  // Enough to see the tag of an '=' near a piece's start, nearly always.
  constexpr std::size_t reach = 512;
  const char* const begin = piece.data();
  const char* const end = begin + piece.size();
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '=', std::size_t(end - at)));
    if (at == nullptr) break;
    if (std::size_t(at - begin) >= reach) {
      if (mayEndOtherAttribute(begin, at)) return true;
      continue;
    }
    std::string joined = carry;
    joined.append(begin, at);
    if (mayEndOtherAttribute(joined.data(), joined.data() + joined.size())) return true;
  }
  const std::string_view tail = piece.substr(piece.size() - std::min(piece.size(), reach));
  if (tail.size() >= reach) {
    carry = std::string(tail);
  } else {
    carry += tail;
    carry.erase(0, carry.size() - std::min(carry.size(), reach));
  }
  return false;
}

KeptAttributes keptAttributes(std::string_view sheetData) {
  // Most parts hold none: a look at their attributes' names spares the pass.
  std::string carry;
  if (!mayKeepAttributes(sheetData, carry)) return {};
  KeptAttributeReader reader;
  reader.feed(sheetData);
  return reader.finish();
}

namespace {

std::int64_t keyOf(std::int64_t row, std::int64_t column) {
  return row * CellAddress::maxColumns + column;
}

// Collects the formula elements that carry a data table or a flag.
class KeptFormulaCollector : public XMLScanHandler {
 public:
  KeptFormulas kept;

  void start(std::string_view name, const XMLAttributes& attributes) override {
    if (name == "c") {
      const auto ref = attributes["r"];
      address_ = ref ? CellAddress::fromA1(*ref) : std::nullopt;
      attributes_.clear();
      inFormula_ = false;
    } else if (name == "f" && address_) {
      inFormula_ = true;
      for (const XMLAttribute& attribute : attributes)
        attributes_.emplace_back(std::string(attribute.name), std::string(attribute.value));
    }
  }
  bool keepsText(std::string_view name) const override { return name == "f"; }
  void end(std::string_view name, std::string_view text) override {
    if (name != "f" || !inFormula_ || !address_) return;
    inFormula_ = false;
    KeptFormula formula;
    bool isDataTable = false;
    std::string all;
    for (const auto& [attribute, value] : attributes_) {
      isDataTable = isDataTable || (attribute == "t" && value == "dataTable");
      all += " " + attribute + "=\"" + XMLFragments::escapeAttribute(value) + "\"";
    }
    for (const std::string_view flag : {"cm", "ca", "aca"}) {
      for (const auto& [attribute, value] : attributes_) {
        if (attribute == flag)
          formula.flags += " " + attribute + "=\"" + XMLFragments::escapeAttribute(value) + "\"";
      }
    }
    if (isDataTable) formula.dataTable = "f" + all + ">" + XMLFragments::escapeFormulaText(text) + "</";
    if (formula.dataTable || !formula.flags.empty())
      kept.insert_or_assign(keyOf(address_->row, address_->column), std::move(formula));
  }

 private:
  std::optional<CellAddress> address_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  bool inFormula_ = false;
};

bool sameFormula(const CellFormula* a, const CellFormula* b, CellAddress at) {
  return a && b && a->arrayRange == b->arrayRange && FormulaText::sameText(*a, *b, at);
}

// Whether the formula `b` of the cell at `at` is `a` of the cell at `from`
// moved there: its references and array range moved by the distance, as
// copying moves them.
bool sameMovedFormula(const CellFormula* a, CellAddress from, const CellFormula* b, CellAddress at) {
  if (from == at) return sameFormula(a, b, at);
  if (!a || !b || a->arrayRange.has_value() != b->arrayRange.has_value()) return false;
  const int rows = at.row - from.row;
  const int columns = at.column - from.column;
  if (a->arrayRange) {
    const CellRange& x = *a->arrayRange;
    const CellRange& y = *b->arrayRange;
    if (y.start().row - x.start().row != rows || y.end().row - x.end().row != rows ||
        y.start().column - x.start().column != columns || y.end().column - x.end().column != columns)
      return false;
  }
  return FormulaText::at(*a, from) == ReferenceShift::shift(FormulaText::at(*b, at), -rows, -columns);
}

// Whether the formula `b` of the cell at `at` is `a` of the cell at `from`
// as the sheet's line moves since rewrote it (a reference to a range the
// inserted rows fall in grows) and moved it, or, when that cannot be told,
// as copying moves it.
bool sameFormulaAfterMoves(const CellFormula* a, CellAddress from, const CellFormula* b, CellAddress at,
                           const LinePlaces& places, std::string_view sheetName) {
  if (!a || !b) return false;
  if (sameMovedFormula(a, from, b, at)) return true;
  const auto moves = places.movesSince();
  if (!moves || moves->empty()) return false;
  std::string text = FormulaText::at(*a, from);
  std::optional<CellRange> range = a->arrayRange;
  for (const LineMove& move : *moves) {
    const LineShift shift = move.inserted
                                ? LineShift::insert(move.count, move.start, move.axis)
                                : LineShift::remove(LineSpan{move.start, move.start + move.count - 1}, move.axis);
    auto shifted = FormulaRewriter::shiftLines(text, sheetName, true, shift);
    if (!shifted) return false;
    text = std::move(*shifted);
    if (range) {
      range = shift.map(*range);
      if (!range) return false;
    }
  }
  return range == b->arrayRange && text == FormulaText::at(*b, at);
}

}  // namespace

namespace {

bool hasKeptFormulaWords(std::string_view text) {
  // "cm=" and "ca=" are found at their '=': cells hold two 'c's to each
  // '=', and the search for a word's first byte stops at every one of them.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '=', std::size_t(end - at)));
    if (at == nullptr) break;
    if (at - begin >= 2 && at[-2] == 'c' && (at[-1] == 'm' || at[-1] == 'a')) return true;
  }
  return text.find("dataTable") != std::string_view::npos;
}

}  // namespace

bool mayKeepFormulas(std::string_view piece, std::string& carry) {
  constexpr std::size_t longestWord = 9;  // "dataTable"
  carry.append(piece.substr(0, std::min(piece.size(), longestWord)));
  if (hasKeptFormulaWords(carry) || hasKeptFormulaWords(piece)) return true;
  const std::string_view tail =
      piece.size() >= longestWord ? piece.substr(piece.size() - longestWord) : carry;
  carry = std::string(tail.substr(tail.size() - std::min(tail.size(), longestWord)));
  return false;
}

struct KeptFormulaReader::State {
  KeptFormulaCollector collector;
  XMLScanner scanner{"sheetData", collector};
  bool failed = false;
};

KeptFormulaReader::KeptFormulaReader() : state_(std::make_unique<State>()) {}
KeptFormulaReader::~KeptFormulaReader() = default;

void KeptFormulaReader::feed(std::string_view piece) {
  if (state_->failed) return;
  try {
    state_->scanner.feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
  } catch (const XLSXError&) {
    state_->failed = true;
  }
}

KeptFormulas KeptFormulaReader::finish() {
  if (!state_->failed) {
    try {
      state_->scanner.finish();
    } catch (const XLSXError&) {
      state_->failed = true;
    }
  }
  // A part that does not scan keeps nothing, as keptFormulas says.
  if (state_->failed) return {};
  return std::move(state_->collector.kept);
}

KeptFormulas keptFormulas(std::string_view sheetData) {
  // Most parts have neither: a look for the words spares them the scan.
  if (!hasKeptFormulaWords(sheetData)) return {};
  KeptFormulaCollector collector;
  try {
    XMLScanner::scan(sheetData, "sheetData", collector);
  } catch (const XLSXError&) {
    return {};  // a part that does not scan keeps nothing: its formulas are written from the model
  }
  return std::move(collector.kept);
}

namespace {

void appendInteger(std::string& out, std::int64_t value) {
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
    if (!formula.isShared() || !inQuadrant(formula, at)) return std::nullopt;
    const Group& group = groups_[groupOf(formula)];
    if (!group.anchored) return std::nullopt;
    SharedWrite write{group.index, std::nullopt};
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
void appendCell(std::string& out, const Cell& cell, int row, int column, std::string_view pre,
                std::optional<std::int64_t> richSource, const SharedStringTable& strings,
                const KeptFormula* kept, const std::optional<SharedWrite>& shared = std::nullopt,
                std::string_view attributes = {}) {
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
  out += attributes;
  const bool dataTable = formula && kept && kept->dataTable;
  const bool follower = formula && !dataTable && shared && !shared->masterRange;
  std::string shifted;
  std::string_view text;
  if (formula && !dataTable && !follower)
    text = FormulaText::view(*formula, CellAddress(row, column), shifted);
  const bool formulaText = follower || !text.empty();
  const bool hasValue = value || stringIndex;
  if (!dataTable && !formulaText && !hasValue) {
    out += "/>";
    return;
  }
  out += '>';
  if (dataTable) {
    out += '<';
    out += pre;
    out += *kept->dataTable;
    out += pre;
    out += "f>";
  } else if (formulaText) {
    out += '<';
    out += pre;
    out += 'f';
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

void numberTexts(const Sheet& sheet, SharedStringTable& strings) {
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (cell.formula()) return;  // a formula's text result is written inline
    const std::string* text = cell.value.asText();
    if (!text) return;
    const int* rich = sheet.richTextSources.find(address);
    strings.sharedStringIndex(*text, rich ? std::optional<std::int64_t>(*rich) : std::nullopt);
  });
}

std::string sheetDataElement(const Sheet& sheet, std::string_view prefix, const SharedStringTable& strings,
                             const KeptFormulas* kept, const Sheet* baseline,
                             const KeptAttributes* attributes) {
  const std::string_view pre = prefix;
  std::string out;
  // Enough for most sheets' cells at once: growing a buffer of many MB
  // copies it and touches fresh pages each time.
  out.reserve(std::size_t(sheet.cells.count()) * 48 + 64);
  const std::vector<RowRun>& runs = sheet.rowFormats.runs();
  std::size_t run = 0;
  SharedFormulas shared(sheet.cells);

  if (attributes && (attributes->empty() || !baseline)) attributes = nullptr;
  if (kept && (kept->empty() || !baseline)) kept = nullptr;
  out += startTag(
      pre, "sheetData",
      attributes ? std::span<const std::string>(attributes->declarations) : std::span<const std::string>());
  // Where each row, column and cell stood in the part the kept things were
  // read from.
  const LinePlaces places = baseline ? LinePlaces(sheet, *baseline) : LinePlaces();
  // The rows whose tags held attributes, where the sheet has them now.
  std::vector<std::int64_t> keptRows;
  if (attributes) {
    keptRows.reserve(attributes->rows.size());
    for (const auto& [row, text] : attributes->rows) {
      if (const auto now = places.inSheet(SheetAxis::rows, int(row))) keptRows.push_back(*now);
    }
    if (places.moved()) std::sort(keptRows.begin(), keptRows.end());
  }
  // What the row's tag held beside the model, while the model gives the
  // row the format the baseline did where the row stood.
  auto keptRowAttributes = [&](std::int64_t row) -> std::string_view {
    if (!attributes) return {};
    const std::optional<int> was = places.inPart(SheetAxis::rows, int(row));
    if (!was) return {};
    const std::string_view text = attributes->row(*was);
    if (text.empty()) return {};
    const RowFormat* now = sheet.rowFormats.find(int(row));
    const RowFormat* before = baseline->rowFormats.find(*was);
    const bool same = now && before ? *now == *before : now == before;
    return same ? text : std::string_view();
  };
  std::optional<std::int64_t> openRow;
  // Appends the row's start tag without its closing ">" or "/>".
  auto rowStart = [&](std::int64_t row) {
    out += '<';
    out += pre;
    out += "row r=\"";
    appendInteger(out, row + 1);
    out += '"';
    out += keptRowAttributes(row);
    while (run < runs.size() && runs[run].last < row) ++run;
    if (run < runs.size() && runs[run].first <= row) {
      const RowFormat& format = runs[run].format;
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
  // Rows without cells that have a format or kept attributes, from
  // `formatsFrom` up to but not including `to`.
  std::int64_t formatsFrom = std::numeric_limits<std::int64_t>::min();
  std::size_t keptRow = 0;
  auto formatOnlyRows = [&](std::int64_t to) {
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    std::size_t i = run;
    for (;;) {
      while (i < runs.size() && runs[i].last < formatsFrom) ++i;
      const std::int64_t formatted =
          i < runs.size() ? std::max<std::int64_t>(runs[i].first, formatsFrom) : none;
      std::int64_t kept = none;
      if (attributes) {
        while (keptRow < keptRows.size() &&
               (keptRows[keptRow] < formatsFrom || keptRowAttributes(keptRows[keptRow]).empty()))
          ++keptRow;
        if (keptRow < keptRows.size()) kept = keptRows[keptRow];
      }
      const std::int64_t row = std::min(formatted, kept);
      if (row >= to || row == none) return;
      rowStart(row);
      out += "/>";
      formatsFrom = row + 1;
    }
  };
  auto closeRow = [&] {
    if (!openRow) return;
    out += "</";
    out += pre;
    out += "row>";
    formatsFrom = *openRow + 1;
    openRow.reset();
  };
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (openRow != address.row) {
      closeRow();
      formatOnlyRows(address.row);
      openRow = address.row;
      rowStart(address.row);
      out += '>';
    }
    const int* rich = sheet.richTextSources.find(address);
    // What the part held for the cell where it stood: kept only while the
    // baseline there holds what the cell does (a data table's element names
    // its cells as they stood: kept only where it stood, its formula as it
    // was; the cell's tag while its formula, or without one its value, is).
    const KeptFormula* keptFormula = nullptr;
    std::string_view keptAttributes;
    std::optional<CellAddress> was;
    if ((kept && cell.hasFormula()) || attributes) was = places.inPart(address);
    if (was) {
      const KeptFormula* formulaThere = nullptr;
      if (kept && cell.hasFormula()) {
        if (const auto found = kept->find(keyOf(was->row, was->column)); found != kept->end())
          formulaThere = &found->second;
      }
      const std::string_view attributesThere =
          attributes ? attributes->cell(was->row, was->column) : std::string_view();
      const Cell* before = formulaThere || !attributesThere.empty() ? baseline->cells.find(*was) : nullptr;
      if (before) {
        // Asked once for both: the comparison rewrites the formula's text.
        std::optional<bool> movedSame;
        const auto sameAfterMoves = [&] {
          if (!movedSame)
            movedSame =
                sameFormulaAfterMoves(before->formula(), *was, cell.formula(), address, places, sheet.name);
          return *movedSame;
        };
        if (formulaThere && (formulaThere->dataTable
                                 ? *was == address && sameFormula(before->formula(), cell.formula(), address)
                                 : sameAfterMoves()))
          keptFormula = formulaThere;
        if (!attributesThere.empty() &&
            (cell.hasFormula() ? sameAfterMoves() : !before->hasFormula() && before->value == cell.value))
          keptAttributes = attributesThere;
      }
    }
    std::optional<SharedWrite> write;
    if (cell.hasFormula()) write = shared.write(*cell.formula(), address);
    appendCell(out, cell, address.row, address.column, prefix,
               rich ? std::optional<std::int64_t>(*rich) : std::nullopt, strings, keptFormula, write,
               keptAttributes);
  });
  closeRow();
  formatOnlyRows(std::numeric_limits<std::int64_t>::max());
  out += "</";
  out += pre;
  out += "sheetData>";
  return out;
}

std::string cellElement(const Cell& cell, int row, int column, std::string_view prefix,
                        std::optional<std::int64_t> richSource, const SharedStringTable& strings,
                        const KeptFormula* kept, std::string_view attributes) {
  std::string out;
  appendCell(out, cell, row, column, prefix, richSource, strings, kept, std::nullopt, attributes);
  return out;
}

std::optional<std::string> mergeCellsElement(std::span<const CellRange> merges, std::string_view prefix) {
  if (merges.empty()) return std::nullopt;
  const std::string pre(prefix);
  std::string text = "<" + pre + "mergeCells count=\"" + std::to_string(merges.size()) + "\">";
  for (const CellRange& range : merges) text += "<" + pre + "mergeCell ref=\"" + range.a1() + "\"/>";
  return text + "</" + pre + "mergeCells>";
}

}  // namespace tavlo::WorksheetWriter
