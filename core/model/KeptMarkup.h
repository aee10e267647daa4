#pragma once
// What an element of a workbook file held that the model does not interpret:
// attributes other programs wrote on a cell, a formula, a row or a column (a
// spilling formula's cell metadata, a picture in a cell, phonetic guides, a
// row's font descent, one nobody here knows). It travels with what it was
// read on, as part of that value: a cell's formula, the grid of kept cells
// beside a sheet's cells, a row's or a column's format. So inserted and
// deleted lines move it with its element, an undo brings it back with the
// workbook, and a save writes it where the element is written, into the
// package it was read from.

#include <algorithm>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/CellAddress.h"
#include "platform/Ref.h"

namespace tavlo {

struct KeptMarkup {
  // Each attribute as ` name="value"`, its name as written (a prefix
  // included), its value as written between double quotes.
  std::string attributes;
  // A namespace declaration ` xmlns:p="uri"` for each prefix the
  // attributes use, as bound where they were read: the writer declares
  // each where the element is written, unless the part binds it so already.
  std::string declarations;

  friend bool operator==(const KeptMarkup&, const KeptMarkup&) = default;
};

// Shared by every element that held the same: the rows of a sheet mostly
// hold one list. Compared by value.
using KeptMarkupRef = Ref<const KeptMarkup>;

inline bool sameKeptMarkup(const KeptMarkupRef& a, const KeptMarkupRef& b) {
  return a.sameAs(b) || (a && b && *a == *b);
}

// A data table's formula element (a what-if table: the cells of `ref`
// computed from the formulas beside them with the input cells `r1` and `r2`
// set to each value in turn). Its `ref`, `r1` and `r2` are references on its
// sheet: inserted and deleted lines rewrite them as they rewrite a formula's
// references (a deleted input cell reads "#REF!"), and the cell's address as
// they move the cell. The element is written only where it stands (`at`).
struct KeptDataTable {
  // Each of its own attributes (in no namespace) as read, in order: its
  // name, its value with references resolved.
  std::vector<std::pair<std::string, std::string>> attributes;
  CellAddress at;
  // Its attributes in other namespaces, written by the rule for any kept
  // markup: where their prefixes bind, and not into a part that binds none.
  KeptMarkupRef markup;

  // Whether an attribute of that name as written names cells.
  static bool namesCells(std::string_view name) { return name == "ref" || name == "r1" || name == "r2"; }
  // The cells it is made of, when its `ref` reads as a range: those it
  // fills, the row above them and the column before them, where its
  // formulas and the values it puts into its input cells stand.
  std::optional<CellRange> extent() const {
    for (const auto& [name, value] : attributes) {
      if (name != "ref") continue;
      const auto range = CellRange::fromA1(value);
      if (!range) return std::nullopt;
      return CellRange(
          CellAddress(std::max(range->start().row - 1, 0), std::max(range->start().column - 1, 0)),
          range->end());
    }
    return std::nullopt;
  }

  friend bool operator==(const KeptDataTable& a, const KeptDataTable& b) {
    return a.attributes == b.attributes && a.at == b.at && sameKeptMarkup(a.markup, b.markup);
  }
};

// What a formula cell's elements held beside the formula: the cell tag's
// attributes, the formula tag's flags (ca, aca, cm), and a data table's
// formula element.
struct KeptFormulaMarkup {
  KeptMarkupRef cell;
  std::string flags;  // ` ca="1"` and the like, in the order cm, ca, aca
  std::optional<KeptDataTable> dataTable;

  friend bool operator==(const KeptFormulaMarkup& a, const KeptFormulaMarkup& b) {
    return sameKeptMarkup(a.cell, b.cell) && a.flags == b.flags && a.dataTable == b.dataTable;
  }
};

}  // namespace tavlo
