#pragma once
// Unicode text as the model sees it, on ICU, with UTF-8 in and out everywhere.
// Equality is canonical equivalence (a precomposed é equals e + combining acute),
// case-insensitive comparison uses full case folding and no locale, and a
// "character" is an extended grapheme cluster. Pure ASCII takes allocation-free
// fast paths, since most spreadsheet text is ASCII.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavlo::Text {

// True when every byte is below 0x80.
bool isASCII(std::string_view text) noexcept;

// --- Canonical equivalence ---------------------------------------------------

// The text in Normalization Form C. Invalid UTF-8 is repaired (U+FFFD) first.
std::string nfc(std::string_view text);

// True when the text is well-formed UTF-8 already in NFC (its own nfc());
// decided without allocating.
bool isNFC(std::string_view text);

// True when both texts have the same NFC form.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A hash consistent with canonicallyEqual: it hashes the NFC form, without
// allocating when the text is ASCII or already in NFC.
std::size_t canonicalHash(std::string_view text);

// Hasher and equality for unordered containers keyed by canonical text.
struct CanonicalHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return canonicalHash(text); }
};
struct CanonicalEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

// --- Case ----------------------------------------------------------------------

// Full case folding (no locale, ß folds to ss) of the canonical form: two texts
// are equal ignoring case exactly when their caseFold results are byte-equal.
std::string caseFold(std::string_view text);

// Orders texts ignoring case (full folding, canonical equivalence, no locale):
// by the code points of the folded, fully decomposed texts, so "é" sorts with
// "e", before "f". Returns -1, 0 or 1.
int compareCaseInsensitive(std::string_view a, std::string_view b);
bool equalsCaseInsensitive(std::string_view a, std::string_view b);

// True when `needle` occurs in `haystack` ignoring case (both case-folded).
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

// A hash consistent with equalsCaseInsensitive.
std::size_t caseInsensitiveHash(std::string_view text);

// Hasher and equality for unordered containers keyed by text ignoring case.
struct CaseInsensitiveHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return caseInsensitiveHash(text); }
};
struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equalsCaseInsensitive(a, b); }
};

// Root-locale full case mappings ("ß" upper-cases to "SS").
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// --- Grapheme clusters -------------------------------------------------------

// Number of extended grapheme clusters (user-perceived characters): CR LF, a
// letter with its marks, an emoji sequence, a flag and an Indic conjunct are
// one each, as ICU's character break iterator counts them.
std::size_t graphemeCount(std::string_view text);

// The clusters in order, each a view into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

// Calls `visit(cluster)` for each cluster in order; when `visit` returns bool,
// false stops the walk. Never allocates.
using GraphemeVisitor = bool (*)(void* context, std::string_view cluster);
void visitGraphemes(std::string_view text, void* context, GraphemeVisitor visitor);

template <class F>
void forEachGrapheme(std::string_view text, F&& visit) {
  visitGraphemes(text, &visit, [](void* context, std::string_view cluster) -> bool {
    auto& f = *static_cast<std::remove_reference_t<F>*>(context);
    if constexpr (std::is_same_v<decltype(f(cluster)), bool>) {
      return f(cluster);
    } else {
      f(cluster);
      return true;
    }
  });
}

// Byte offset just after the first `count` clusters (text.size() when the text
// has fewer), for cutting text between characters.
std::size_t graphemeOffset(std::string_view text, std::size_t count);
// The longest prefix of at most `maxBytes` bytes that ends between two UTF-8
// characters, as a byte count: for names with a byte limit.
std::size_t characterBoundary(std::string_view text, std::size_t maxBytes);

// A character no XML file can hold, escaped or not: a control character other
// than tab, line feed and carriage return, U+FFFE or U+FFFF.
bool isUnwritable(char32_t c) noexcept;
// The first such character of the text; ill-formed bytes are not looked at.
std::optional<char32_t> firstUnwritable(std::string_view text);
// The character's code as people write it: "U+000B", "U+1F600".
std::string codeText(char32_t c);

// Where a quoted text is shown. The textual form of a value (an error value
// quoting the text it carries) writes the text as a string literal prints,
// apostrophes escaped and NUL as \0; a sentence for a person leaves
// apostrophes as typed (a quoted sheet name stays readable).
enum class QuotedIn { valueForm, sentence };

// The text between double quotes with the escapes of a string literal:
// backslash, double quotes, \n, \r, \t and other control characters as
// \u{1f}, and what `where` adds.
std::string quotedLiteral(std::string_view text, QuotedIn where = QuotedIn::valueForm);

// --- Whitespace and character properties --------------------------------------

// The text without leading and trailing tabs and Unicode space separators
// (general category Zs: space, no-break space, ideographic space, ...).
// Line breaks are kept.
std::string_view trimmed(std::string_view text);

bool isSpaceSeparator(char32_t c) noexcept;  // general category Zs
bool isAlphabetic(char32_t c) noexcept;      // the Unicode Alphabetic property
// The Unicode Default_Ignorable_Code_Point property: characters that show as
// nothing (zero-width spaces and joiners, direction marks, the byte-order
// mark, variation selectors, fillers, tags).
bool isDefaultIgnorable(char32_t c) noexcept;

// The Unicode Numeric_Type of a code point.
enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t c) noexcept;
// True when the code point has a numeric value (Numeric_Type is not None).
bool hasNumericType(char32_t c) noexcept;

// --- Code points ---------------------------------------------------------------

// Reads the code point starting at byte `offset` and advances `offset` past it.
// An invalid sequence reads as U+FFFD and advances by at least one byte.
char32_t decodeNext(std::string_view text, std::size_t& offset) noexcept;

// Byte length of the well-formed UTF-8 sequence at byte `offset`, or 0 when
// the bytes there are ill-formed (overlong, surrogate, beyond U+10FFFF, cut).
std::size_t sequenceLength(std::string_view text, std::size_t offset) noexcept;

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value beyond U+10FFFF).
void appendUTF8(std::string& out, char32_t c);

// --- Codecs --------------------------------------------------------------------

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUTF8(std::string_view bytes) noexcept;

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);

// Strict decoders to UTF-8: none on any ill-formed or unmappable input. A byte
// order mark is kept as U+FEFF; callers strip it when the format says so.
std::optional<std::string> decodeUTF16LE(std::string_view bytes);
std::optional<std::string> decodeUTF16BE(std::string_view bytes);
std::optional<std::string> decodeGB18030(std::string_view bytes);

// Strict encoders from UTF-8, without a byte order mark: none when the text is
// not well-formed UTF-8 or holds a character the encoding cannot represent.
std::optional<std::string> encodeUTF16LE(std::string_view text);
std::optional<std::string> encodeUTF16BE(std::string_view text);
std::optional<std::string> encodeGB18030(std::string_view text);

}  // namespace tavlo::Text
