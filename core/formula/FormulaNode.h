#pragma once
// The parsed form of one formula: a tree of FormulaNode kept in one flat
// array (children are indices), so that a tree costs one allocation, copies
// cheaply and is destroyed without recursion however deep it is. Nodes are
// appended as they are completed, so the references of a formula appear in
// the array in the order they are written.
//
// Grammar, weakest first: comparisons (= <> < > <= >=), "&", "+ -", "* /",
// "^", all left-associative; then prefix signs, the postfix range colon
// between primaries, postfix "%", and primaries (literals, references,
// names, calls, parentheses). Nesting deeper than `FormulaTree::maxDepth`
// is refused as unreadable, which bounds every recursion over a tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/formula/Expected.h"
#include "core/formula/FormulaToken.h"

namespace tavlo {

enum class BinaryOperator : std::uint8_t {
  add,
  subtract,
  multiply,
  divide,
  power,
  concat,
  equal,
  notEqual,
  less,
  greater,
  lessOrEqual,
  greaterOrEqual,
};

// "+", "-", ... as written in formulas.
std::string_view rawValue(BinaryOperator op);
std::optional<BinaryOperator> binaryOperator(std::string_view raw);
// Binding strength: 1 comparisons, 2 "&", 3 "+ -", 4 "* /", 5 "^".
int precedence(BinaryOperator op);

struct FormulaNode {
  enum class Kind : std::uint8_t {
    number,
    text,
    boolean,
    error,
    reference,
    negate,
    unaryPlus,
    percent,
    binary,
    call,
    name,
    dynamicRange,
    missing,
  };
  static constexpr std::uint32_t none = UINT32_MAX;

  Kind kind = Kind::missing;
  BinaryOperator op = BinaryOperator::add;  // binary
  std::uint32_t first = none;               // operand, left side, or first argument
  std::uint32_t second = none;              // right side; for a call the argument count
  std::uint32_t next = none;                // the following argument of the enclosing call
  // Decimal (number); std::string (text, name, call's canonical name);
  // bool; CellError; ReferenceToken.
  std::variant<std::monostate, Decimal, std::string, bool, CellError, ReferenceToken> payload;

  const Decimal& number() const { return std::get<Decimal>(payload); }
  const std::string& string() const { return std::get<std::string>(payload); }
  bool boolean() const { return std::get<bool>(payload); }
  const CellError& error() const { return std::get<CellError>(payload); }
  const ReferenceToken& reference() const { return std::get<ReferenceToken>(payload); }
  std::uint32_t argumentCount() const { return kind == Kind::call ? second : 0; }
};

class FormulaTree {
 public:
  // Deepest nesting accepted (signs, calls, parentheses and right operands
  // each count one level; a chain like 1+2+3+... does not deepen).
  static constexpr int maxDepth = 1024;

  // Tokenizes and parses a formula text without its leading "=". An empty
  // text is unexpectedEnd; tokens left after one expression are refused.
  static Expected<FormulaTree, FormulaSyntaxError> parse(std::string_view text);
  // Parses tokens already read from `text` (their payloads are moved into the tree).
  static Expected<FormulaTree, FormulaSyntaxError> parse(std::vector<FormulaToken>& tokens,
                                                         std::string_view text);

  const FormulaNode& root() const { return nodes_[root_]; }
  std::uint32_t rootIndex() const { return root_; }
  const FormulaNode& node(std::uint32_t index) const { return nodes_[index]; }
  const std::vector<FormulaNode>& nodes() const { return nodes_; }

  // A call's arguments in order, as node indices.
  template <class F>
  void forEachArgument(const FormulaNode& call, F&& visit) const {
    for (std::uint32_t i = call.first; i != FormulaNode::none; i = nodes_[i].next) visit(i);
  }

  // A chain of binary operators (A1+A2+A3+...), nested to the left without
  // limit, folded along its left spine without recursing into it: `leaf`
  // gives the leftmost operand's result, then `step(op, result, right)` the
  // result of each operator, innermost first, with `right` its second
  // operand's node. Any other node is its own leaf.
  template <class Leaf, class Step>
  auto foldChain(std::uint32_t index, Leaf&& leaf, Step&& step) const {
    std::vector<std::uint32_t> spine;
    while (nodes_[index].kind == FormulaNode::Kind::binary) {
      spine.push_back(index);
      index = nodes_[index].first;
    }
    auto result = leaf(index);
    for (auto node = spine.rbegin(); node != spine.rend(); ++node)
      result = step(nodes_[*node].op, std::move(result), nodes_[*node].second);
    return result;
  }

  // The operands of a sign, percent or binary operator, right to left, so
  // that a walk pushing them on its stack takes the left one first; false
  // (and nothing visited) for any other node.
  template <class F>
  static bool operandsRightToLeft(const FormulaNode& node, F&& visit) {
    switch (node.kind) {
      case FormulaNode::Kind::negate:
      case FormulaNode::Kind::unaryPlus:
      case FormulaNode::Kind::percent:
        visit(node.first);
        return true;
      case FormulaNode::Kind::binary:
        visit(node.second);
        visit(node.first);
        return true;
      default:
        return false;
    }
  }

  // A compact rendering for tests and diagnostics: add(1,divide(6,3)),
  // call SUM(ref A1:B2), name Foo, missing, ...
  std::string debugDescription() const;

  // Structural equality (same shapes and payloads), independent of how the
  // nodes happen to be laid out in the array.
  friend bool operator==(const FormulaTree& a, const FormulaTree& b);

 private:
  friend class FormulaParser;
  std::vector<FormulaNode> nodes_;
  std::uint32_t root_ = 0;
};

// Canonical function name: upper case, "_XLFN.", "_XLWS." and "_XLL." removed
// (each repeatedly, in that order).
std::string canonicalFunctionName(std::string_view name);

}  // namespace tavlo
