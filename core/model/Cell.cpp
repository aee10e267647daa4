/*
 * Implements equality, hashing and test printing for the cell model. Texts compare by canonical
 * equivalence. SharedText records at construction whether its text is NFC, so that equality and
 * hashing can use plain bytes when both sides are. Errors map between kind and code through one
 * table. Cell holds its formula behind a shared reference to a const CellFormula and replaces it
 * only when the formula changes, so comparisons can often stop at the same object.
 */
#include "core/model/Cell.h"

#include <array>
#include <ostream>

#include "platform/Text.h"

namespace tavlo {
namespace {

// The codes of the recognised cases, indexed by Kind (other excluded).
const std::array<std::string, 8>& errorCodes() {
  // Indexed by the numeric value of Kind, so the order here must follow the enumerators' order.
  static const std::array<std::string, 8> codes{"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                "#NAME?", "#NUM!",   "#N/A",    "#CIRC!"};
  return codes;
}

// Codes that fromCode recognises: all but #CIRC!, which only recalculation makes.
constexpr int readableCodeCount = 7;

// Equality of texts the way the model compares them: canonical equivalence.
bool sameText(const std::string& a, const std::string& b) {
  return Text::canonicallyEqual(a, b);
}

}  // namespace

// --- SharedText ------------------------------------------------------------------

SharedText::SharedText(std::string text) {
  // An empty text keeps no payload; equality and hashing treat a missing payload as "".
  if (text.empty()) return;
  const bool isNFC = Text::isNFC(text);
  payload_ = Ref<const Payload>::make(Payload{std::move(text), isNFC});
}

const std::string& SharedText::emptyString() noexcept {
  static const std::string empty;
  return empty;
}

bool operator==(const SharedText& a, const SharedText& b) {
  if (a.payload_.sameAs(b.payload_)) return true;
  if (!a.payload_ || !b.payload_) return false;  // no non-empty text is equivalent to ""
  // NFC is unique for canonically equivalent texts, so two NFC texts are equivalent exactly when
  // their bytes are equal.
  if (a.payload_->isNFC && b.payload_->isNFC) return a.payload_->text == b.payload_->text;
  return Text::canonicallyEqual(a.payload_->text, b.payload_->text);
}

std::size_t SharedText::hash() const {
  if (!payload_) return std::hash<std::string_view>{}({});
  if (payload_->isNFC) return std::hash<std::string_view>{}(payload_->text);
  // Equivalent texts hash alike only if canonicalHash of a non-NFC text equals the plain hash of
  // its NFC form.
  return Text::canonicalHash(payload_->text);
}

// --- CellError -------------------------------------------------------------------

CellError CellError::other(std::string text) {
  CellError error(Kind::other);
  error.text_ = SharedText(std::move(text));
  return error;
}

CellError CellError::fromCode(std::string_view code) {
  // Upper-cased first, so "#div/0!" is recognised as the division error.
  const std::string upper = Text::uppercased(code);
  for (int i = 0; i < readableCodeCount; ++i) {
    if (Text::canonicallyEqual(upper, errorCodes()[i])) return static_cast<Kind>(i);
  }
  // An unrecognised code keeps its original spelling, not the upper-cased one.
  return other(std::string(code));
}

const std::string& CellError::code() const noexcept {
  if (kind_ == Kind::other) return text_.str();
  return errorCodes()[static_cast<std::size_t>(kind_)];
}

std::size_t CellError::hash() const {
  std::size_t seed = 0;
  hashCombine(seed, static_cast<std::uint64_t>(kind_));
  // Only the other kind carries text; for the known kinds the kind alone identifies the error.
  if (kind_ == Kind::other) hashCombine(seed, text_.hash());
  return seed;
}

// --- CellValue -------------------------------------------------------------------

std::size_t CellValue::hash() const {
  std::size_t seed = 0;
  hashCombine(seed, static_cast<std::size_t>(kind_));
  switch (kind()) {
    case Kind::empty:
      break;
    case Kind::number:
      hashCombine(seed, std::hash<Decimal>{}(*asNumber()));
      break;
    case Kind::text:
      hashCombine(seed, asSharedText()->hash());
      break;
    case Kind::boolean:
      // The boolean enters as 1 or 0, after the kind, so it does not collide with a number's
      // payload by position.
      hashCombine(seed, *asBoolean() ? 1 : 0);
      break;
    case Kind::error:
      hashCombine(seed, asError()->hash());
      break;
  }
  return seed;
}

// --- FormulaStatus and CellFormula -----------------------------------------------

bool operator==(const FormulaStatus& a, const FormulaStatus& b) {
  return a.kind_ == b.kind_ && sameText(a.reason_, b.reason_);
}

std::size_t FormulaStatus::hash() const {
  std::size_t seed = 0;
  hashCombine(seed, static_cast<std::uint64_t>(kind_));
  // Equality also compares the reason for the other kinds. Hashing fewer fields than equality
  // compares still gives equal statuses equal hashes.
  if (kind_ == Kind::notRecalculated) hashCombine(seed, Text::canonicalHash(reason_));
  return seed;
}

bool operator==(const CellFormula& a, const CellFormula& b) {
  // kept counts as equal when both refer to the same object or when their values are equal. The
  // hash omits it.
  return a.anchor == b.anchor && a.cachedInCell == b.cachedInCell && sameText(a.source, b.source) &&
         a.cachedValue == b.cachedValue && a.arrayRange == b.arrayRange && a.status == b.status &&
         (a.kept.sameAs(b.kept) || (a.kept && b.kept && *a.kept == *b.kept));
}

std::size_t CellFormula::hash() const {
  std::size_t seed = 0;
  // The source is hashed canonically to match the canonical sameText comparison in equality.
  hashCombine(seed, Text::canonicalHash(source));
  hashCombine(seed, cachedValue.has_value());
  if (cachedValue) hashCombine(seed, cachedValue->hash());
  hashCombine(seed, arrayRange.has_value());
  if (arrayRange) hashCombine(seed, std::hash<CellRange>{}(*arrayRange));
  hashCombine(seed, status.hash());
  hashCombine(seed, anchor.has_value());
  if (anchor) hashCombine(seed, std::hash<CellAddress>{}(*anchor));
  hashCombine(seed, cachedInCell);
  return seed;
}

// --- Cell ------------------------------------------------------------------------

Cell::Cell(CellValue value, std::optional<CellFormula> formula, int styleIndex)
    : value(std::move(value)), styleIndex(styleIndex) {
  // Goes through setFormula so that even a fresh cell holds its formula in the shared, immutable
  // form.
  setFormula(std::move(formula));
}

void Cell::setFormula(std::optional<CellFormula> formula) {
  if (!formula) {
    formula_.reset();
  } else if (!formula_ || !(*formula_ == *formula)) {
    formula_ = Ref<const CellFormula>::make(std::move(*formula));
  }
}

void Cell::setFormulaStatus(FormulaStatus status) {
  // Without a formula there is no status to store; an unchanged status makes no copy.
  if (!formula_ || formula_->status == status) return;
  // The shared formula is const, so a change copies it, edits the copy and swaps in a new
  // reference, leaving other holders untouched.
  CellFormula changed = *formula_;
  changed.status = std::move(status);
  formula_ = Ref<const CellFormula>::make(std::move(changed));
}

std::optional<CellValue> Cell::cachedValue() const {
  if (!formula_) return std::nullopt;
  // With cachedInCell set, the formula's result is the cell's own value rather than a copy kept in
  // the formula.
  if (formula_->cachedInCell) return value;
  return formula_->cachedValue;
}

bool operator==(const Cell& a, const Cell& b) {
  // The cheap fields are compared first; the formula is compared only when they agree.
  if (a.styleIndex != b.styleIndex || !(a.value == b.value)) return false;
  if (a.formula_.sameAs(b.formula_)) return true;
  return a.formula_ && b.formula_ && *a.formula_ == *b.formula_;
}

std::size_t Cell::hash() const {
  std::size_t seed = 0;
  hashCombine(seed, value.hash());
  hashCombine(seed, static_cast<bool>(formula_));
  if (formula_) hashCombine(seed, formula_->hash());
  // Sign-extended to 64 bits and then reinterpreted, so a style index of -1 enters as the largest
  // uint64 value.
  hashCombine(seed, static_cast<std::uint64_t>(static_cast<std::int64_t>(styleIndex)));
  return seed;
}

// --- Printing for tests ----------------------------------------------------------

void PrintTo(const CellError& error, std::ostream* out) {
  *out << (error.isOther() ? "other(" : "CellError(") << error.code() << ")";
}

void PrintTo(const CellValue& value, std::ostream* out) {
  switch (value.kind()) {
    case CellValue::Kind::empty:
      *out << "empty";
      break;
    case CellValue::Kind::number:
      *out << "number(" << value.asNumber()->toString() << ")";
      break;
    case CellValue::Kind::text:
      *out << "text(\"" << *value.asText() << "\")";
      break;
    case CellValue::Kind::boolean:
      *out << "bool(" << (*value.asBoolean() ? "true" : "false") << ")";
      break;
    case CellValue::Kind::error:
      *out << "error(";
      PrintTo(*value.asError(), out);
      *out << ")";
      break;
  }
}

void PrintTo(const FormulaStatus& status, std::ostream* out) {
  switch (status.kind()) {
    case FormulaStatus::Kind::pending:
      *out << "pending";
      break;
    case FormulaStatus::Kind::calculated:
      *out << "calculated";
      break;
    case FormulaStatus::Kind::notRecalculated:
      *out << "notRecalculated(\"" << status.reason() << "\")";
      break;
  }
}

// When no cached value is stored, this prints whether the result lives in the cell or is absent.
void PrintTo(const CellFormula& formula, std::ostream* out) {
  *out << "CellFormula(\"" << formula.source << "\", cached: ";
  if (formula.cachedValue) {
    PrintTo(*formula.cachedValue, out);
  } else {
    *out << (formula.cachedInCell ? "in the cell" : "none");
  }
  *out << ", array: " << (formula.arrayRange ? formula.arrayRange->a1() : "none") << ", ";
  PrintTo(formula.status, out);
  if (formula.anchor) *out << ", anchor: " << formula.anchor->a1();
  *out << ")";
}

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "Cell(";
  PrintTo(cell.value, out);
  *out << ", formula: ";
  if (cell.formula()) {
    PrintTo(*cell.formula(), out);
  } else {
    *out << "none";
  }
  *out << ", style: " << cell.styleIndex << ")";
}

}  // namespace tavlo
