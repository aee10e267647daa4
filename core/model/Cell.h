#pragma once
// What one cell holds: its value (CellValue), the spreadsheet error values
// (CellError), a formula with its last known result and recalculation state
// (CellFormula, FormulaStatus), and the cell itself (Cell). Plain values that
// are copied freely; texts are shared between copies, never duplicated.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/model/CellAddress.h"
#include "core/model/KeptMarkup.h"
#include "platform/Decimal.h"
#include "platform/Hash.h"
#include "platform/Ref.h"

namespace tavlo {

// Immutable text shared by all copies. Equality is canonical equivalence and
// the hash is that of the NFC form; whether the text is already in NFC is
// decided once, so comparing two such texts is a plain byte comparison.
class SharedText {
 public:
  SharedText() noexcept = default;
  explicit SharedText(std::string text);
  explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
  explicit SharedText(const char* text) : SharedText(std::string(text)) {}

  const std::string& str() const noexcept { return payload_ ? payload_->text : emptyString(); }
  std::string_view view() const noexcept { return str(); }
  bool empty() const noexcept { return !payload_; }

  friend bool operator==(const SharedText& a, const SharedText& b);
  std::size_t hash() const;

 private:
  struct Payload {
    std::string text;
    bool isNFC;
  };
  static const std::string& emptyString() noexcept;

  Ref<const Payload> payload_;  // none for the empty text
};

// A spreadsheet error value. Cheap to copy (a case and, for `other` only, a
// shared text), so evaluation can return it on hot paths; it can also be
// thrown directly where a function gives up.
class CellError {
 public:
  // In declaration order, which is also the order hashing feeds them in.
  enum class Kind : std::uint8_t { null, div0, value, ref, name, num, na, circular, other };

  // A recognised case; Kind::other gives `other` with an empty text.
  CellError(Kind kind) noexcept : kind_(kind) {}  // NOLINT: implicit, a case is an error

  static CellError null() noexcept { return Kind::null; }
  static CellError div0() noexcept { return Kind::div0; }
  static CellError value() noexcept { return Kind::value; }
  static CellError ref() noexcept { return Kind::ref; }
  static CellError name() noexcept { return Kind::name; }
  static CellError num() noexcept { return Kind::num; }
  static CellError na() noexcept { return Kind::na; }
  static CellError circular() noexcept { return Kind::circular; }
  // Any error text not among the recognised codes, kept exactly as given.
  static CellError other(std::string text);

  // Builds an error from its text: the seven codes from "#NULL!" to "#N/A"
  // match whatever their letter case (full Unicode upper-casing); anything
  // else, "#CIRC!" included, is `other` holding the text unchanged.
  static CellError fromCode(std::string_view code);

  Kind kind() const noexcept { return kind_; }
  bool isOther() const noexcept { return kind_ == Kind::other; }
  // "#DIV/0!" and the like; an `other` error's own text.
  const std::string& code() const noexcept;
  const std::string& description() const noexcept { return code(); }

  friend bool operator==(const CellError& a, const CellError& b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::other || a.text_ == b.text_);
  }
  std::size_t hash() const;

 private:
  Kind kind_;
  SharedText text_;  // only for `other`
};

// What a cell holds: nothing, a number, a text, a truth value or an error.
class CellValue {
 public:
  // In declaration order, which is also the order hashing feeds them in.
  enum class Kind : std::uint8_t { empty, number, text, boolean, error };

  // The empty value.
  CellValue() noexcept {}

  CellValue(const CellValue& other) noexcept { constructFrom(other); }
  CellValue(CellValue&& other) noexcept { constructFrom(std::move(other)); }
  CellValue& operator=(const CellValue& other) noexcept { return assign(other); }
  CellValue& operator=(CellValue&& other) noexcept { return assign(std::move(other)); }
  ~CellValue() { destroy(); }

  static CellValue empty() noexcept { return {}; }
  static CellValue number(Decimal value) noexcept {
    CellValue v;
    v.construct(&Payload::number, value);
    return v;
  }
  static CellValue text(std::string text) { return CellValue::text(SharedText(std::move(text))); }
  static CellValue text(std::string_view text) { return CellValue::text(std::string(text)); }
  static CellValue text(const char* text) { return CellValue::text(std::string(text)); }
  // Shares the characters of an existing text (a shared-strings table, a copy).
  static CellValue text(SharedText text) noexcept {
    CellValue v;
    v.construct(&Payload::text, std::move(text));
    return v;
  }
  static CellValue boolean(bool value) noexcept {
    CellValue v;
    v.construct(&Payload::boolean, value);
    return v;
  }
  static CellValue error(CellError error) noexcept {
    CellValue v;
    v.construct(&Payload::error, std::move(error));
    return v;
  }

  Kind kind() const noexcept { return kind_; }
  // True only for the empty value; the empty text is not empty.
  bool isEmpty() const noexcept { return kind() == Kind::empty; }
  bool isNumber() const noexcept { return kind() == Kind::number; }
  bool isText() const noexcept { return kind() == Kind::text; }
  bool isBoolean() const noexcept { return kind() == Kind::boolean; }
  bool isError() const noexcept { return kind() == Kind::error; }

  // The number when the value is one (a numeric text is not).
  std::optional<Decimal> number() const noexcept {
    if (const Decimal* d = asNumber()) return *d;
    return std::nullopt;
  }

  // The payload of one case, or null for any other case.
  const Decimal* asNumber() const noexcept { return kind_ == Kind::number ? &payload_.number : nullptr; }
  const SharedText* asSharedText() const noexcept { return kind_ == Kind::text ? &payload_.text : nullptr; }
  const std::string* asText() const noexcept {
    const SharedText* text = asSharedText();
    return text ? &text->str() : nullptr;
  }
  const bool* asBoolean() const noexcept { return kind_ == Kind::boolean ? &payload_.boolean : nullptr; }
  const CellError* asError() const noexcept { return kind_ == Kind::error ? &payload_.error : nullptr; }

  // Numbers by numeric value (1.50 equals 1.5), texts by canonical
  // equivalence; values of different cases never equal (number 1, text "1").
  friend bool operator==(const CellValue& a, const CellValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::empty:
        return true;
      case Kind::number:
        return a.payload_.number == b.payload_.number;
      case Kind::text:
        return a.payload_.text == b.payload_.text;
      case Kind::boolean:
        return a.payload_.boolean == b.payload_.boolean;
      case Kind::error:
        return a.payload_.error == b.payload_.error;
    }
    return false;
  }
  std::size_t hash() const;

 private:
  // A tagged union rather than std::variant: the variant puts its index after
  // its 24-byte storage (32 bytes in all), while here the tag sits in the 6
  // bytes a number leaves free, so that the value takes 24 bytes and a Cell
  // can put its style index in the last 4 of them. No member is active in
  // the empty value.
  union Payload {
    Payload() noexcept {}
    ~Payload() {}
    Decimal number;
    SharedText text;
    bool boolean;
    CellError error;
  };
  static_assert(std::is_nothrow_copy_constructible_v<SharedText> &&
                std::is_nothrow_copy_constructible_v<CellError> &&
                std::is_nothrow_move_constructible_v<SharedText> &&
                std::is_nothrow_move_constructible_v<CellError>);

  // Makes `member` the active one, constructed from args; the value must hold
  // no payload (empty or just destroyed).
  template <class T, class... Args>
  void construct(T Payload::*member, Args&&... args) noexcept {
    std::construct_at(&(payload_.*member), std::forward<Args>(args)...);
    kind_ = kindOf(member);
  }
  static constexpr Kind kindOf(Decimal Payload::*) noexcept { return Kind::number; }
  static constexpr Kind kindOf(SharedText Payload::*) noexcept { return Kind::text; }
  static constexpr Kind kindOf(bool Payload::*) noexcept { return Kind::boolean; }
  static constexpr Kind kindOf(CellError Payload::*) noexcept { return Kind::error; }

  // Copies or moves the payload of `other` into this value, which holds none.
  template <class Other>
  void constructFrom(Other&& other) noexcept {
    switch (other.kind_) {
      case Kind::empty:
        break;
      case Kind::number:
        construct(&Payload::number, std::forward<Other>(other).payload_.number);
        break;
      case Kind::text:
        construct(&Payload::text, std::forward<Other>(other).payload_.text);
        break;
      case Kind::boolean:
        construct(&Payload::boolean, std::forward<Other>(other).payload_.boolean);
        break;
      case Kind::error:
        construct(&Payload::error, std::forward<Other>(other).payload_.error);
        break;
    }
  }

  template <class Other>
  CellValue& assign(Other&& other) noexcept {
    if (this == &other) return *this;
    if (kind_ == other.kind_) {
      switch (kind_) {
        case Kind::empty:
          break;
        case Kind::number:
          payload_.number = std::forward<Other>(other).payload_.number;
          break;
        case Kind::text:
          payload_.text = std::forward<Other>(other).payload_.text;
          break;
        case Kind::boolean:
          payload_.boolean = std::forward<Other>(other).payload_.boolean;
          break;
        case Kind::error:
          payload_.error = std::forward<Other>(other).payload_.error;
          break;
      }
    } else {
      destroy();
      constructFrom(std::forward<Other>(other));
    }
    return *this;
  }

  void destroy() noexcept {
    switch (kind_) {
      case Kind::text:
        std::destroy_at(&payload_.text);
        break;
      case Kind::error:
        std::destroy_at(&payload_.error);
        break;
      default:  // nothing to release
        break;
    }
    kind_ = Kind::empty;
  }

  // Potentially overlapping, so the tag goes into the payload's tail padding.
  [[no_unique_address]] Payload payload_;
  Kind kind_ = Kind::empty;
};
// A number leaves bytes 18..23; the tag takes byte 18, and Cell uses 20..23.
static_assert(sizeof(CellValue) == 24);

// Where a formula stands with recalculation.
class FormulaStatus {
 public:
  enum class Kind : std::uint8_t { pending, calculated, notRecalculated };

  // Pending: entered or changed and not recalculated since.
  FormulaStatus() noexcept = default;

  static FormulaStatus pending() noexcept { return {}; }
  static FormulaStatus calculated() noexcept { return FormulaStatus(Kind::calculated, {}); }
  // The last recalculation refused the formula, for this reason.
  static FormulaStatus notRecalculated(std::string reason) {
    return FormulaStatus(Kind::notRecalculated, std::move(reason));
  }

  Kind kind() const noexcept { return kind_; }
  bool isPending() const noexcept { return kind_ == Kind::pending; }
  bool isCalculated() const noexcept { return kind_ == Kind::calculated; }
  bool isNotRecalculated() const noexcept { return kind_ == Kind::notRecalculated; }
  // The reason of `notRecalculated`; empty otherwise.
  const std::string& reason() const noexcept { return reason_; }

  friend bool operator==(const FormulaStatus& a, const FormulaStatus& b);
  std::size_t hash() const;

 private:
  FormulaStatus(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_ = Kind::pending;
  std::string reason_;
};

// A formula as text with the result its file saved and its recalculation state.
//
// The cells of a filled-down group (a shared formula in a file) share one
// formula: `source` is the text written at `anchor`, and each cell's own text
// is that text moved by the cell's distance from the anchor, the way copying
// moves relative references (FormulaText::at in core/editing gives it). Such a
// formula's text therefore depends on where it stands: read it with the
// cell's address, and give a cell that moves a formula of its own first
// (FormulaText::detached).
struct CellFormula {
  CellFormula() = default;
  explicit CellFormula(std::string source, std::optional<CellValue> cachedValue = std::nullopt,
                       std::optional<CellRange> arrayRange = std::nullopt, FormulaStatus status = {})
      : source(std::move(source)),
        cachedValue(std::move(cachedValue)),
        arrayRange(arrayRange),
        status(std::move(status)) {}

  // The formula text without its leading "=" (for a group's formula, the
  // text at the anchor).
  std::string source;
  // The result stored with the formula in the file it was read from; none for
  // a formula entered here. Recalculation falls back on it, never changes it.
  // A group's cells keep theirs in the cell (`cachedInCell`); read it through
  // Cell::cachedValue.
  std::optional<CellValue> cachedValue;
  // For the master cell of an array formula, the range the array covers.
  std::optional<CellRange> arrayRange;
  FormulaStatus status;
  // For a group's formula, the cell `source` is written for; none when the
  // formula belongs to one cell alone.
  std::optional<CellAddress> anchor;
  // The result saved in the file is the cell's own value: set while the value
  // read with it stays, so a whole group's saved results cost nothing extra.
  bool cachedInCell = false;
  // What the file's cell and formula elements held beside the formula. It
  // stays while the formula is rewritten (a move of lines its references
  // name, a sheet renamed) or its result changes; a formula typed anew has
  // none.
  Ref<const KeptFormulaMarkup> kept;

  bool isShared() const noexcept { return anchor.has_value(); }
  // Whether there is a formula text to show or edit. A data table's cell has
  // none (its file names what it is computed from beside it): it reads, edits
  // and copies as the value it shows, never as a bare "=".
  bool hasText() const noexcept { return !source.empty(); }

  friend bool operator==(const CellFormula& a, const CellFormula& b);
  std::size_t hash() const;
};

// A cell: its value, optional formula and index into the workbook's cell
// formats (0 is the default format). The formula is shared between copies and
// replaced whole, so copying cells never copies formula text.
class Cell {
 public:
  Cell() noexcept = default;
  explicit Cell(CellValue value, std::optional<CellFormula> formula = std::nullopt, int styleIndex = 0);

  // For a formula cell, the value the last recalculation set. Potentially
  // overlapping, so the style index below goes into its tail padding.
  [[no_unique_address]] CellValue value;

  // The formula, or null when the cell has none.
  const CellFormula* formula() const noexcept { return formula_.get(); }
  bool hasFormula() const noexcept { return static_cast<bool>(formula_); }
  void setFormula(std::optional<CellFormula> formula);
  // Changes only the status, keeping the rest of the formula shared when the
  // status is already the same.
  void setFormulaStatus(FormulaStatus status);
  // The formula's storage itself, for cells that share one formula (a
  // filled-down group) and for variants of it made once per group.
  const Ref<const CellFormula>& sharedFormula() const noexcept { return formula_; }
  void setSharedFormula(Ref<const CellFormula> formula) noexcept { formula_ = std::move(formula); }
  // The result saved with the formula in its file: the formula's own, or the
  // cell's value when the formula says the value is still the one read.
  std::optional<CellValue> cachedValue() const;

  int styleIndex = 0;

  // Value empty, no formula and style index 0: carries nothing, never stored.
  bool isBlank() const noexcept { return value.isEmpty() && !formula_ && styleIndex == 0; }

  friend bool operator==(const Cell& a, const Cell& b);
  std::size_t hash() const;

 private:
  Ref<const CellFormula> formula_;
};
// Value and style in 24 bytes, formula pointer in 8: the size bench/model
// counts per stored cell.
static_assert(sizeof(Cell) == 32);

// For test failure messages.
void PrintTo(const CellError& error, std::ostream* out);
void PrintTo(const CellValue& value, std::ostream* out);
void PrintTo(const FormulaStatus& status, std::ostream* out);
void PrintTo(const CellFormula& formula, std::ostream* out);
void PrintTo(const Cell& cell, std::ostream* out);

}  // namespace tavlo

template <>
struct std::hash<tavlo::SharedText> {
  std::size_t operator()(const tavlo::SharedText& t) const { return t.hash(); }
};
template <>
struct std::hash<tavlo::CellError> {
  std::size_t operator()(const tavlo::CellError& e) const { return e.hash(); }
};
template <>
struct std::hash<tavlo::CellValue> {
  std::size_t operator()(const tavlo::CellValue& v) const { return v.hash(); }
};
template <>
struct std::hash<tavlo::FormulaStatus> {
  std::size_t operator()(const tavlo::FormulaStatus& s) const { return s.hash(); }
};
template <>
struct std::hash<tavlo::CellFormula> {
  std::size_t operator()(const tavlo::CellFormula& f) const { return f.hash(); }
};
template <>
struct std::hash<tavlo::Cell> {
  std::size_t operator()(const tavlo::Cell& c) const { return c.hash(); }
};
