#pragma once
// JSONText: edits JSON files that belong to other programs while changing only
// the bytes an edit needs. The parser records where every value and member lies
// in the bytes as read; the layout (line ending, indent unit, colon spacing) is
// detected from the text, so inserted values look as if the file's author had
// written them; key order, spacing, escapes, number spellings and every member
// the edit does not touch stay byte for byte.
//
// It checks structure only (brackets, commas, colons, quoted keys, nesting) and
// takes any bare token as a scalar: callers validate the file with JSONValue
// first. Every edit returns a complete new file image; parse it again to edit
// further. Values and members passed to an edit must come from the same text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlo {

struct JSONTextMember;

// One value as it lies in the bytes: [start, end) covers a string's quotes, an
// object's or array's brackets, or a bare token.
struct JSONTextValue {
  enum class Kind { object, array, string, scalar };

  std::size_t start = 0;
  std::size_t end = 0;
  Kind kind = Kind::scalar;
  std::vector<JSONTextMember> members;  // object: in text order, duplicates kept
  std::vector<JSONTextValue> elements;  // array: in text order
  std::string text;                     // string: the decoded text

  bool isObject() const noexcept { return kind == Kind::object; }
  bool isArray() const noexcept { return kind == Kind::array; }
  bool isString() const noexcept { return kind == Kind::string; }

  // The index of the last member whose key is canonically equal to `key` (so of
  // duplicate keys the last one counts); nothing when there is none or this is
  // not an object.
  std::optional<std::size_t> memberIndex(std::string_view key) const;
  const JSONTextMember* member(std::string_view key) const;
};

struct JSONTextMember {
  std::string key;         // decoded
  std::size_t start = 0;   // the key's opening quote
  std::size_t keyEnd = 0;  // one past the key's closing quote
  JSONTextValue value;
};

// How the file writes line breaks, one indentation level and the text between a
// key and its value.
struct JSONLayout {
  std::string newline = "\n";
  std::string indentUnit = "  ";
  std::string colon = ": ";

  // Line feeds, two spaces, a colon followed by a space.
  static JSONLayout standard() { return {}; }
  static JSONLayout detect(std::string_view bytes, const JSONTextValue& root);
};

// A value to be inserted: the editors only ever insert strings, arrays and objects.
struct JSONNewValue {
  enum class Kind { string, array, object };
  using Member = std::pair<std::string, JSONNewValue>;

  Kind kind = Kind::string;
  std::string string;
  std::vector<JSONNewValue> elements;
  std::vector<Member> members;  // in the given order

  static JSONNewValue makeString(std::string text);
  static JSONNewValue makeArray(std::vector<JSONNewValue> elements);
  static JSONNewValue makeObject(std::vector<Member> members);

  // With an indent: multi-line, the closing bracket lined up with `indent`.
  // Without: on one line.
  std::string text(const std::optional<std::string>& indent, const JSONLayout& layout) const;
};

class JSONText {
 public:
  // Values deeper than this (the root is at depth 0) make the parse fail.
  static constexpr int maxDepth = 512;

  // Nothing when the bytes are not structurally one JSON value (a UTF-8 byte-order
  // mark in front is allowed and kept in `bytes`).
  static std::optional<JSONText> parse(std::string bytes);

  const std::string& bytes() const noexcept { return bytes_; }
  const JSONTextValue& root() const noexcept { return root_; }
  const JSONLayout& layout() const noexcept { return layout_; }

  // The JSON string literal of a text: backslash, double quote and control
  // characters escaped (controls as \u00xx), everything else as it is. Invalid
  // UTF-8 is repaired with U+FFFD so the result is always valid JSON.
  static std::string quoted(std::string_view text);

  // --- Edits: each returns the whole new text ---------------------------------------

  // `key`: `value` as the last member of `object`; `holder` is the member whose
  // value `object` is (null for the root).
  std::string addingMember(std::string_view key, const JSONNewValue& value, const JSONTextValue& object,
                           const JSONTextMember* holder) const;
  std::string appending(const JSONNewValue& element, const JSONTextValue& array,
                        const JSONTextMember* holder) const;
  std::string replacing(const JSONTextValue& value, const JSONNewValue& replacement,
                        const JSONTextMember* holder) const;
  std::string removingElement(std::size_t index, const JSONTextValue& array) const;
  std::string removingMember(std::size_t index, const JSONTextValue& object) const;

  // --- Supporting operations ----------------------------------------------------------

  // The longest run of whitespace bytes that ends exactly at `offset`.
  std::string_view whitespace(std::size_t offset) const;
  // The spaces and tabs that open the line holding `offset`, up to `offset`.
  std::string_view lineIndent(std::size_t offset) const;

  struct Separator {
    std::string text;
    std::optional<std::string> indent;  // nothing: write the new item on one line
  };
  // What to write between a container's last item (starting at `itemStart`) and
  // a new item after it, and the indent for the new item's own text.
  Separator separator(std::size_t itemStart, bool onlyItem) const;

 private:
  JSONText(std::string bytes, JSONTextValue root, JSONLayout layout)
      : bytes_(std::move(bytes)), root_(std::move(root)), layout_(std::move(layout)) {}

  std::string splicing(std::size_t from, std::size_t to, std::string_view insert) const;

  std::string bytes_;
  JSONTextValue root_;
  JSONLayout layout_;
};

}  // namespace tavlo
