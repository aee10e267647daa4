/*
 * Implements the workbook's value operations: sheet ids that neither overflow nor repeat, sheet
 * lookup by name or id, equality and hashing, and restyling. A restyle passes each distinct old
 * style once through styleIndex, which overlays the change on a copy of the old format. It then
 * reaches numberFormatID and findOrAppend, which reuse an equal style-table entry or append one.
 * Entries are only appended, so indexes already stored in cells keep their meaning. Shared members
 * are changed only through mutate(), and restyle unshares the sheet only once it knows some style
 * differs.
 */
#include "core/model/Workbook.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/model/BuiltinFormats.h"
#include "core/model/UnwritableTextError.h"
#include "core/model/ValueHash.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

constexpr std::int64_t kLargestID = std::numeric_limits<std::int64_t>::max();
// Custom number-format ids are allocated from here upward, and lower ids are read as built-in
// formats.
constexpr int kFirstCustomNumberFormat = 164;

// The four-iterator std::equal also requires equal lengths; entries compare by canonical
// equivalence.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return ValueHash::sameText(x, y); });
}

// A linear scan over the sheets; unusedSheetID and takeSheetID call it in loops.
bool idInUse(const std::vector<Sheet>& sheets, std::int64_t id) {
  return std::any_of(sheets.begin(), sheets.end(), [&](const Sheet& sheet) { return sheet.id == id; });
}

}  // namespace

bool operator==(const DefinedName& a, const DefinedName& b) {
  // The sizes are compared first so the three-iterator std::equal below never runs past the end of
  // b's map; both maps iterate in key order.
  if (!ValueHash::sameText(a.name, b.name) || !ValueHash::sameText(a.formula, b.formula) ||
      a.sheetIndex != b.sheetIndex || a.extraAttributes.size() != b.extraAttributes.size()) {
    return false;
  }
  return std::equal(a.extraAttributes.begin(), a.extraAttributes.end(), b.extraAttributes.begin(),
                    [](const auto& x, const auto& y) {
                      return ValueHash::sameText(x.first, y.first) && ValueHash::sameText(x.second, y.second);
                    });
}

Workbook::Workbook(std::vector<Sheet> sheets, StyleTable styles, DateSystem dateSystem,
                   std::vector<DefinedName> definedNames, std::vector<std::string> themeColors,
                   std::optional<std::int64_t> nextSheetID)
    : sheets(std::move(sheets)),
      styles(std::move(styles)),
      dateSystem(dateSystem),
      definedNames(std::move(definedNames)),
      themeColors(std::move(themeColors)),
      nextSheetID(0) {
  // Example: sheets with ids 1 and 4 and a given 3 give nextSheetID 5, while a given 9 stays 9. An
  // absent value counts as 0, so highest + 1 wins.
  std::int64_t highest = 0;
  for (const Sheet& sheet : *this->sheets) highest = std::max(highest, sheet.id);
  const std::int64_t given = nextSheetID.value_or(0);
  if (highest < kLargestID) {
    this->nextSheetID = std::max(given, highest + 1);
  } else {
    // A file stated the largest id there is: no id lies above it, so hand out
    // free ids below it rather than overflow into a duplicate.
    this->nextSheetID = unusedSheetID(*this->sheets, std::max<std::int64_t>(given, 1));
  }
}

const std::vector<std::string>& Workbook::defaultThemeColors() {
  static const std::vector<std::string> colors = {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                                                  "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
  return colors;
}

std::optional<std::size_t> Workbook::sheetIndex(std::string_view name) const {
  for (std::size_t i = 0; i < sheets->size(); ++i) {
    if (Text::equalsCaseInsensitive((*sheets)[i].name, name)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Workbook::sheetIndexWithID(std::int64_t id) const {
  for (std::size_t i = 0; i < sheets->size(); ++i) {
    if ((*sheets)[i].id == id) return i;
  }
  return std::nullopt;
}

std::int64_t Workbook::unusedSheetID(const std::vector<Sheet>& sheets, std::int64_t from) {
  // There are fewer sheets than ids, so one of the next sheets.size() + 1 ids
  // from `from` (wrapping to 1 past the largest) is free.
  std::int64_t candidate = from;
  while (idInUse(sheets, candidate)) candidate = candidate == kLargestID ? 1 : candidate + 1;
  return candidate;
}

// Only the last entry can absorb the write, so a write to another sheet in between starts a new
// entry. The joined range may hold cells that were never written.
void Workbook::Journal::noteWritten(std::int64_t sheetID, const CellRange& range) {
  if (!entries.empty()) {
    Entry& last = entries.back();
    if (last.kind == Entry::Kind::written && last.sheetID == sheetID) {
      last.cells = last.cells->spanning(range);
      return;
    }
  }
  // The fields in order: kind, sheet id, no name, no new name, no lines, and the written range.
  entries.push_back({Entry::Kind::written, sheetID, {}, std::nullopt, std::nullopt, range});
}

// If nextSheetID is already taken, for example by an inserted sheet carrying that id, the next
// free id from it is handed out instead. Example: sheet ids {1, 2} with nextSheetID 2 give id 3
// and leave nextSheetID at 4.
std::int64_t Workbook::takeSheetID() {
  const std::vector<Sheet>& list = *sheets;
  const std::int64_t id = idInUse(list, nextSheetID) ? unusedSheetID(list, nextSheetID) : nextSheetID;
  std::int64_t next = id == kLargestID ? 1 : id + 1;
  while (next == id || idInUse(list, next)) next = next == kLargestID ? 1 : next + 1;
  nextSheetID = next;
  return id;
}

// These four forward to the sheet; mutableSheet unshares the sheet list first, so other copies of
// the workbook are not changed.
void Workbook::setColumnWidth(std::optional<double> width, LineSpan columns, std::size_t sheet) {
  mutableSheet(sheet).setColumnWidth(width, columns);
}

void Workbook::setRowHeight(std::optional<double> height, LineSpan rows, std::size_t sheet) {
  mutableSheet(sheet).setRowHeight(height, rows);
}

void Workbook::setHidden(bool hidden, SheetAxis axis, LineSpan span, std::size_t sheet) {
  mutableSheet(sheet).setHidden(hidden, axis, span);
}

void Workbook::freeze(int rows, int columns, std::size_t sheet) {
  mutableSheet(sheet).freeze(rows, columns);
}

bool operator==(const Workbook& a, const Workbook& b) {
  // The journal takes no part, but nextSheetID does: equal sheets with different next ids are
  // unequal workbooks.
  return a.nextSheetID == b.nextSheetID && a.dateSystem == b.dateSystem && a.sheets == b.sheets &&
         a.styles == b.styles && a.definedNames == b.definedNames && sameTexts(a.themeColors, b.themeColors);
}

// --- Style changes -------------------------------------------------------------------

std::optional<Workbook::CellStyleChange::Horizontal> Workbook::CellStyleChange::horizontalFrom(
    std::string_view text) {
  // The inverse of text(): matching is exact and case-sensitive, so "Left" gives none.
  for (auto h : {Horizontal::general, Horizontal::left, Horizontal::center, Horizontal::right}) {
    if (CellStyleChange::text(h) == text) return h;
  }
  return std::nullopt;
}

std::optional<Workbook::CellStyleChange::Vertical> Workbook::CellStyleChange::verticalFrom(
    std::string_view text) {
  for (auto v : {Vertical::top, Vertical::center, Vertical::bottom}) {
    if (CellStyleChange::text(v) == text) return v;
  }
  return std::nullopt;
}

std::string_view Workbook::CellStyleChange::text(Horizontal horizontal) {
  switch (horizontal) {
    case Horizontal::general:
      return "general";
    case Horizontal::left:
      return "left";
    case Horizontal::center:
      return "center";
    case Horizontal::right:
      return "right";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "general";
}

std::string_view Workbook::CellStyleChange::text(Vertical vertical) {
  switch (vertical) {
    case Vertical::top:
      return "top";
    case Vertical::center:
      return "center";
    case Vertical::bottom:
      return "bottom";
  }
  return "bottom";
}

namespace {

// The position of the first entry equal to `entry`, appending it when there is
// none. Only appends, so positions handed out keep their meaning.
template <class T>
int findOrAppend(Shared<StyleTable>& styles, std::vector<T> StyleTable::*list, const T& entry) {
  // The search runs through read-only access, so finding an entry never unshares the table;
  // mutate() runs only to append.
  const std::vector<T>& entries = (*styles).*list;
  auto it = std::find(entries.begin(), entries.end(), entry);
  if (it != entries.end()) return static_cast<int>(it - entries.begin());
  std::vector<T>& target = styles.mutate().*list;
  // Caps the list at the largest int so the returned position still fits in an int.
  if (target.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("The style table is full.");
  }
  target.push_back(entry);
  return static_cast<int>(target.size() - 1);
}

// Null for a negative or out-of-range index; callers then fall back to a default-constructed
// entry.
template <class T>
const T* entryAt(const std::vector<T>& list, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}

}  // namespace

int Workbook::numberFormatID(std::string_view code) {
  // Built-in codes return before the unwritable check; custom codes are matched by canonical
  // equivalence in a linear pass over the map.
  if (auto builtin = BuiltinFormats::id(code)) return *builtin;
  UnwritableTextError::check(UnwritableTextError::Kind::numberFormat, code);
  const auto& custom = styles->customNumberFormats;
  for (const auto& [id, text] : custom) {
    if (ValueHash::sameText(text, code)) return id;
  }
  // Normally one past the largest custom id, or 164 when no id is at least 164. Example: customs
  // {164, 170} give 171, not the gap at 165.
  std::int64_t id = kFirstCustomNumberFormat;
  if (!custom.empty() && custom.rbegin()->first >= kFirstCustomNumberFormat) {
    id = std::int64_t{custom.rbegin()->first} + 1;
    if (id > std::numeric_limits<int>::max()) {
      // A file used the largest id: take the smallest free one from 164 instead
      // of overflowing onto an id in use.
      id = kFirstCustomNumberFormat;
      // Walks the ids from 164 upward while they run without a gap; the first missing id is free.
      // Example: {164, 165, largest int} yields 166.
      for (auto it = custom.lower_bound(kFirstCustomNumberFormat); it != custom.end() && it->first == id;
           ++it) {
        ++id;
      }
      if (id > std::numeric_limits<int>::max()) throw std::length_error("No number-format id is left.");
    }
  }
  // The code is stored as given, not in canonical form.
  styles.mutate().customNumberFormats.emplace(static_cast<int>(id), std::string(code));
  return static_cast<int>(id);
}

int Workbook::styleIndex(int restyling, const CellStyleChange& change) {
  // A restyling index that points nowhere starts from the default format.
  const CellFormat* old = entryAt(styles->cellFormats, restyling);
  CellFormat base = old ? *old : CellFormat{};
  // This runs before any font, fill or cell format is looked up, so an unwritable code throws
  // before this call appends anything.
  if (change.numberFormat) base.numberFormatID = numberFormatID(*change.numberFormat);
  // The font is derived only when a font field is given, so a fill-only change keeps fontID
  // exactly as it was.
  if (change.bold || change.italic || change.fontColor) {
    const FontStyle* oldFont = entryAt(styles->fonts, base.fontID);
    FontStyle font = oldFont ? *oldFont : FontStyle{};
    if (change.bold) font.bold = *change.bold;
    if (change.italic) font.italic = *change.italic;
    if (change.fontColor) {
      if (change.fontColor->isAutomatic) {
        font.color.reset();
      } else {
        font.color = StyleColor::rgb(change.fontColor->hex);
      }
    }
    base.fontID = findOrAppend(styles, &StyleTable::fonts, font);
  }
  if (change.fillColor) {
    // Built from scratch rather than from the old fill, so whatever pattern and colours the old
    // fill had are replaced whole.
    FillStyle fill;
    if (change.fillColor->isAutomatic) {
      fill.pattern = "none";
    } else {
      fill.pattern = "solid";
      fill.foreground = StyleColor::rgb(change.fillColor->hex);
      fill.background = StyleColor(StyleColor::Indexed{64});
    }
    base.fillID = findOrAppend(styles, &StyleTable::fills, fill);
  }
  if (change.horizontal) {
    using H = CellStyleChange::Horizontal;
    // General and bottom are stored as absent, the CellFormat defaults, so a cell set back to the
    // default equals a never-aligned format and findOrAppend can reuse it.
    if (*change.horizontal == H::general) {
      base.horizontalAlignment.reset();
    } else {
      base.horizontalAlignment = std::string(CellStyleChange::text(*change.horizontal));
    }
  }
  if (change.vertical) {
    using V = CellStyleChange::Vertical;
    if (*change.vertical == V::bottom) {
      base.verticalAlignment.reset();
    } else {
      base.verticalAlignment = std::string(CellStyleChange::text(*change.vertical));
    }
  }
  if (change.wrapText) base.wrapText = *change.wrapText;
  return findOrAppend(styles, &StyleTable::cellFormats, base);
}

// Works in two passes. It first reads the stored cells and derives every new style, which may
// append entries. It writes only if some position's style changes.
void Workbook::restyle(const CellRange& range, std::size_t sheetIndex, const CellStyleChange& change) {
  if (change.isEmpty()) return;
  // Each distinct old style is derived once, in the order the row-major visit
  // of the range first meets it, so appended entries come in that order. The
  // stored cells are walked; an empty position counts as style 0 where the
  // first gap between them lies.
  std::map<int, int> derived;
  // Memoises per old style, so styleIndex runs once for each distinct old index.
  auto derive = [&](int old) {
    if (!derived.contains(old)) derived.emplace(old, styleIndex(old, change));
  };
  std::vector<std::pair<CellAddress, Cell>> stored;
  const CellAddress first = range.start(), last = range.end();
  // Tracks the position a row-major visit would reach next. The first stored cell found elsewhere
  // means a gap before it. Example: A1:B2 holding A1 and B2 expects B1 after A1, so B2 reveals the
  // gap. After that first gap the tracking is no longer read.
  std::int64_t expectedRow = first.row, expectedColumn = first.column;
  // Whole columns restyle their stored cells only: a styled empty cell at each
  // of a million positions per column would swamp the sheet.
  const bool storedOnly = range.coversAllRows();
  bool metEmpty = false;
  sheet(sheetIndex).cells.forEachIn(range, [&](CellAddress address, const Cell& cell) {
    if (!storedOnly && !metEmpty && (address.row != expectedRow || address.column != expectedColumn)) {
      metEmpty = true;
      derive(0);
    }
    if (++expectedColumn > last.column) {
      expectedColumn = first.column;
      ++expectedRow;
    }
    derive(cell.styleIndex);
    stored.emplace_back(address, cell);
  });
  // No gap lay between stored cells, but positions remain after the last one. This covers a range
  // with no stored cells at all, where expectedRow stays at first.row.
  if (!storedOnly && !metEmpty && expectedRow <= last.row) {
    metEmpty = true;
    derive(0);
  }

  auto write = [](SparseGrid<Cell>& cells, CellAddress address, Cell cell) {
    if (cell.isBlank()) {
      cells.erase(address);
    } else {
      cells.set(address, std::move(cell));
    }
  };
  // derived.at(0) exists whenever metEmpty is set, because derive(0) ran at that moment.
  const bool emptiesChange = metEmpty && derived.at(0) != 0;
  const bool anyChange = emptiesChange || std::any_of(derived.begin(), derived.end(), [](const auto& entry) {
                           return entry.first != entry.second;
                         });
  if (!anyChange) return;
  SparseGrid<Cell>& cells = mutableSheet(sheetIndex).cells;
  // While empty positions keep style 0, only the stored cells are rewritten, at a cost of the
  // stored cells rather than the area.
  if (!emptiesChange) {
    for (auto& [address, cell] : stored) {
      cell.styleIndex = derived.at(cell.styleIndex);
      write(cells, address, std::move(cell));
    }
    return;
  }
  // Every empty position gains a styled empty cell: visit them all.
  std::size_t next = 0;
  for (std::int64_t row = first.row; row <= last.row; ++row) {
    for (std::int64_t column = first.column; column <= last.column; ++column) {
      const CellAddress address(static_cast<int>(row), static_cast<int>(column));
      Cell cell;
      // A position without a stored cell keeps the default cell, whose style 0 maps to
      // derived.at(0).
      if (next < stored.size() && stored[next].first == address) cell = std::move(stored[next++].second);
      cell.styleIndex = derived.at(cell.styleIndex);
      write(cells, address, std::move(cell));
    }
  }
}

}  // namespace tavlo

// Names, formulas and attributes hash canonically, matching operator==.
std::size_t std::hash<tavlo::DefinedName>::operator()(const tavlo::DefinedName& name) const {
  using namespace tavlo::ValueHash;
  std::size_t seed = 0;
  addText(seed, name.name);
  addText(seed, name.formula);
  add(seed, name.sheetIndex);
  for (const auto& [key, value] : name.extraAttributes) {
    addText(seed, key);
    addText(seed, value);
  }
  return seed;
}

// Each shared list's length is combined after its items. The journal is left out, as in
// operator==.
std::size_t std::hash<tavlo::Workbook>::operator()(const tavlo::Workbook& workbook) const {
  std::size_t seed = 0;
  for (const auto& sheet : *workbook.sheets) tavlo::hashCombine(seed, std::hash<tavlo::Sheet>{}(sheet));
  tavlo::hashCombine(seed, workbook.sheets->size());
  tavlo::hashCombine(seed, std::hash<tavlo::StyleTable>{}(*workbook.styles));
  tavlo::hashCombine(seed, static_cast<std::uint64_t>(workbook.dateSystem));
  for (const auto& name : *workbook.definedNames)
    tavlo::hashCombine(seed, std::hash<tavlo::DefinedName>{}(name));
  tavlo::hashCombine(seed, workbook.definedNames->size());
  for (const auto& color : workbook.themeColors) tavlo::ValueHash::addText(seed, color);
  tavlo::hashCombine(seed, static_cast<std::uint64_t>(workbook.nextSheetID));
  return seed;
}
