/*
 * Implements the element-place questions on top of walk. The first array reader, in node order,
 * that passes a computed range to a function reading it whole gives the refusal reason.
 */
#include "core/formula/ElementPlaces.h"

namespace tavlo::ElementPlaces {

bool isPlainReference(const FormulaTree& tree, std::uint32_t node) {
  while (tree.node(node).kind == FormulaNode::Kind::unaryPlus) node = tree.node(node).first;
  return tree.node(node).kind == FormulaNode::Kind::reference;
}

bool readsRangeByElement(const FormulaTree& tree, std::uint32_t start) {
  // Only a reference with an end (a colon range) stops the walk, and arguments read whole never
  // do, so the walk's result is the answer.
  return walk(
      tree, start, [&](Place place) { return tree.node(place.node).reference().end.has_value(); },
      [](const FunctionSpec&, std::uint32_t) { return false; });
}

std::optional<std::string> computedRangeReadWhole(const FormulaTree& tree) {
  for (const FormulaNode& node : tree.nodes()) {
    if (node.kind != FormulaNode::Kind::call) continue;
    const FunctionSpec* spec = FunctionLibrary::spec(node.string());
    if (!spec || !spec->readsArrays) continue;
    std::optional<std::string> reason;
    auto whole = [&](const FunctionSpec& reader, std::uint32_t argument) {
      // A plain range, or an argument without a colon range at an element place, can still be read
      // whole.
      if (isPlainReference(tree, argument) || !readsRangeByElement(tree, argument)) return false;
      reason = std::string(reader.name) + " inside " + node.string() +
               " is given a range computed element by element (such as A1:A9*2), which is not supported yet";
      return true;
    };
    bool found = false;
    tree.forEachArgument(node, [&](std::uint32_t argument) {
      // Once one argument stops its walk, the remaining arguments are skipped.
      if (!found)
        found = walk(
            tree, argument, [](Place) { return false; }, whole);
    });
    if (reason) return reason;
  }
  return std::nullopt;
}

}  // namespace tavlo::ElementPlaces
