// Adding, copying, moving, renaming and deleting sheets. Each keeps the
// workbook consistent: new sheets take fresh ids, names scoped to a sheet
// follow it, and formulas and defined names that name a renamed or deleted
// sheet are rewritten.

#include <algorithm>
#include <functional>
#include <utility>

#include "core/editing/CellBatch.h"
#include "core/editing/FormulaRewriter.h"
#include "core/editing/FormulaText.h"
#include "core/editing/SheetName.h"
#include "core/editing/SheetNameSearch.h"
#include "core/model/Workbook.h"

namespace tavlo {

namespace {

// Names are listed in sheet order, so the `ignoring` index that checkName passes on means the same
// sheet as a sheet index.
std::vector<std::string> sheetNames(const std::vector<Sheet>& sheets) {
  std::vector<std::string> names;
  names.reserve(sheets.size());
  for (const Sheet& sheet : sheets) names.push_back(sheet.name);
  return names;
}

// Any problem SheetName::problem reports is thrown as SheetEditError::invalidName; `ignoring`
// leaves one sheet's own name out of the clash check, as a rename needs.
void checkName(std::string_view name, const std::vector<std::string>& names,
               std::optional<std::size_t> ignoring = std::nullopt) {
  if (auto problem = SheetName::problem(name, names, ignoring)) {
    throw SheetEditError::invalidName(std::move(*problem));
  }
}

// Gives every formula of every sheet that may mention `name` the text
// `rewrite` makes of it; only the formula source changes. Sheets whose
// formulas all stay keep their storage.
void rewriteFormulas(Workbook& workbook, std::string_view name,
                     const std::function<std::string(std::string_view)>& rewrite) {
  // SheetNameSearch cheaply skips formulas whose source cannot mention the name, so most cells are
  // never rewritten.
  const SheetNameSearch search(name);
  for (std::size_t index = 0; index < workbook.sheetCount(); ++index) {
    std::vector<CellBatch::Change> changed;
    workbook.sheet(index).cells.forEach([&](CellAddress address, const Cell& cell) {
      const CellFormula* formula = cell.formula();
      // Moving a group's text never changes the sheet names it holds.
      if (!formula || !search.mayMention(formula->source)) return;
      // The rewrite works on the text as read at this address, and the result is stored on a copy
      // of the cell through FormulaText::withText.
      const std::string current = FormulaText::at(*formula, address);
      std::string text = rewrite(current);
      // An unchanged text keeps the cell out of the batch, so a sheet with no changes is never
      // mutated.
      if (text == current) return;
      Cell copy = cell;
      copy.setFormula(FormulaText::withText(cell, std::move(text)));
      changed.emplace_back(address, std::move(copy));
    });
    // Changes are gathered during the walk and applied afterwards in one batch, so the grid is not
    // written while it is being walked.
    if (!changed.empty()) CellBatch::apply(workbook.mutableSheet(index).cells, std::move(changed));
  }
}

void rewriteDefinedNames(Workbook& workbook, const std::function<std::string(std::string_view)>& rewrite) {
  // The names are rewritten on a copy and written back only if something differs, which keeps the
  // shared storage untouched otherwise.
  std::vector<DefinedName> names = *workbook.definedNames;
  for (DefinedName& name : names) name.formula = rewrite(name.formula);
  if (names != *workbook.definedNames) workbook.definedNames.mutate() = std::move(names);
}

}  // namespace

// The position is clamped to the end of the list. Names scoped to a sheet at or after it move up
// by one to keep their sheet: inserting at 1 turns scope 1 into 2, and scope 0 stays.
void Workbook::insertSheet(Sheet sheet, std::size_t position) {
  std::vector<Sheet>& list = sheets.mutate();
  position = std::min(position, list.size());
  journal.entries.push_back({Journal::Entry::Kind::added, sheet.id, sheet.name, std::nullopt, std::nullopt});
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(sheet));
  // This check comes first so that definedNames is mutated only when some index really moves.
  const bool moves = std::any_of(definedNames->begin(), definedNames->end(), [&](const DefinedName& name) {
    return name.sheetIndex && *name.sheetIndex >= static_cast<std::int64_t>(position);
  });
  if (!moves) return;
  for (DefinedName& name : definedNames.mutate()) {
    if (name.sheetIndex && *name.sheetIndex >= static_cast<std::int64_t>(position)) ++*name.sheetIndex;
  }
}

// A missing position, or one at or past the count, appends; a negative one inserts first. With 3
// sheets, position 7 gives 3 and position -2 gives 0. The index used is returned.
std::size_t Workbook::addSheet(std::string name, std::optional<std::int64_t> position, SheetRole role) {
  checkName(name, sheetNames(*sheets));
  const std::size_t count = sheetCount();
  std::size_t at = count;
  if (position && *position < static_cast<std::int64_t>(count)) {
    at = static_cast<std::size_t>(std::max<std::int64_t>(*position, 0));
  }
  insertSheet(Sheet(takeSheetID(), std::move(name), std::move(role)), at);
  return at;
}

// The name is checked against every current name, the source's included. The copy stands just
// after its source, visible, with a fresh id and writesOtherNamespaces cleared.
std::size_t Workbook::copySheet(std::size_t source, std::optional<std::string> name) {
  const std::vector<std::string> names = sheetNames(*sheets);
  std::string copyName = name ? std::move(*name) : SheetName::copyName(sheet(source).name, names);
  checkName(copyName, names);
  Sheet copy = sheet(source);
  copy.name = std::move(copyName);
  copy.visibility = SheetVisibility::visible;
  copy.id = takeSheetID();
  copy.writesOtherNamespaces = false;
  insertSheet(std::move(copy), source + 1);
  return source + 1;
}

// A refusal of the name returns the source's index instead of throwing.
std::size_t Workbook::duplicateSheet(std::size_t source) {
  try {
    return copySheet(source);
  } catch (const SheetEditError&) {
    return source;
  }
}

// An out-of-range `from` does nothing, and `to` is clamped into the list.
void Workbook::moveSheet(std::int64_t from, std::int64_t to) {
  const auto count = static_cast<std::int64_t>(sheetCount());
  if (from < 0 || from >= count) return;
  const std::int64_t target = std::clamp<std::int64_t>(to, 0, count - 1);
  if (target == from) return;
  std::vector<Sheet>& list = sheets.mutate();
  Sheet moving = std::move(list[static_cast<std::size_t>(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + target, std::move(moving));

  // The new position of the sheet that stood at each old position.
  auto moved = [&](std::int64_t old) -> std::optional<int> {
    if (old < 0 || old >= count) return std::nullopt;
    if (old == from) return static_cast<int>(target);
    if (from < target && old > from && old <= target) return static_cast<int>(old - 1);
    if (target < from && old >= target && old < from) return static_cast<int>(old + 1);
    return static_cast<int>(old);
  };
  std::vector<DefinedName> names = *definedNames;
  for (DefinedName& name : names) {
    if (name.sheetIndex) name.sheetIndex = moved(*name.sheetIndex);
  }
  if (names != *definedNames) definedNames.mutate() = std::move(names);
}

void Workbook::renameSheet(std::size_t index, std::string name) {
  // The sheet's own index is ignored so that its current name does not count as a clash.
  checkName(name, sheetNames(*sheets), index);
  // The old name is copied before the sheet changes, because the rewrite needs it.
  const std::string oldName = sheet(index).name;
  journal.entries.push_back({Journal::Entry::Kind::renamed, sheet(index).id, oldName, name, std::nullopt});
  mutableSheet(index).name = name;
  auto rewrite = [&](std::string_view text) { return FormulaRewriter::renameSheet(text, oldName, name); };
  rewriteFormulas(*this, oldName, rewrite);
  rewriteDefinedNames(*this, rewrite);
}

void Workbook::deleteSheet(std::size_t index) {
  const auto visible = std::count_if(sheets->begin(), sheets->end(), [](const Sheet& sheet) {
    return sheet.visibility == SheetVisibility::visible;
  });
  // The last sheet of all is kept as well, hidden or not: a workbook without
  // sheets has nothing to show or save.
  if (sheetCount() < 2 || (visible < 2 && sheet(index).visibility == SheetVisibility::visible)) {
    throw SheetEditError::lastVisibleSheet();
  }
  // The name is copied before the erase so that formulas can still be rewritten against it.
  const std::string name = sheet(index).name;
  journal.entries.push_back({Journal::Entry::Kind::deleted, sheet(index).id, name, std::nullopt, std::nullopt});
  sheets.mutate().erase(sheets->begin() + static_cast<std::ptrdiff_t>(index));

  const auto deleted = static_cast<std::int64_t>(index);
  std::vector<DefinedName> names;
  names.reserve(definedNames->size());
  // Names scoped to the deleted sheet are dropped, and those after it move down by one: deleting 1
  // drops scope 1 and turns scope 2 into 1.
  for (const DefinedName& definedName : *definedNames) {
    if (definedName.sheetIndex && *definedName.sheetIndex == deleted) continue;
    names.push_back(definedName);
    if (names.back().sheetIndex && *names.back().sheetIndex > deleted) --*names.back().sheetIndex;
  }
  if (names != *definedNames) definedNames.mutate() = std::move(names);

  auto rewrite = [&](std::string_view text) { return FormulaRewriter::removeSheet(text, name); };
  // This runs after the sheet is erased, so only the remaining sheets' formulas are rewritten.
  rewriteFormulas(*this, name, rewrite);
  rewriteDefinedNames(*this, rewrite);
}

}  // namespace tavlo
