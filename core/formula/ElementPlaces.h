#pragma once
// Which ranges a function that reads arrays (SUMPRODUCT) takes element by
// element inside one of its arguments: (Qty>20)*Amount reads Qty and Amount
// one position at a time. A range stands at such a place when it is an
// operand of an operator or an argument a function reads as one value
// (MONTH(Dates) gives one month per date). An argument a function reads
// whole (SUM's, COUNTIF's range) stays a range, and another array reader
// has elements of its own. The evaluator builds element arrays by this rule
// and the recalculation plan refuses by it what cannot be computed, so both
// ask here.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formula/FormulaNode.h"
#include "core/formula/FunctionLibrary.h"

namespace tavlo::ElementPlaces {

// A reference at an element place: its node, and whether a function reads
// where it stands (ROW down the rows, COLUMN across), so that its elements
// differ everywhere along that way.
struct Place {
  std::uint32_t node;
  PositionRead positional;
};

// Walks the element places from `start`: `atReference(place)` sees each
// reference standing at one, `atWhole(spec, argument)` each argument that a
// function there reads whole. Either stops the walk by returning true;
// returns whether the walk was stopped.
template <class Reference, class Whole>
bool walk(const FormulaTree& tree, std::uint32_t start, Reference&& atReference, Whole&& atWhole) {
  std::vector<Place> work{{start, PositionRead::none}};
  while (!work.empty()) {
    const Place place = work.back();
    work.pop_back();
    const FormulaNode& node = tree.node(place.node);
    // A unary plus hands its range on as it is, so ROW(+A:A) reads positions too.
    const PositionRead handsOn =
        node.kind == FormulaNode::Kind::unaryPlus ? place.positional : PositionRead::none;
    if (FormulaTree::operandsRightToLeft(node, [&](std::uint32_t operand) {
          work.push_back({operand, handsOn});
        }))
      continue;
    if (node.kind == FormulaNode::Kind::reference) {
      if (atReference(place)) return true;
      continue;
    }
    if (node.kind != FormulaNode::Kind::call) continue;
    const FunctionSpec* spec = FunctionLibrary::spec(node.string());
    if (!spec || spec->readsArrays) continue;
    std::size_t position = 0;
    bool stop = false;
    tree.forEachArgument(node, [&](std::uint32_t argument) {
      if (stop) return;
      if (!spec->readsWhole(position++)) {
        work.push_back({argument, spec->positional});
      } else if (atWhole(*spec, argument)) {
        stop = true;
      }
    });
    if (stop) return true;
  }
  return false;
}

// A plain reference, through any unary plus: an array reader reads it as the
// range it is, not element by element.
bool isPlainReference(const FormulaTree& tree, std::uint32_t node);

// Whether a range written with a colon (A1:B9, A:A) stands at an element
// place from `start`.
bool readsRangeByElement(const FormulaTree& tree, std::uint32_t start);

// Why the formula cannot be computed by this rule, or none: inside an array
// reader a function reading an argument whole is given a range computed
// element by element there (SUM(Qty*2)). It could only be handed a plain
// range, and reading one row of the computed one would show a wrong total.
std::optional<std::string> computedRangeReadWhole(const FormulaTree& tree);

}  // namespace tavlo::ElementPlaces
