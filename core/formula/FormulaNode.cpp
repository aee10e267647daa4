/*
 * Turns a token list into a FormulaTree and inspects finished trees. A table of operator spellings
 * and precedence levels, indexed by BinaryOperator, serves both parsing and rendering.
 * FormulaParser climbs precedence over the tokens, appending each node only after its children so
 * child indices always precede their parent's, and moves literal payloads out of the tokens.
 * describe and operator== walk a tree with explicit stacks rather than recursion, so a long
 * left-nested chain cannot exhaust the stack.
 */
#include "core/formula/FormulaNode.h"

#include <array>

#include "platform/Text.h"

namespace tavlo {

namespace {

// One operator's spelling in formulas and its binding level (higher binds tighter).
struct OperatorInfo {
  std::string_view raw;
  int level;
};
// Indexed by the BinaryOperator value, so the order here must match the enum declaration; for
// example index 10 is "<=", lessOrEqual, at level 1.
constexpr std::array<OperatorInfo, 12> operators = {{{"+", 3},
                                                     {"-", 3},
                                                     {"*", 4},
                                                     {"/", 4},
                                                     {"^", 5},
                                                     {"&", 2},
                                                     {"=", 1},
                                                     {"<>", 1},
                                                     {"<", 1},
                                                     {">", 1},
                                                     {"<=", 1},
                                                     {">=", 1}}};

}  // namespace

std::string_view rawValue(BinaryOperator op) {
  return operators[static_cast<std::size_t>(op)].raw;
}

// Linear scan of the table. "%" and any unlisted spelling give nullopt, which expression() treats
// as the end of an operator chain.
std::optional<BinaryOperator> binaryOperator(std::string_view raw) {
  for (std::size_t i = 0; i < operators.size(); ++i) {
    if (operators[i].raw == raw) return static_cast<BinaryOperator>(i);
  }
  return std::nullopt;
}

int precedence(BinaryOperator op) {
  return operators[static_cast<std::size_t>(op)].level;
}

// ASCII text is folded a-z only, and other text goes through Text::uppercased. Prefixes are
// stripped in one pass per prefix: "_xlfn.concat" becomes "CONCAT", but "_XLWS._XLFN.X" becomes
// "_XLFN.X" because the "_XLFN." pass has already run.
std::string canonicalFunctionName(std::string_view name) {
  std::string upper;
  if (Text::isASCII(name)) {
    upper.assign(name);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  } else {
    upper = Text::uppercased(name);
  }
  for (std::string_view prefix : {"_XLFN.", "_XLWS.", "_XLL."}) {
    while (upper.starts_with(prefix)) upper.erase(0, prefix.size());
  }
  return upper;
}

// Precedence climbing over the token list. Every recursive step carries the
// nesting depth so that no input can exhaust the stack.
class FormulaParser {
 public:
  using Result = Expected<std::uint32_t, FormulaSyntaxError>;

  // Reserves node capacity from the token count so most parses need only one allocation. The
  // tokens are taken by non-const reference because their payloads are moved into nodes.
  FormulaParser(std::vector<FormulaToken>& tokens, std::string_view text) : tokens_(tokens), text_(text) {
    tree_.nodes_.reserve(tokens_.size() + 1);
  }

  // The minimum level 1 admits every binary operator. A token left over, such as the ")" in "1)",
  // is reported as unexpected. The tree is moved out, so each parser runs once.
  Expected<FormulaTree, FormulaSyntaxError> run() {
    if (tokens_.empty()) return Unexpected{FormulaSyntaxError::unexpectedEnd()};
    auto root = expression(1, 1);
    if (!root) return Unexpected{std::move(root).error()};
    if (at_ < tokens_.size()) return Unexpected{unexpected(tokens_[at_])};
    tree_.root_ = *root;
    return std::move(tree_);
  }

 private:
  std::vector<FormulaToken>& tokens_;
  std::string_view text_;  // the tokens' text
  // Index of the next unread token.
  std::size_t at_ = 0;
  FormulaTree tree_;

  // A token where it cannot stand, quoted as it is written.
  FormulaSyntaxError unexpected(const FormulaToken& token) const {
    // The token's byte range is cut from the source text, so the error shows it as the user wrote
    // it.
    return FormulaSyntaxError::unexpectedToken(
        std::string(text_.substr(token.range.begin, token.range.end - token.range.begin)));
  }

  static FormulaSyntaxError tooDeep() {
    return FormulaSyntaxError::unsupported("a formula nested more than " +
                                           std::to_string(FormulaTree::maxDepth) + " levels deep");
  }

  const FormulaToken* peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }

  // A node's index is its position in the array. Children are added before their parent, so a
  // parent always has a higher index than its children.
  std::uint32_t add(FormulaNode node) {
    tree_.nodes_.push_back(std::move(node));
    return static_cast<std::uint32_t>(tree_.nodes_.size() - 1);
  }
  std::uint32_t wrap(FormulaNode::Kind kind, std::uint32_t operand) {
    FormulaNode node;
    node.kind = kind;
    node.first = operand;
    return add(std::move(node));
  }

  // Precedence climbing. The right operand is parsed with the operator's level plus one, so
  // operators of equal level fold to the left. For 1-2-3, the first "-" gives subtract(1,2),
  // because the inner call stops at the second "-" (3 < 4), and the loop then builds
  // subtract(subtract(1,2),3). "^" folds to the left the same way. Depth grows only on right
  // operands, so a long chain stays shallow.
  Result expression(int minimum, int depth) {
    if (depth > FormulaTree::maxDepth) return Unexpected{tooDeep()};
    auto left = unary(depth);
    if (!left) return left;
    while (const FormulaToken* token = peek()) {
      if (token->kind != FormulaToken::Kind::op) break;
      auto op = binaryOperator(token->string());
      if (!op || precedence(*op) < minimum) break;
      ++at_;
      auto right = expression(precedence(*op) + 1, depth + 1);
      if (!right) return right;
      FormulaNode node;
      node.kind = FormulaNode::Kind::binary;
      node.op = *op;
      node.first = *left;
      node.second = *right;
      left = add(std::move(node));
    }
    return left;
  }

  // Parses prefix signs, one primary, any colon ranges, then "%", and wraps the signs last. Signs
  // therefore bind tighter than every binary operator: -2^2 parses as power(negate(2),2). Each
  // sign, colon and percent counts one nesting level, checked as it is read.
  Result unary(int depth) {
    // Signs nest without recursion: count them, then wrap the operand.
    std::vector<FormulaNode::Kind> signs;
    while (const FormulaToken* token = peek()) {
      if (token->kind != FormulaToken::Kind::op) break;
      if (token->string() == "-") {
        signs.push_back(FormulaNode::Kind::negate);
      } else if (token->string() == "+") {
        signs.push_back(FormulaNode::Kind::unaryPlus);
      } else {
        break;
      }
      ++at_;
      if (depth + static_cast<int>(signs.size()) > FormulaTree::maxDepth) return Unexpected{tooDeep()};
    }
    int level = depth + static_cast<int>(signs.size());
    auto operand = primary(level);
    if (!operand) return operand;
    std::uint32_t result = *operand;
    // A colon between primaries that the tokenizer did not fold into one reference, as in
    // A1:INDEX(...), builds a left-nested dynamicRange.
    while (const FormulaToken* token = peek()) {
      if (token->kind != FormulaToken::Kind::colon) break;
      ++at_;
      auto right = primary(level);
      if (!right) return right;
      if (++level > FormulaTree::maxDepth) return Unexpected{tooDeep()};
      FormulaNode node;
      node.kind = FormulaNode::Kind::dynamicRange;
      node.first = result;
      node.second = *right;
      result = add(std::move(node));
    }
    while (const FormulaToken* token = peek()) {
      if (token->kind != FormulaToken::Kind::op || token->string() != "%") break;
      ++at_;
      if (++level > FormulaTree::maxDepth) return Unexpected{tooDeep()};
      result = wrap(FormulaNode::Kind::percent, result);
    }
    // Wrapping from the last sign read makes the first written sign the outermost: "-+1" gives
    // negate(plus(1)).
    for (auto sign = signs.rbegin(); sign != signs.rend(); ++sign) result = wrap(*sign, result);
    return result;
  }

  // The literal's payload is moved out of its token, leaving that token empty. Closing
  // parentheses, commas, non-sign operators and other misplaced tokens are refused as unexpected.
  Result primary(int depth) {
    using Kind = FormulaToken::Kind;
    if (depth > FormulaTree::maxDepth) return Unexpected{tooDeep()};
    if (at_ >= tokens_.size()) return Unexpected{FormulaSyntaxError::unexpectedEnd()};
    FormulaToken& token = tokens_[at_];
    FormulaNode node;
    switch (token.kind) {
      case Kind::number:
        node.kind = FormulaNode::Kind::number;
        break;
      case Kind::text:
        node.kind = FormulaNode::Kind::text;
        break;
      case Kind::boolean:
        node.kind = FormulaNode::Kind::boolean;
        break;
      case Kind::error:
        node.kind = FormulaNode::Kind::error;
        break;
      case Kind::reference:
        node.kind = FormulaNode::Kind::reference;
        break;
      case Kind::name:
        node.kind = FormulaNode::Kind::name;
        break;
      case Kind::function:
        ++at_;
        // A function token already includes its "(", so call() begins at the first argument. The
        // canonical name makes "sum(" and "_xlfn.SUM(" give equal call nodes.
        return call(canonicalFunctionName(token.string()), depth);
      case Kind::openParen: {
        ++at_;
        // A parenthesised expression adds no node of its own; it returns the inner node.
        auto inner = expression(1, depth + 1);
        if (!inner) return inner;
        const FormulaToken* close = peek();
        // A missing ")" is reported as unexpectedEnd even when another token stands there, as in
        // "(1 2".
        if (!close || close->kind != Kind::closeParen) return Unexpected{FormulaSyntaxError::unexpectedEnd()};
        ++at_;
        return inner;
      }
      case Kind::openBrace:
        return Unexpected{FormulaSyntaxError::unsupported("an array constant")};
      default:
        return Unexpected{unexpected(token)};
    }
    node.payload = std::move(token.payload);
    ++at_;
    return add(std::move(node));
  }

  // Arguments are linked through their `next` fields, and the count is stored in `second`. An
  // empty slot becomes a default node of kind missing: "IF(A1,,2)" has three arguments, the middle
  // one missing, "F(1,)" has two, and "F()" has none, with `first` left as none.
  Result call(std::string name, int depth) {
    using Kind = FormulaToken::Kind;
    std::uint32_t first = FormulaNode::none;
    std::uint32_t last = FormulaNode::none;
    std::uint32_t count = 0;
    const FormulaToken* token = peek();
    if (token && token->kind == Kind::closeParen) {
      ++at_;
    } else {
      while (true) {
        token = peek();
        std::uint32_t argument;
        if (token && (token->kind == Kind::comma || token->kind == Kind::closeParen)) {
          argument = add(FormulaNode{});  // missing
        } else {
          auto parsed = expression(1, depth + 1);
          if (!parsed) return parsed;
          argument = *parsed;
        }
        if (last == FormulaNode::none) {
          first = argument;
        } else {
          // Links the previous argument to this one, so the list keeps the written order.
          tree_.nodes_[last].next = argument;
        }
        last = argument;
        ++count;
        token = peek();
        // Tokens ran out inside the argument list.
        if (!token) return Unexpected{FormulaSyntaxError::unexpectedEnd()};
        if (token->kind == Kind::closeParen) {
          ++at_;
          break;
        }
        if (token->kind != Kind::comma) return Unexpected{unexpected(*token)};
        ++at_;
      }
    }
    FormulaNode node;
    node.kind = FormulaNode::Kind::call;
    node.first = first;
    node.second = count;
    node.payload = std::move(name);
    return add(std::move(node));
  }
};

// The thread-local buffer is cleared by tokenize before reuse. After parsing it still holds tokens
// whose payloads were moved into the tree, until the next call clears it.
Expected<FormulaTree, FormulaSyntaxError> FormulaTree::parse(std::string_view text) {
  // Recalculation parses every distinct formula text of a workbook; reusing
  // one token buffer per thread saves an allocation per formula.
  thread_local std::vector<FormulaToken> tokens;
  if (auto failure = FormulaToken::tokenize(text, tokens)) return Unexpected{std::move(*failure)};
  return FormulaParser(tokens, text).run();
}

// Parses tokens the caller has already read, moving their payloads into the tree as the other
// overload does.
Expected<FormulaTree, FormulaSyntaxError> FormulaTree::parse(std::vector<FormulaToken>& tokens,
                                                             std::string_view text) {
  return FormulaParser(tokens, text).run();
}

namespace {

// Writes one node's description with an explicit work list, so a long chain
// like 1+1+...+1 cannot exhaust the stack.
void describe(const FormulaTree& tree, std::string& out) {
  // One pending piece of output: a node to render or, when `literal` is set, fixed text such as
  // ")" or ",".
  struct Item {
    std::uint32_t node;
    const char* literal;  // when set, text to append instead of a node
  };
  // A stack, so items are pushed last-to-first. Pushing ")", second, ",", first pops as first ","
  // second ")", which yields for example add(1,divide(6,3)).
  std::vector<Item> work{{tree.rootIndex(), nullptr}};
  while (!work.empty()) {
    Item item = work.back();
    work.pop_back();
    if (item.literal) {
      out += item.literal;
      continue;
    }
    const FormulaNode& node = tree.node(item.node);
    // Appends the items in the order given, which is why every list below is written in reverse.
    auto push = [&](std::initializer_list<Item> items) {
      work.insert(work.end(), items.begin(), items.end());
    };
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
      case Kind::number:
        out += node.number().toString();
        break;
      case Kind::text:
        out += "\"" + node.string() + "\"";
        break;
      case Kind::boolean:
        out += node.boolean() ? "TRUE" : "FALSE";
        break;
      case Kind::error:
        out += node.error().code();
        break;
      case Kind::reference: {
        const ReferenceToken& reference = node.reference();
        out += "ref ";
        if (reference.sheet) out += *reference.sheet + "!";
        out += reference.bounds().a1();
        break;
      }
      case Kind::name:
        out += "name " + node.string();
        break;
      case Kind::missing:
        out += "missing";
        break;
      case Kind::negate:
        out += "negate(";
        push({{0, ")"}, {node.first, nullptr}});
        break;
      case Kind::unaryPlus:
        out += "plus(";
        push({{0, ")"}, {node.first, nullptr}});
        break;
      case Kind::percent:
        out += "percent(";
        push({{0, ")"}, {node.first, nullptr}});
        break;
      case Kind::dynamicRange:
        out += "range(";
        push({{0, ")"}, {node.second, nullptr}, {0, ","}, {node.first, nullptr}});
        break;
      case Kind::binary: {
        static constexpr const char* names[] = {"add",   "subtract", "multiply",    "divide",
                                                "power", "concat",   "equal",       "notEqual",
                                                "less",  "greater",  "lessOrEqual", "greaterOrEqual"};
        // Indexed by the BinaryOperator value, in enum order.
        out += names[static_cast<int>(node.op)];
        out += "(";
        push({{0, ")"}, {node.second, nullptr}, {0, ","}, {node.first, nullptr}});
        break;
      }
      case Kind::call: {
        out += node.string() + "(";
        std::vector<Item> items;
        // Arguments and separators are gathered in order, then pushed reversed above the closing
        // ")" so they pop in the written order.
        tree.forEachArgument(node, [&](std::uint32_t argument) {
          if (!items.empty()) items.push_back({0, ","});
          items.push_back({argument, nullptr});
        });
        work.push_back({0, ")"});
        work.insert(work.end(), items.rbegin(), items.rend());
        break;
      }
    }
  }
}

}  // namespace

std::string FormulaTree::debugDescription() const {
  std::string out;
  describe(*this, out);
  return out;
}

// Walks both trees in parallel as pairs of indices, so differences in array layout do not matter.
// Payloads are compared for every kind: two missing nodes (both holding monostate) are equal, and
// call names are compared as payloads.
bool operator==(const FormulaTree& a, const FormulaTree& b) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> work{{a.root_, b.root_}};
  while (!work.empty()) {
    auto [i, j] = work.back();
    work.pop_back();
    const FormulaNode& x = a.nodes_[i];
    const FormulaNode& y = b.nodes_[j];
    if (x.kind != y.kind || x.payload != y.payload) return false;
    switch (x.kind) {
      case FormulaNode::Kind::binary:
        if (x.op != y.op) return false;
        // After the operators match, a binary node compares its two children just as a
        // dynamicRange does.
        [[fallthrough]];
      case FormulaNode::Kind::dynamicRange:
        work.emplace_back(x.first, y.first);
        work.emplace_back(x.second, y.second);
        break;
      case FormulaNode::Kind::negate:
      case FormulaNode::Kind::unaryPlus:
      case FormulaNode::Kind::percent:
        work.emplace_back(x.first, y.first);
        break;
      case FormulaNode::Kind::call: {
        // The argument counts are compared first so the loop below, which stops on a's list, walks
        // b's list exactly in step.
        if (x.second != y.second) return false;
        for (std::uint32_t p = x.first, q = y.first; p != FormulaNode::none;
             p = a.nodes_[p].next, q = b.nodes_[q].next) {
          work.emplace_back(p, q);
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace tavlo
