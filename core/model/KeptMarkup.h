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

#include <compare>
#include <optional>
#include <string>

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

// What a formula cell's elements held beside the formula: the cell tag's
// attributes, the formula tag's flags (ca, aca, cm), and a data table's whole
// formula element. A data table's element names cells by address, so it is
// written again only at the address it was read at.
struct KeptFormulaMarkup {
  KeptMarkupRef cell;
  std::string flags;  // ` ca="1"` and the like, in the order cm, ca, aca
  // The element without its prefix, as `f ...>text</`.
  std::optional<std::string> dataTable;
  CellAddress dataTableAt;

  friend bool operator==(const KeptFormulaMarkup& a, const KeptFormulaMarkup& b) {
    return sameKeptMarkup(a.cell, b.cell) && a.flags == b.flags && a.dataTable == b.dataTable &&
           (!a.dataTable || a.dataTableAt == b.dataTableAt);
  }
};

}  // namespace tavlo
