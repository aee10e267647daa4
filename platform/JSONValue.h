#pragma once
// JSONValue: the one JSON tree of the project (MCP messages, tool arguments and
// results, bridge messages, recovery records, clipboard payloads). A plain value:
// arrays and objects are immutable shared nodes, so copies are cheap and changing
// a copy (by building a new node) never touches the original.
//
// Writing is compact on one line with object members sorted by key and slashes
// left plain, so one encoded value is one line of a line protocol. Parsing is
// strict RFC 8259 UTF-8 with a nesting limit, so no input can exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavlo {

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  // Keys are held in canonical (NFC) form, so canonically equal keys are one key;
  // the map orders them by their UTF-8 bytes, which is the order they are written in.
  using Object = std::map<std::string, JSONValue, std::less<>>;
  using Member = std::pair<std::string, JSONValue>;

  enum class Kind { null, boolean, number, string, array, object };

  // Deeper arrays and objects are refused by the parser and the writer alike.
  static constexpr int maxDepth = 512;

  // Thrown by encodedData() when the value holds NaN, an infinity or nests too deep.
  struct EncodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // Thrown by decode() on text that is not exactly one JSON value; `offset` is the
  // byte at which reading stopped.
  struct DecodingError : std::runtime_error {
    DecodingError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset(offset) {}
    std::size_t offset;
  };

  enum class Layout { compact, indented };
  struct DecodeOptions {
    bool skipByteOrderMark = false;  // ignore a leading UTF-8 BOM (EF BB BF)
    // Read a \u escape of a surrogate that has no partner as U+FFFD instead of
    // refusing the text: JavaScript strings cut inside an emoji carry one.
    bool replaceLoneSurrogates = false;
    // Keep such a surrogate as its own three bytes (ED A0..BF xx) instead, for a
    // text that must go back exactly as it came (a request's id): the writer
    // writes those bytes as the \u escape again. Wins over replaceLoneSurrogates.
    bool keepLoneSurrogates = false;
  };

  // --- Construction --------------------------------------------------------------

  JSONValue() noexcept = default;  // null
  JSONValue(std::nullptr_t) noexcept {}
  JSONValue(bool value) noexcept : storage_(value) {}
  JSONValue(double value) noexcept : storage_(value) {}
  JSONValue(float value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(int value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(long value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(long long value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(unsigned value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(unsigned long value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(unsigned long long value) noexcept : storage_(static_cast<double>(value)) {}
  JSONValue(std::string value) : storage_(std::make_shared<const std::string>(std::move(value))) {}
  JSONValue(std::string_view value) : JSONValue(std::string(value)) {}
  JSONValue(const char* value) : JSONValue(std::string(value)) {}
  JSONValue(Array elements);
  JSONValue(Object members);

  // An array of the values in order.
  static JSONValue array(std::initializer_list<JSONValue> elements);
  // An object from (key, value) pairs taken in order; a repeated key keeps its last value.
  static JSONValue object(std::initializer_list<Member> members);
  static JSONValue object(std::vector<Member> members);

  // --- Read access: no accessor converts between kinds -------------------------

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }

  // The member under `key` (canonically equal keys match); null pointer when this
  // is not an object or has no such member.
  const JSONValue* operator[](std::string_view key) const;

  std::optional<std::string_view> stringValue() const noexcept;
  std::optional<double> doubleValue() const noexcept;
  // An integral number of magnitude below 2^53 as an integer (-0 gives 0).
  std::optional<std::int64_t> intValue() const noexcept;
  std::optional<bool> boolValue() const noexcept;
  const Array* arrayValue() const noexcept;
  const Object* objectValue() const noexcept;

  // --- Text ------------------------------------------------------------------------

  // UTF-8 JSON text; compact has no whitespace at all. Throws EncodingError.
  std::string encodedData(Layout layout = Layout::compact) const;
  // The compact text, or "null" when it cannot be written. Never throws.
  std::string encodedString() const noexcept;
  // Exactly one JSON value (any kind at the top level), optional surrounding
  // whitespace. Throws DecodingError.
  static JSONValue decode(std::string_view bytes);
  static JSONValue decode(std::string_view bytes, DecodeOptions options);

  // --- Comparison --------------------------------------------------------------------

  // Same kind and equal payload: IEEE equality for numbers (0 == -0, NaN unequal to
  // itself), canonical equivalence for strings, member order never matters.
  friend bool operator==(const JSONValue& a, const JSONValue& b);
  std::size_t hashValue() const;

 private:
  // Strings are shared like arrays and objects: a long text passed between
  // layers is never copied.
  using Storage = std::variant<std::monostate, bool, double, std::shared_ptr<const std::string>,
                               std::shared_ptr<const Array>, std::shared_ptr<const Object>>;
  Storage storage_;
};

// Adds (or replaces) a member under a key, using the same canonical keys as JSONValue.
void insertMember(JSONValue::Object& object, std::string key, JSONValue value);

}  // namespace tavlo

template <>
struct std::hash<tavlo::JSONValue> {
  std::size_t operator()(const tavlo::JSONValue& value) const { return value.hashValue(); }
};
