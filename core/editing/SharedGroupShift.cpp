/*
 * Works out what one insertion or deletion of lines does to each formula cell of a sheet. `add`
 * files each group cell under a group found by formula pointer or by anchor and text, with its
 * formulas as variants and the references the shift can affect as shapes. `resolve` computes each
 * cell's relative form after the shift, gathers equal forms into parts and re-anchors each part of
 * two or more cells on one member. Other cells, and cells the anchor's text cannot reach without
 * "#REF!", are rewritten through FormulaMove::alone.
 */
#include "core/editing/SharedGroupShift.h"

#include <algorithm>
#include <limits>

#include "core/editing/FormulaRewriter.h"
#include "core/editing/FormulaText.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/FormulaNode.h"
#include "core/formula/FormulaToken.h"
#include "platform/Hash.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Counts "#REF!" in any case, without overlaps; a text with no '#' skips the upper-casing. A
// rewrite counts as broken when it holds more than before.
std::size_t refCount(std::string_view text) {
  if (text.find('#') == std::string_view::npos) return 0;
  const std::string upper = Text::uppercased(text);
  std::size_t count = 0;
  for (auto at = upper.find("#REF!"); at != std::string::npos; at = upper.find("#REF!", at + 5)) ++count;
  return count;
}

}  // namespace

FormulaMove FormulaMove::alone(CellAddress address, const CellFormula& formula, const LineShift& shift,
                               std::string_view shifted, bool local, const std::string& sheet) {
  FormulaMove move(address);
  std::string own;
  // `own` holds the text when it has to be shifted from the anchor; `source` may point into it.
  const std::string_view source = FormulaText::view(formula, address, own);
  auto rewritten = FormulaRewriter::shiftLines(source, shifted, local, shift);
  if (!rewritten) throw StructureEditError::unreadableFormula(sheet, address);
  // Text and flags are set only when the rewrite changes something; otherwise `text` stays unset.
  if (*rewritten != source) {
    move.changed = true;
    move.broken = refCount(*rewritten) > refCount(source);
    move.text = std::move(*rewritten);
  }
  if (formula.kept && formula.kept->dataTable) {
    // A data table's references are rewritten as the formula's text is,
    // and its address moves with its cell.
    KeptDataTable table = *formula.kept->dataTable;
    bool changed = false;
    for (auto& [name, value] : table.attributes) {
      // Only the attributes that name cells are rewritten; the others are copied as they are.
      if (!KeptDataTable::namesCells(name)) continue;
      auto reference = FormulaRewriter::shiftLines(value, shifted, local, shift);
      if (!reference) throw StructureEditError::unreadableFormula(sheet, address);
      if (*reference == value) continue;
      move.broken = move.broken || refCount(*reference) > refCount(value);
      value = std::move(*reference);
      changed = true;
    }
    // The table's cell moves only when it is on the shifted sheet; a deleted line maps to none and
    // leaves it where it was.
    if (local) {
      if (const auto to = shift.map(index(shift.axis(), table.at)))
        table.at = moving(shift.axis(), table.at, *to);
    }
    // The kept markup is copied and replaced only when the table changed; otherwise `kept` stays
    // empty.
    if (changed || table.at != formula.kept->dataTable->at) {
      KeptFormulaMarkup kept = *formula.kept;
      kept.dataTable = std::move(table);
      move.kept = Ref<const KeptFormulaMarkup>::make(std::move(kept));
      move.changed = true;
    }
  }
  return move;
}

SharedGroupShift::SharedGroupShift(const LineShift& shift, std::string_view shifted, bool local,
                                   const std::string& sheet)
    : shift_(shift), shifted_(shifted), local_(local), sheet_(sheet) {}

void SharedGroupShift::add(CellAddress address, const Ref<const CellFormula>& formula, std::size_t slot) {
  // The member stores indices into the group's variants and the caller's moves.
  Group& group = groupOf(address, formula);
  group.members.push_back({address, variantOf(group, formula), slot});
}

SharedGroupShift::Group& SharedGroupShift::groupOf(CellAddress address,
                                                   const Ref<const CellFormula>& formula) {
  if (auto found = groupByFormula_.find(formula.get()); found != groupByFormula_.end()) {
    return groups_[found->second];
  }
  // Another formula of a group met before (recalculation makes one per
  // status), or a new group: the anchor and the text say which.
  const auto [first, last] = groupsByAnchor_.equal_range(*formula->anchor);
  for (auto it = first; it != last; ++it) {
    if (groups_[it->second].variants.front()->source == formula->source) {
      groupByFormula_.emplace(formula.get(), it->second);
      return groups_[it->second];
    }
  }
  auto tokens = FormulaToken::tokenize(formula->source);
  // Every cell's text is the anchor's moved, which cannot be tokenized either.
  if (!tokens) throw StructureEditError::unreadableFormula(sheet_, address);
  Group group;
  group.anchor = *formula->anchor;
  const bool rows = shift_.axis() == SheetAxis::rows;
  for (const FormulaToken& token : *tokens) {
    if (token.kind != FormulaToken::Kind::reference) continue;
    const ReferenceToken& reference = token.reference();
    // The room takes every reference on both axes, while shapes keep only positions on the shift's
    // axis.
    group.room.include(reference);
    Shape shape;
    shape.followsShift = FormulaRewriter::followsShift(reference, shifted_, local_);
    shape.start = rows ? reference.start.row : reference.start.column;
    shape.startRelative =
        shape.start && !(rows ? reference.start.rowAbsolute : reference.start.columnAbsolute);
    if (reference.end) {
      shape.range = true;
      shape.end = rows ? reference.end->row : reference.end->column;
      shape.endRelative = shape.end && !(rows ? reference.end->rowAbsolute : reference.end->columnAbsolute);
    }
    // A reference the shift leaves alone and that reads the same line from
    // every cell says the same in every cell before and after.
    if (shape.followsShift || shape.startRelative || shape.endRelative) group.shapes.push_back(shape);
  }
  // Shapes repeat (a long formula reads few distinct positions): each cell
  // is checked once per distinct one.
  std::sort(group.shapes.begin(), group.shapes.end());
  group.shapes.erase(std::unique(group.shapes.begin(), group.shapes.end()), group.shapes.end());

  // The maps hold indices because later push_back calls can reallocate groups_; the reference
  // returned is used at once by `add`.
  const std::size_t index = groups_.size();
  groups_.push_back(std::move(group));
  groupByFormula_.emplace(formula.get(), index);
  groupsByAnchor_.emplace(*formula->anchor, index);
  return groups_[index];
}

std::size_t SharedGroupShift::variantOf(Group& group, const Ref<const CellFormula>& formula) {
  // A formula already held (by sameAs) keeps its index; each part's `moved` list follows this
  // order of variants.
  for (std::size_t i = 0; i < group.variants.size(); ++i) {
    if (group.variants[i].sameAs(formula)) return i;
  }
  group.variants.push_back(formula);
  return group.variants.size() - 1;
}

std::optional<int> SharedGroupShift::target(CellAddress address) const {
  const int line = index(shift_.axis(), address);
  // Lines of another sheet do not move, so the cell keeps its line.
  return local_ ? shift_.map(line) : std::optional<int>(line);
}

void SharedGroupShift::relativeForm(const Group& group, const Member& member, int to,
                                    std::vector<std::int64_t>& form, FormulaMove& move) const {
  constexpr std::int64_t absent = std::numeric_limits<std::int64_t>::min();
  // The member's distance from the anchor on the shift's axis, which its relative parts read
  // further on.
  const int offset = index(shift_.axis(), member.address) - index(shift_.axis(), group.anchor);
  form.clear();
  for (const Shape& shape : group.shapes) {
    // Where the cell's text reads before the shift, and after.
    std::optional<int> start = shape.start, end = shape.end;
    if (shape.startRelative) *start += offset;
    if (shape.endRelative) *end += offset;
    const std::optional<int> startBefore = start, endBefore = end;
    // Only references the shift rewrites are moved; a false return from shiftPositions means the
    // reference breaks.
    const bool gone =
        shape.followsShift && !FormulaRewriter::shiftPositions(start, shape.range ? &end : nullptr, shift_);
    move.changed = move.changed || gone || start != startBefore || end != endBefore;
    move.broken = move.broken || gone;
    form.push_back(gone);
    if (gone) continue;
    form.push_back(start ? *start - (shape.startRelative ? to : 0) : absent);
    form.push_back(end ? *end - (shape.endRelative ? to : 0) : absent);
  }
}

// `moves` must already hold every slot passed to `add`; relativeForm adds to the flags found
// there.
void SharedGroupShift::resolve(std::vector<FormulaMove>& moves) {
  for (Group& group : groups_) resolve(group, moves);
}

void SharedGroupShift::reanchor(const Group& group, Part& part) const {
  const Member& reference = group.members[part.reference];
  const CellFormula& formula = *group.variants[reference.variant];
  auto text =
      FormulaRewriter::shiftLines(FormulaText::at(formula, reference.address), shifted_, local_, shift_);
  if (!text) throw StructureEditError::unreadableFormula(sheet_, reference.address);
  // Recalculation reads a group's tree at its anchor for every cell; a text
  // that does not parse is left to each cell.
  if (!FormulaTree::parse(*text).hasValue()) return;
  // The target is set here, since only members with a target are counted into parts.
  const CellAddress anchor = moving(shift_.axis(), reference.address, *target(reference.address));
  for (const Ref<const CellFormula>& variant : group.variants) {
    // Nothing moved: the existing variant is reused, so cells keep the very formula they hold.
    if (anchor == group.anchor && *text == variant->source) {
      part.moved.push_back(variant);
      continue;
    }
    // One moved formula per variant, in variant order, so part.moved[member.variant] matches; the
    // copy keeps the variant's other fields.
    CellFormula moved = *variant;
    moved.anchor = anchor;
    moved.source = *text;
    part.moved.push_back(Ref<const CellFormula>::make(std::move(moved)));
  }
}

void SharedGroupShift::resolve(Group& group, std::vector<FormulaMove>& moves) const {
  const SheetAxis axis = shift_.axis();
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  // The part each cell falls in (none: rewritten alone or gone), by its
  // relative form.
  struct FormHash {
    std::size_t operator()(const std::vector<std::int64_t>& form) const {
      std::size_t hash = 0;
      for (std::int64_t value : form) hashCombine(hash, static_cast<std::uint64_t>(value));
      return hash;
    }
  };
  std::vector<std::size_t> partOf(group.members.size(), none);
  std::vector<Part> parts;
  std::unordered_map<std::vector<std::int64_t>, std::size_t, FormHash> partByForm;
  std::vector<std::int64_t> form;
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    const Member& member = group.members[i];
    FormulaMove& move = moves[member.slot];
    // A cell whose text the anchor's cannot be moved to without "#REF!"
    // never shared its text: it goes on alone.
    if (!group.room.allows(member.address.row - group.anchor.row,
                           member.address.column - group.anchor.column)) {
      move = FormulaMove::alone(member.address, *group.variants[member.variant], shift_, shifted_, local_,
                                sheet_);
      continue;
    }
    const std::optional<int> to = target(member.address);
    // value_or(0) only fills a form that is thrown away; relativeForm still sets the deleted
    // cell's changed and broken flags.
    relativeForm(group, member, to.value_or(0), form, move);
    if (!to) continue;  // the cell goes: only counted
    // Cells with equal forms share a part; its first member in row-major order is its reference,
    // unless the anchor is among them.
    auto [found, added] = partByForm.try_emplace(form, parts.size());
    if (added) {
      parts.emplace_back();
      parts.back().reference = i;
    }
    Part& part = parts[found->second];
    ++part.cells;
    // The anchor keeps its text as written; only as the new anchor can it stay in the group.
    if (member.address == group.anchor) part.reference = i;
    partOf[i] = found->second;
  }
  for (Part& part : parts) {
    // A part of one cell gets no moved formulas and is rewritten alone below.
    if (part.cells >= 2) reanchor(group, part);
  }
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    if (partOf[i] == none) continue;
    const Member& member = group.members[i];
    const Part& part = parts[partOf[i]];
    FormulaMove& move = moves[member.slot];
    const Ref<const CellFormula>& formula = group.variants[member.variant];
    const int to = *target(member.address);
    if (part.moved.empty()) {
      move = FormulaMove::alone(member.address, *formula, shift_, shifted_, local_, sheet_);
      continue;
    }
    const Ref<const CellFormula>& moved = part.moved[member.variant];
    // The group is set only when the shared formula or the cell's line changes; otherwise the cell
    // keeps the formula it holds.
    if (!moved.sameAs(formula) || to != index(axis, member.address)) move.group = moved;
  }
}

}  // namespace tavlo
