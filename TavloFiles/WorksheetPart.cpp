#include "TavloFiles/WorksheetPart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "TavloFiles/PartValues.h"
#include "TavloFiles/XMLFragments.h"
#include "core/formats/CivilDate.h"
#include "core/formats/DateSerial.h"
#include "core/formula/FormulaNode.h"
#include "core/model/DecimalMath.h"

namespace tavlo {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t intMax = std::numeric_limits<int>::max();
constexpr std::int64_t intMin = std::numeric_limits<int>::min();

std::int64_t plusOne(std::int64_t value) {
  return value == int64Max ? value : value + 1;
}
std::int64_t minusOne(std::int64_t value) {
  return value == int64Min ? value : value - 1;
}
// A group's depth: files write 1 to 7; anything else is read as no group.
std::uint8_t outlineLevel(std::optional<std::string_view> value) {
  const auto level = PartValues::integer(value);
  return level && *level >= 1 && *level <= 7 ? static_cast<std::uint8_t>(*level) : 0;
}

// A style index or split beyond what the model holds is pinned to its end.
int pinned(std::int64_t value) {
  return static_cast<int>(std::clamp(value, intMin, intMax));
}
bool fitsInt(std::int64_t value) {
  return value >= intMin && value <= intMax;
}

// The whole part of a finite split, pinned to the model's range.
int wholePart(std::optional<double> value) {
  if (!value) return 0;
  const double whole = std::trunc(*value);
  if (whole >= static_cast<double>(intMax)) return static_cast<int>(intMax);
  if (whole <= static_cast<double>(intMin)) return static_cast<int>(intMin);
  return static_cast<int>(whole);
}

// Pieces of a text between separators, empty pieces left out.
std::vector<std::string_view> pieces(std::string_view text, char separator, std::size_t maxSplits) {
  std::vector<std::string_view> result;
  std::size_t splits = 0;
  while (!text.empty()) {
    const std::size_t at = splits < maxSplits ? text.find(separator) : std::string_view::npos;
    if (at == std::string_view::npos) {
      result.push_back(text);
      break;
    }
    // An empty piece is left out and does not use up a split.
    if (at > 0) {
      result.push_back(text.substr(0, at));
      ++splits;
    }
    text.remove_prefix(at + 1);
  }
  return result;
}

}  // namespace

WorksheetPart::WorksheetPart(Sheet sheet, std::span<const SharedText> sharedStrings,
                             const std::set<std::int64_t>& richIndices, DateSystem dateSystem,
                             const std::set<std::int64_t>* cutStrings)
    : sheet(std::move(sheet)),
      sharedStrings_(sharedStrings),
      richIndices_(richIndices),
      cutStrings_(cutStrings),
      dateSystem_(dateSystem) {
  building_.emplace(std::move(this->sheet.cells));
}

std::vector<SharedText> WorksheetPart::sharedTexts(const SharedStringTexts& strings) {
  std::vector<SharedText> texts;
  texts.reserve(strings.size());
  for (const std::string_view text : strings) texts.emplace_back(text);
  return texts;
}

void WorksheetPart::start(std::string_view name, const XMLAttributes& attributes) {
  ++depth_;
  if (isElement(name, "c")) {
    startCell(attributes);
  } else if (isElement(name, "row")) {
    startRow(attributes);
  } else if (isElement(name, "f")) {
    if (!cell_) return;
    cell_->hasFormulaElement = true;
    if (const auto type = attributes.own("t")) cell_->formulaType = std::string(*type);
    if (const auto index = attributes.own("si")) cell_->sharedIndex = std::string(*index);
    if (const auto ref = attributes.own("ref")) cell_->arrayRef = std::string(*ref);
    // The flags of a formula, in this order, and a data table's whole element.
    cell_->formulaFlags.clear();
    for (const std::string_view flag : {"cm", "ca", "aca"}) {
      for (const XMLAttribute& attribute : attributes) {
        if (attribute.name == flag && attribute.own())
          cell_->formulaFlags +=
              " " + std::string(flag) + "=\"" + XMLFragments::escapeAttribute(attribute.value) + "\"";
      }
    }
    cell_->dataTable.reset();
    if (cell_->formulaType == "dataTable") {
      KeptDataTable table;
      for (const XMLAttribute& attribute : attributes)
        if (attribute.own()) table.attributes.emplace_back(std::string(attribute.name), std::string(attribute.value));
      table.at = cell_->address;
      table.markup = keptDataTables_.take(attributes, [](std::string_view) { return true; });
      cell_->dataTable = std::move(table);
    }
  } else if (isElement(name, "is")) {
    inInlineString_ = true;
  } else if (isElement(name, "rPh")) {
    ++phoneticDepth_;
  } else if (isElement(name, "col")) {
    startColumn(attributes);
  } else if (isElement(name, "pane")) {
    startPane(attributes);
  } else if (isElement(name, "mergeCell")) {
    if (const auto ref = attributes["ref"]) {
      if (const auto range = CellRange::fromA1(*ref)) sheet.merges.mutate().push_back(*range);
    }
  } else if (isElement(name, "tabColor")) {
    const auto rgb = attributes["rgb"];
    sheet.tabColor = rgb ? std::optional<std::string>(std::string(*rgb)) : std::nullopt;
  } else if (isElement(name, "sheetFormatPr")) {
    sheet.defaultRowHeight = PartValues::size(attributes["defaultRowHeight"], Sheet::maxRowHeight);
    sheet.defaultColumnWidth = PartValues::size(attributes["defaultColWidth"], Sheet::maxColumnWidth);
  } else if (isElement(name, "sheetView")) {
    inFirstSheetView_ = ++sheetViews_ == 1;
  }
}

void WorksheetPart::startRow(const XMLAttributes& attributes) {
  if (attributes.size() == 0) {
    // The next row, with no format: asked as below, the answer is the same.
    row_ = plusOne(row_);
    nextColumn_ = 0;
    return;
  }
  const auto number = PartValues::integer(attributes.own("r"));
  row_ = number ? minusOne(*number) : plusOne(row_);
  nextColumn_ = 0;
  const auto height = PartValues::size(attributes.own("ht"), Sheet::maxRowHeight);
  const bool hidden = PartValues::truth(attributes.own("hidden"));
  std::optional<int> style;
  if (PartValues::truth(attributes.own("customFormat"))) {
    if (const auto s = PartValues::integer(attributes.own("s"))) style = pinned(*s);
  }
  RowFormat format{height, hidden, style, outlineLevel(attributes.own("outlineLevel")),
                   PartValues::truth(attributes.own("collapsed"))};
  format.kept = keptRows_.take(attributes, [](std::string_view name) {
    static constexpr std::string_view held[] = {
        "r", "ht", "customHeight", "hidden", "s", "customFormat", "outlineLevel", "collapsed", "spans"};
    return std::find(std::begin(held), std::end(held), name) != std::end(held);
  });
  // Rows beyond the sheet cannot carry a format.
  if (!format.saysNothing() && row_ >= 0 && row_ < CellAddress::maxRows) {
    const int row = static_cast<int>(row_);
    if (!rowRuns_.empty() && std::int64_t{rowRuns_.back().last} + 1 == row &&
        rowRuns_.back().format == format) {
      rowRuns_.back().last = row;
    } else {
      rowRuns_.push_back({row, row, std::move(format)});
    }
  }
}

void WorksheetPart::flushRowFormats() {
  // In the order read: a row given twice (a damaged part) takes the last.
  for (RowRun& run : rowRuns_) sheet.rowFormats.assign({run.first, run.last}, std::move(run.format));
  rowRuns_.clear();
}

template <class Held>
KeptMarkupRef WorksheetPart::KeptMarkupReader::take(const XMLAttributes& attributes, Held&& held) {
  others_.clear();
  // The model holds only an element's own attributes, never another namespace's.
  for (const XMLAttribute& attribute : attributes)
    if (!attribute.own() || !held(attribute.name)) others_.push_back(&attribute);
  if (others_.empty()) return {};
  const auto written = [](const XMLAttribute& attribute) {
    return attribute.qualifiedName.empty() ? attribute.name : attribute.qualifiedName;
  };
  bool same = others_.size() == last_.size();
  for (std::size_t i = 0; same && i < others_.size(); ++i) {
    const XMLAttribute& attribute = *others_[i];
    const Seen& seen = last_[i];
    same = written(attribute) == seen.name && attribute.value == seen.value &&
           attribute.prefixNamespace.has_value() == seen.bound &&
           attribute.prefixNamespace.value_or(std::string_view()) == seen.namespaceName;
  }
  if (same) return lastMade_;
  last_.resize(others_.size());
  for (std::size_t i = 0; i < others_.size(); ++i) {
    const XMLAttribute& attribute = *others_[i];
    last_[i] = Seen{std::string(written(attribute)), std::string(attribute.value),
                    std::string(attribute.prefixNamespace.value_or(std::string_view())),
                    attribute.prefixNamespace.has_value()};
  }
  lastMade_ = make();
  return lastMade_;
}

KeptMarkupRef WorksheetPart::KeptMarkupReader::make() {
  KeptMarkup markup;
  std::vector<std::string_view> declared;
  for (const Seen& seen : last_) {
    const std::size_t colon = seen.name.find(':');
    if (colon != std::string::npos) {
      // A prefix nothing binds names no attribute a namespace-aware reader
      // takes: written again, it would make the part unreadable to them.
      if (!seen.bound) continue;
      const std::string_view prefix = std::string_view(seen.name).substr(0, colon);
      if (prefix != "xml" && std::find(declared.begin(), declared.end(), prefix) == declared.end()) {
        declared.push_back(prefix);
        markup.declarations += " xmlns:";
        markup.declarations += prefix;
        markup.declarations += "=\"";
        markup.declarations += XMLFragments::escapeAttribute(seen.namespaceName);
        markup.declarations += '"';
      }
    }
    markup.attributes += ' ';
    markup.attributes += seen.name;
    markup.attributes += "=\"";
    markup.attributes += XMLFragments::escapeAttribute(seen.value);
    markup.attributes += '"';
  }
  if (markup.attributes.empty()) return {};
  std::string key = markup.attributes;
  key += '\0';
  key += markup.declarations;
  const auto found = made_.find(key);
  if (found != made_.end()) return found->second;
  KeptMarkupRef made = KeptMarkupRef::make(std::move(markup));
  made_.emplace(std::move(key), made);
  return made;
}

void WorksheetPart::startCell(const XMLAttributes& attributes) {
  // One pass over the attributes, not one per name; the first of a name
  // counts, as with a look-up by name. Only the cell's own are its address,
  // type and style: another namespace's of the same name is kept.
  std::optional<std::string_view> ref, type, style;
  bool others = false;
  for (const XMLAttribute& attribute : attributes) {
    if (attribute.name.size() != 1 || !attribute.own()) {
      others = true;
      continue;
    }
    std::optional<std::string_view>* slot = attribute.name[0] == 'r'   ? &ref
                                            : attribute.name[0] == 't' ? &type
                                            : attribute.name[0] == 's' ? &style
                                                                       : nullptr;
    if (!slot) {
      others = true;
    } else if (!*slot) {
      *slot = attribute.value;
    }
  }
  std::optional<CellAddress> address;
  if (ref) address = CellAddress::fromA1(*ref);
  bool onSheet = true;
  if (!address) {
    const std::int64_t row = std::max<std::int64_t>(row_, 0);
    onSheet = row < CellAddress::maxRows && nextColumn_ < CellAddress::maxColumns;
    address = onSheet ? CellAddress(static_cast<int>(row), static_cast<int>(nextColumn_)) : CellAddress();
    nextColumn_ = plusOne(nextColumn_);
  } else {
    nextColumn_ = std::int64_t{address->column} + 1;
  }
  // A running position past the sheet's last row or column names no cell: it
  // is read to see whether it had content, then left out.
  PendingCell& cell = cell_.emplace();
  cell.address = *address;
  cell.outsideSheet = !onSheet;
  if (type) {
    if (*type == "s")
      cell.type = CellType::sharedString;
    else if (*type == "str")
      cell.type = CellType::string;
    else if (*type == "inlineStr")
      cell.type = CellType::inlineString;
    else if (*type == "b")
      cell.type = CellType::boolean;
    else if (*type == "e")
      cell.type = CellType::error;
    else if (*type == "d")
      cell.type = CellType::date;
  }
  cell.style = pinned(PartValues::integer(style).value_or(0));
  if (others) {
    cell.kept = keptCells_.take(
        attributes, [](std::string_view name) { return name == "r" || name == "s" || name == "t"; });
  }
}

void WorksheetPart::startColumn(const XMLAttributes& attributes) {
  const auto min = PartValues::integer(attributes.own("min"));
  const auto max = PartValues::integer(attributes.own("max"));
  if (!min || !max) return;
  const std::int64_t first = minusOne(*min), last = minusOne(*max);
  if (!fitsInt(first) || !fitsInt(last)) return;
  ColumnFormat format;
  format.first = static_cast<int>(first);
  format.last = static_cast<int>(last);
  format.width = PartValues::size(attributes.own("width"), Sheet::maxColumnWidth);
  format.hidden = PartValues::truth(attributes.own("hidden"));
  if (const auto style = PartValues::integer(attributes.own("style"))) format.styleIndex = pinned(*style);
  format.outlineLevel = outlineLevel(attributes.own("outlineLevel"));
  format.collapsed = PartValues::truth(attributes.own("collapsed"));
  format.kept = keptColumns_.take(attributes, [](std::string_view name) {
    static constexpr std::string_view held[] = {"min",    "max",   "width",        "customWidth",
                                                "hidden", "style", "outlineLevel", "collapsed"};
    return std::find(std::begin(held), std::end(held), name) != std::end(held);
  });
  sheet.columns.mutate().push_back(format);
}

void WorksheetPart::startPane(const XMLAttributes& attributes) {
  // The sheet's own panes are those of its first view; a custom view's or a
  // second window's frozen pane is not the sheet's.
  if (!inFirstSheetView_) return;
  const auto state = attributes["state"];
  if (!state || (*state != "frozen" && *state != "frozenSplit")) return;
  sheet.frozen = FrozenPanes{wholePart(PartValues::decimal(attributes["ySplit"])),
                             wholePart(PartValues::decimal(attributes["xSplit"]))};
}

void WorksheetPart::end(std::string_view name, std::string_view text) {
  // The root closes: a part without sheetData still hands over its cells.
  if (--depth_ == 0) finishBuilding();
  if (isElement(name, "v")) {
    if (cell_) cell_->value = cellValue(cell_->type, text, cell_->richIndex, cell_->textCut);
  } else if (isElement(name, "c")) {
    finishCell();
  } else if (isElement(name, "f")) {
    if (cell_) {
      cell_->formula = std::string(text.starts_with('=') ? text.substr(1) : text);
    }
  } else if (isElement(name, "t")) {
    if (inInlineString_ && phoneticDepth_ == 0 && cell_ && !cell_->inlineLimit.cut()) {
      std::string decoded;
      cell_->inlineLimit.append(cell_->inlineText, XMLFragments::decodedHexEscapes(text, decoded));
    }
  } else if (isElement(name, "is")) {
    inInlineString_ = false;
  } else if (isElement(name, "rPh")) {
    --phoneticDepth_;
  } else if (isElement(name, "sheetView")) {
    inFirstSheetView_ = false;
  } else if (isElement(name, "sheetData")) {
    finishBuilding();
    resolveSharedFormulas();
  }
}

void WorksheetPart::finishCell() {
  if (!cell_) return;
  if (!cell_->outsideSheet) {
    storeCell(*cell_);  // read in place, not moved out
    if (cell_->textCut || (cell_->type == CellType::inlineString && cell_->inlineLimit.cut()))
      ++cellsWithTextCut;
  } else if (cell_->value || cell_->type == CellType::inlineString || cell_->hasFormulaElement ||
             cell_->style != 0) {
    ++cellsOutsideSheet;
  }
  cell_.reset();
}

void WorksheetPart::storeCell(PendingCell& pending) {
  const bool hasValue = pending.value.has_value();
  CellValue value = pending.type == CellType::inlineString ? CellValue::text(texts_.text(pending.inlineText))
                    : hasValue                             ? std::move(*pending.value)
                               : cellValue(pending.type, std::nullopt, pending.richIndex, pending.textCut);
  if (pending.richIndex) sheet.richTextSources.set(pending.address, *pending.richIndex);
  std::optional<CellFormula> formula;
  SharedGroup* group = nullptr;
  std::optional<CellValue> cached;
  if (pending.hasFormulaElement) {
    std::string source = pending.formula.value_or(std::string());
    std::optional<CellRange> arrayRange;
    if (hasValue || pending.type == CellType::inlineString) cached = value;
    if (pending.formulaType == "shared") {
      std::string index = pending.sharedIndex.value_or(std::string());
      auto found = sharedGroups_.find(index);
      if (found == sharedGroups_.end()) found = sharedGroups_.emplace(std::move(index), SharedGroup{}).first;
      group = &found->second;
      if (!source.empty()) {
        group->setMaster(pending.address, std::move(source));
      } else {
        sharedFollowers_.push_back(SharedFollower{pending.address, group, group->masters});
      }
      if (group->masters == 0) group = nullptr;
    } else if (pending.formulaType == "array" && pending.arrayRef) {
      arrayRange = CellRange::fromA1(*pending.arrayRef);
    }
    // A follower whose master is not known (yet) keeps an empty text.
    if (!group) {
      formula = CellFormula(std::move(source), std::move(cached), arrayRange);
      formula->kept = keptFormula(pending);
    }
  }
  if (value.isEmpty() && !formula && !group && pending.style == 0) return;
  // What a value cell's tag kept, beside the cell, with the value it belongs
  // to; a cell given again (a damaged part) replaces what the one before kept.
  const std::int64_t key =
      std::int64_t{pending.address.row} * CellAddress::maxColumns + pending.address.column;
  if (key <= furthestKeptCell_) sheet.keptCells.erase(pending.address);
  if (pending.kept && !pending.hasFormulaElement) {
    sheet.keptCells.append(pending.address.row, pending.address.column, KeptCell{pending.kept, value});
    furthestKeptCell_ = std::max(furthestKeptCell_, key);
  }
  if (group) {
    store(pending.address, group->follower(pending.address, std::move(value), std::move(cached),
                                           pending.style, keptFormula(pending)));
  } else {
    store(pending.address, Cell(std::move(value), std::move(formula), pending.style));
  }
}

Ref<const KeptFormulaMarkup> WorksheetPart::keptFormula(PendingCell& pending) {
  if (!pending.kept && pending.formulaFlags.empty() && !pending.dataTable) return {};
  if (pending.dataTable) {
    KeptFormulaMarkup kept{pending.kept, pending.formulaFlags, std::move(pending.dataTable)};
    pending.dataTable.reset();
    return Ref<const KeptFormulaMarkup>::make(std::move(kept));
  }
  auto [at, added] = keptFormulas_.try_emplace({pending.kept.get(), pending.formulaFlags});
  if (added)
    at->second = Ref<const KeptFormulaMarkup>::make(
        KeptFormulaMarkup{pending.kept, pending.formulaFlags, std::nullopt});
  return at->second;
}

void WorksheetPart::SharedGroup::setMaster(CellAddress at, std::string text) {
  anchor = at;
  source = std::move(text);
  ++masters;
  room = {};
  sharable = true;
  if (auto tokens = FormulaToken::tokenize(source)) {
    for (const FormulaToken& token : *tokens) {
      if (token.kind == FormulaToken::Kind::reference) room.include(token.reference());
    }
    sharable = FormulaTree::parse(*tokens, source).hasValue();
  }
  withCached.reset();
  withoutCached.reset();
  keeping.clear();
}

Cell WorksheetPart::SharedGroup::follower(CellAddress at, CellValue value, std::optional<CellValue> cached,
                                          int style, const Ref<const KeptFormulaMarkup>& kept) {
  const int rows = at.row - anchor.row;
  const int columns = at.column - anchor.column;
  if (!sharable || !room.allows(rows, columns)) {
    CellFormula own(ReferenceShift::shift(source, rows, columns), std::move(cached));
    own.kept = kept;
    return Cell(std::move(value), std::move(own), style);
  }
  const bool cachedInCell = cached.has_value();
  Ref<const CellFormula>& variant =
      kept ? keeping[{kept.get(), cachedInCell}] : (cachedInCell ? withCached : withoutCached);
  if (!variant) {
    CellFormula made(source);
    made.anchor = anchor;
    made.cachedInCell = cachedInCell;
    made.kept = kept;
    variant = Ref<const CellFormula>::make(std::move(made));
  }
  Cell cell(std::move(value), std::nullopt, style);
  cell.setSharedFormula(variant);
  return cell;
}

void WorksheetPart::store(CellAddress address, Cell cell) {
  if (building_) {
    building_->append(address.row, address.column, std::move(cell));
  } else {
    sheet.cells.append(address.row, address.column, std::move(cell));
  }
}

void WorksheetPart::finishBuilding() {
  flushRowFormats();
  if (!building_) return;
  sheet.cells = std::move(*building_).finish();
  building_.reset();
}

SharedText WorksheetPart::cellText(std::string_view text, bool& textCut) {
  if (text.size() <= CellTextLimit::maximumUnits) return texts_.text(text);
  std::string kept;
  CellTextLimit limit;
  limit.append(kept, text);
  textCut = limit.cut();
  return texts_.text(kept);
}

CellValue WorksheetPart::cellValue(CellType type, std::optional<std::string_view> text,
                                   std::optional<int>& richIndex, bool& textCut) {
  richIndex.reset();
  textCut = false;
  switch (type) {
    case CellType::sharedString: {
      // Read as other programs read it, so that every program shows the
      // same item, and a save knows every item a kept sheet names: the
      // furthest of the readings other programs take (the number's integer
      // part, or only its leading digits), so that nothing a save appends
      // lands in this cell for any of them.
      const auto n = PartValues::integerPart(text);
      const auto leading = text ? PartValues::leadingDigits(*text) : std::nullopt;
      for (const auto named : {n, leading}) {
        if (named && *named >= sharedStringsReferred)
          sharedStringsReferred = *named == std::numeric_limits<std::int64_t>::max() ? *named : *named + 1;
      }
      if (!n || *n < 0) return CellValue::empty();
      // An item the file lacks reads as the empty text: what a save that
      // appends texts pads the shared strings with up to here, so that the
      // cell reads the same from the first open on, before and after it.
      if (static_cast<std::uint64_t>(*n) >= sharedStrings_.size()) return CellValue::text(SharedText());
      textCut = cutStrings_ && cutStrings_->contains(*n);
      // A cut item is remembered as the cell's source, as a rich one is, so
      // that a save gives the cell its whole item again.
      if (richIndices_.contains(*n) || textCut) richIndex = static_cast<int>(*n);
      return CellValue::text(sharedStrings_[static_cast<std::size_t>(*n)]);
    }
    case CellType::string:
      if (!text) return CellValue::text(SharedText());
      {
        std::string decoded;
        return CellValue::text(cellText(XMLFragments::decodedHexEscapes(*text, decoded), textCut));
      }
    case CellType::inlineString:  // the text comes from "is", not "v"
      return CellValue::empty();
    case CellType::boolean:
      return CellValue::boolean(PartValues::truth(text));
    case CellType::error:
      return CellValue::error(CellError::fromCode(text ? *text : "#VALUE!"));
    case CellType::date: {
      const auto serial = text ? dateValue(*text) : std::nullopt;
      return serial ? CellValue::number(*serial) : CellValue::empty();
    }
    case CellType::number:
      break;
  }
  // An empty number (some writers put "<v></v>" into formula cells without a
  // result) holds nothing; as text it would turn the cell into an empty string.
  if (!text || text->empty()) return CellValue::empty();
  if (const auto number = DecimalMath::parse(*text)) return CellValue::number(*number);
  return CellValue::text(cellText(*text, textCut));
}

std::optional<Decimal> WorksheetPart::dateValue(std::string_view text) const {
  const std::vector<std::string_view> parts = pieces(text, 'T', 1);
  if (parts.empty()) return std::nullopt;
  std::vector<std::int64_t> fields;
  for (const std::string_view piece : pieces(parts[0], '-', std::string_view::npos)) {
    if (const auto value = PartValues::integer(piece)) fields.push_back(*value);
  }
  if (fields.size() != 3) return std::nullopt;
  // Far beyond any calendar the serials can express: no date rather than an
  // overflow in the day count.
  constexpr std::int64_t limit = 1'000'000'000;
  for (const std::int64_t field : fields) {
    if (field > limit || field < -limit) return std::nullopt;
  }
  Decimal serial(DateSerial::serial(CivilDate{fields[0], fields[1], fields[2]}, dateSystem_));
  if (parts.size() > 1) {
    std::vector<double> time;
    for (const std::string_view piece : pieces(parts[1].substr(0, 8), ':', std::string_view::npos)) {
      if (const auto value = PartValues::decimal(piece)) time.push_back(*value);
    }
    if (time.size() == 3) {
      if (const auto fraction = DecimalMath::fromDouble((time[0] * 3600 + time[1] * 60 + time[2]) / 86400)) {
        serial += *fraction;
      }
    }
  }
  return serial;
}

void WorksheetPart::resolveSharedFormulas() {
  // Followers met before their master, or before a master that replaced the
  // one they were given, take the last master of their index.
  for (const SharedFollower& follower : sharedFollowers_) {
    SharedGroup& group = *follower.group;
    if (group.masters == follower.master) continue;
    const Cell* stored = sheet.cells.find(follower.address);
    if (!stored || !stored->hasFormula()) continue;
    sheet.cells.set(follower.address, group.follower(follower.address, stored->value, stored->cachedValue(),
                                                     stored->styleIndex, stored->formula()->kept));
  }
  sharedFollowers_.clear();
}

}  // namespace tavlo
