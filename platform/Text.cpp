#include "platform/Text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tavlo::Text {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t invalidSequence = 0xFFFFFFFF;

// Decodes one well-formed UTF-8 sequence at `i` (Unicode Table 3-7), advancing
// past it. An ill-formed sequence returns invalidSequence and advances past its
// maximal subpart (at least one byte), which is what U+FFFD replaces.
char32_t decodeStrict(std::string_view s, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int trailCount;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trail byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++i;
    return invalidSequence;
  }
  std::size_t k = i + 1;
  for (int t = 0; t < trailCount; ++t, ++k) {
    if (k >= s.size() || byte(k) < low || byte(k) > high) {
      i = k;
      return invalidSequence;
    }
    c = (c << 6) | (byte(k) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  i = k;
  return c;
}

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC data is missing");
    return n;
  }();
  return *normalizer;
}

const icu::Normalizer2& nfdNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFD data is missing");
    return n;
  }();
  return *normalizer;
}

// ICU's UTF-8 interfaces take 32-bit lengths; cell texts are far shorter, but
// a caller handing in more must get an error rather than a silent cut.
icu::StringPiece piece(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for ICU");
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// `text` itself when it is well-formed, else its repair kept in `storage`.
std::string_view wellFormed(std::string_view text, std::string& storage) {
  if (isValidUTF8(text)) return text;
  storage = repairUTF8(text);
  return storage;
}

// Text that is its own NFC form, decided without allocating.
bool isKnownNFC(std::string_view text) {
  if (isASCII(text)) return true;
  if (!isValidUTF8(text)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = nfcNormalizer().isNormalizedUTF8(piece(text), status);
  return U_SUCCESS(status) && normalized;
}

std::string normalize(const icu::Normalizer2& normalizer, std::string_view text) {
  std::string result;
  icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, piece(text), sink, nullptr, status);
  check(status, "normalization failed");
  return result;
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// FNV-1a, so that the ASCII path can fold while hashing without a copy.
constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

std::size_t hashBytes(std::string_view bytes) {
  std::uint64_t h = fnvOffset;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * fnvPrime;
  return static_cast<std::size_t>(h);
}

}  // namespace

bool isASCII(std::string_view text) noexcept {
  // Eight bytes at a time: a cell's text may run to tens of thousands.
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

// --- Canonical equivalence ---------------------------------------------------

bool isNFC(std::string_view text) {
  return isKnownNFC(text);
}

std::string nfc(std::string_view text) {
  if (isKnownNFC(text)) return std::string(text);
  std::string storage;
  return normalize(nfcNormalizer(), wellFormed(text, storage));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different texts that are both already in NFC cannot be equivalent.
  if (isKnownNFC(a) && isKnownNFC(b)) return false;
  return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view text) {
  if (isKnownNFC(text)) return std::hash<std::string_view>{}(text);
  return std::hash<std::string>{}(nfc(text));
}

// --- Case ----------------------------------------------------------------------

std::string caseFold(std::string_view text) {
  if (isASCII(text)) {
    std::string result(text);
    for (char& c : result) c = asciiLower(c);
    return result;
  }
  // Canonical caseless matching: fold the decomposed form, then recompose.
  std::string storage;
  const std::string decomposed = normalize(nfdNormalizer(), wellFormed(text, storage));
  std::string folded;
  icu::StringByteSink<std::string> sink(&folded, static_cast<int32_t>(decomposed.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(decomposed), sink, nullptr, status);
  check(status, "case folding failed");
  return normalize(nfcNormalizer(), folded);
}

namespace {

// A UTF-16 copy of a UTF-8 text for ICU's comparison, on the stack when short.
// Ill-formed sequences become U+FFFD, as repairUTF8 makes them.
class UTF16Copy {
 public:
  explicit UTF16Copy(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for ICU");
    const auto length = static_cast<int32_t>(utf8.size());
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(stack_, std::size(stack_), &length_, utf8.data(), length, 0xFFFD, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      heap_.resize(static_cast<std::size_t>(length_));
      status = U_ZERO_ERROR;
      u_strFromUTF8WithSub(heap_.data(), length_, &length_, utf8.data(), length, 0xFFFD, nullptr, &status);
    }
    if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
    check(status, "cannot convert text");
  }
  const UChar* data() const { return heap_.empty() ? stack_ : heap_.data(); }
  int32_t length() const { return length_; }

 private:
  UChar stack_[256];
  std::u16string heap_;
  int32_t length_ = 0;
};

// Compares NFD(fold(NFD(a))) with NFD(fold(NFD(b))) by code point, without
// building either: ICU normalises only where the texts need it.
int compareFoldedUnicode(std::string_view a, std::string_view b) {
  const UTF16Copy x(a), y(b);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t order =
      unorm_compare(x.data(), x.length(), y.data(), y.length(),
                    U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER | U_FOLD_CASE_DEFAULT, &status);
  check(status, "comparison failed");
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

namespace {

int compareASCIIFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(asciiLower(a[i]));
    const auto y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int compareCaseInsensitive(std::string_view a, std::string_view b) {
  if (isASCII(a) && isASCII(b)) return compareASCIIFolded(a, b);
  return compareFoldedUnicode(a, b);
}

bool equalsCaseInsensitive(std::string_view a, std::string_view b) {
  if (isASCII(a) && isASCII(b)) return a.size() == b.size() && compareASCIIFolded(a, b) == 0;
  return a == b || compareFoldedUnicode(a, b) == 0;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (isASCII(haystack) && isASCII(needle)) {
    const auto same = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), same) !=
           haystack.end();
  }
  return caseFold(haystack).find(caseFold(needle)) != std::string::npos;
}

std::size_t caseInsensitiveHash(std::string_view text) {
  if (isASCII(text)) {
    std::uint64_t h = fnvOffset;
    for (char c : text) h = (h ^ static_cast<unsigned char>(asciiLower(c))) * fnvPrime;
    return static_cast<std::size_t>(h);
  }
  // A non-ASCII text can fold to ASCII (the Kelvin sign folds to "k"), so both
  // paths hash the same folded bytes the same way.
  return hashBytes(caseFold(text));
}

namespace {

using ICUCaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                                UErrorCode&);

// Root-locale case mapping with an ASCII fast path; ill-formed UTF-8 is repaired first.
std::string mapCase(std::string_view text, char (*ascii)(char), ICUCaseMapping icuMapping,
                    const char* failure) {
  if (isASCII(text)) {
    std::string result(text);
    for (char& c : result) c = ascii(c);
    return result;
  }
  std::string storage;
  const std::string_view valid = wellFormed(text, storage);
  std::string result;
  icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(valid.size()));
  UErrorCode status = U_ZERO_ERROR;
  icuMapping("", 0, piece(valid), sink, nullptr, status);
  check(status, failure);
  return result;
}

}  // namespace

std::string uppercased(std::string_view text) {
  return mapCase(text, asciiUpper, icu::CaseMap::utf8ToUpper, "upper-casing failed");
}

std::string lowercased(std::string_view text) {
  return mapCase(text, asciiLower, icu::CaseMap::utf8ToLower, "lower-casing failed");
}

// --- Grapheme clusters -------------------------------------------------------

namespace {

// The extended grapheme cluster rules of Unicode Standard Annex #29, driven by
// ICU's character properties. Walking the rules directly costs a property
// lookup per character, where an ICU break iterator costs far more to set up
// than most cell texts take to walk.
class ClusterRules {
 public:
  // True when a cluster boundary lies before `c`, given everything fed so far;
  // then records `c` as the latest character.
  bool breaksBefore(char32_t c) {
    // No ASCII character and no plain letter is pictographic or Indic, and the
    // letters all break as Other: skip the property lookups for them.
    const bool ascii = c < 0x80 || isPlainLetter(c);
    const auto current = ascii ? asciiBreakClass(c)
                               : static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(
                                     static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK));
    const bool pictographic =
        !ascii && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
    const Indic indicClass = ascii ? Indic::other : indic(c);
    const bool boundary = !started_ || decide(current, pictographic, indicClass);
    started_ = true;
    // Track "Extended_Pictographic Extend* ZWJ" for GB11 and the length of the
    // current run of regional indicators for GB12/13.
    if (pictographic) {
      emoji_ = Emoji::pictograph;
    } else if (current == U_GCB_EXTEND && emoji_ == Emoji::pictograph) {
      // stays
    } else if (current == U_GCB_ZWJ && emoji_ == Emoji::pictograph) {
      emoji_ = Emoji::joiner;
    } else {
      emoji_ = Emoji::none;
    }
    regionalCount_ = current == U_GCB_REGIONAL_INDICATOR ? regionalCount_ + 1 : 0;
    // Track "LinkingConsonant ExtCccZwj* Virama ExtCccZwj*" for the conjunct rule.
    if (indicClass == Indic::consonant) {
      conjunct_ = Conjunct::consonant;
    } else if (conjunct_ != Conjunct::none && (indicClass == Indic::virama || extendsConjunct(c, current))) {
      if (indicClass == Indic::virama) conjunct_ = Conjunct::virama;
    } else {
      conjunct_ = Conjunct::none;
    }
    previous_ = current;
    return boundary;
  }

 private:
  enum class Emoji : std::uint8_t { none, pictograph, joiner };
  enum class Indic : std::uint8_t { other, consonant, virama };
  enum class Conjunct : std::uint8_t { none, consonant, virama };

  // Latin letters and CJK ideographs: no cluster rule applies to them.
  static bool isPlainLetter(char32_t c) {
    if (c >= 0x3400 && c <= 0x9FFF) return true;
    return c >= 0xA0 && c <= 0x24F && c != 0xA9 && c != 0xAD && c != 0xAE;  // ©, soft hyphen, ®
  }

  static UGraphemeClusterBreak asciiBreakClass(char32_t c) {
    if (c == '\r') return U_GCB_CR;
    if (c == '\n') return U_GCB_LF;
    if (c < 0x20 || c == 0x7F) return U_GCB_CONTROL;
    return U_GCB_OTHER;
  }

  // Consonants and viramas of the Indic scripts whose conjuncts stay one
  // cluster (ICU's rule for aksaras, Unicode's GB9c).
  static Indic indic(char32_t c) {
    const auto category = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_INDIC_SYLLABIC_CATEGORY);
    if (category != U_INSC_CONSONANT && category != U_INSC_VIRAMA) return Indic::other;
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(static_cast<UChar32>(c), &status)) {
      case USCRIPT_BENGALI:
      case USCRIPT_DEVANAGARI:
      case USCRIPT_GUJARATI:
      case USCRIPT_MALAYALAM:
      case USCRIPT_ORIYA:
      case USCRIPT_TELUGU:
        return category == U_INSC_CONSONANT ? Indic::consonant : Indic::virama;
      default:
        return Indic::other;
    }
  }
  // A combining mark (Extend with a non-zero combining class) or ZWJ.
  static bool extendsConjunct(char32_t c, UGraphemeClusterBreak gcb) {
    return gcb == U_GCB_ZWJ || (gcb == U_GCB_EXTEND && u_getCombiningClass(static_cast<UChar32>(c)) != 0);
  }

  bool decide(UGraphemeClusterBreak current, bool pictographic, Indic indicClass) const {
    const auto p = previous_;
    if (p == U_GCB_CR && current == U_GCB_LF) return false;                                   // GB3
    if (p == U_GCB_CONTROL || p == U_GCB_CR || p == U_GCB_LF) return true;                    // GB4
    if (current == U_GCB_CONTROL || current == U_GCB_CR || current == U_GCB_LF) return true;  // GB5
    if (p == U_GCB_L &&
        (current == U_GCB_L || current == U_GCB_V || current == U_GCB_LV || current == U_GCB_LVT)) {
      return false;  // GB6
    }
    if ((p == U_GCB_LV || p == U_GCB_V) && (current == U_GCB_V || current == U_GCB_T)) return false;  // GB7
    if ((p == U_GCB_LVT || p == U_GCB_T) && current == U_GCB_T) return false;                         // GB8
    if (current == U_GCB_EXTEND || current == U_GCB_ZWJ) return false;                                // GB9
    if (current == U_GCB_SPACING_MARK) return false;                                                  // GB9a
    if (p == U_GCB_PREPEND) return false;                                                             // GB9b
    if (indicClass == Indic::consonant && conjunct_ == Conjunct::virama) return false;                // GB9c
    if (p == U_GCB_ZWJ && pictographic && emoji_ == Emoji::joiner) return false;                      // GB11
    if (p == U_GCB_REGIONAL_INDICATOR && current == U_GCB_REGIONAL_INDICATOR && regionalCount_ % 2 == 1) {
      return false;  // GB12, GB13
    }
    return true;  // GB999
  }

  bool started_ = false;
  UGraphemeClusterBreak previous_ = U_GCB_OTHER;
  Emoji emoji_ = Emoji::none;
  std::size_t regionalCount_ = 0;
  Conjunct conjunct_ = Conjunct::none;
};

bool isASCIIByte(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

void visitGraphemes(std::string_view text, void* context, GraphemeVisitor visitor) {
  const std::size_t n = text.size();
  if (isASCII(text)) {
    for (std::size_t i = 0; i < n;) {
      const std::size_t length = (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      if (!visitor(context, text.substr(i, length))) return;
      i += length;
    }
    return;
  }
  // An ill-formed sequence reads as U+FFFD over its maximal subpart, so the
  // clusters stay views into `text`.
  ClusterRules rules;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t at = i;
    const char32_t c = isASCIIByte(text[i]) ? static_cast<char32_t>(text[i++]) : decodeNext(text, i);
    if (rules.breaksBefore(c) && at > start) {
      if (!visitor(context, text.substr(start, at - start))) return;
      start = at;
    }
  }
  if (start < n) visitor(context, text.substr(start));
}

std::size_t graphemeCount(std::string_view text) {
  if (isASCII(text)) {
    std::size_t crlf = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r' && text[i + 1] == '\n') ++crlf;
    }
    return text.size() - crlf;
  }
  std::size_t count = 0;
  forEachGrapheme(text, [&](std::string_view) { ++count; });
  return count;
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> result;
  forEachGrapheme(text, [&](std::string_view cluster) { result.push_back(cluster); });
  return result;
}

std::size_t characterBoundary(std::string_view text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return text.size();
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::size_t graphemeOffset(std::string_view text, std::size_t count) {
  if (count == 0) return 0;
  std::size_t offset = 0, seen = 0;
  forEachGrapheme(text, [&](std::string_view cluster) {
    offset = static_cast<std::size_t>(cluster.data() - text.data()) + cluster.size();
    return ++seen < count;
  });
  return seen < count ? text.size() : offset;
}

bool isUnwritable(char32_t c) noexcept {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

std::optional<char32_t> firstUnwritable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // Only ASCII controls and EF BF BE/BF qualify: skip the rest cheaply.
    if (byte >= 0x20 && byte != 0xEF) {
      ++i;
      continue;
    }
    const char32_t c = decodeNext(text, i);
    if (isUnwritable(c)) return c;
  }
  return std::nullopt;
}

std::string codeText(char32_t c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (; c != 0 || hex.size() < 4; c >>= 4) hex.insert(hex.begin(), digits[c & 0xF]);
  return "U+" + hex;
}

// --- Whitespace and character properties --------------------------------------

bool isSpaceSeparator(char32_t c) noexcept {
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isAlphabetic(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isDefaultIgnorable(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

NumericType numericType(char32_t c) noexcept {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
      return NumericType::decimal;
    case U_NT_DIGIT:
      return NumericType::digit;
    case U_NT_NUMERIC:
      return NumericType::numeric;
    default:
      return NumericType::none;
  }
}

bool hasNumericType(char32_t c) noexcept {
  return numericType(c) != NumericType::none;
}

std::string quotedLiteral(std::string_view text, QuotedIn where) {
  const bool valueForm = where == QuotedIn::valueForm;
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += valueForm ? "\\'" : "'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        if (valueForm) {
          out += "\\0";
          break;
        }
        [[fallthrough]];
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string_view trimmed(std::string_view text) {
  // Most texts start and end with an ASCII character other than a space or a
  // tab (the only ASCII characters trimmed): nothing to decode.
  const auto keptASCII = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t'; };
  if (text.empty() || (keptASCII(text.front()) && keptASCII(text.back()))) return text;
  const auto isTrimmed = [](char32_t c) {
    return c == '\t' || (c != invalidSequence && isSpaceSeparator(c));
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isTrimmed(decodeStrict(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence: at most three trail bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    std::size_t next = start;
    const char32_t c = decodeStrict(text, next);
    if (next != end || !isTrimmed(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// --- Code points ---------------------------------------------------------------

char32_t decodeNext(std::string_view text, std::size_t& offset) noexcept {
  const char32_t c = decodeStrict(text, offset);
  return c == invalidSequence ? replacementCharacter : c;
}

void appendUTF8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t sequenceLength(std::string_view text, std::size_t offset) noexcept {
  std::size_t next = offset;
  return decodeStrict(text, next) == invalidSequence ? 0 : next - offset;
}

// --- Codecs --------------------------------------------------------------------

bool isValidUTF8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Skip ASCII eight bytes at a time: the common case in files.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (decodeStrict(bytes, i) == invalidSequence) return false;
  }
  return true;
}

std::string repairUTF8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    const char32_t c = decodeStrict(bytes, i);
    if (c == invalidSequence) {
      appendUTF8(result, replacementCharacter);
    } else {
      result.append(bytes.substr(start, i - start));
    }
  }
  return result;
}

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  check(status, "converter unavailable");
  return converter;
}

// Converts the whole input through ICU's pivot, stopping at the first byte
// sequence that is ill-formed or has no mapping on either side.
std::optional<std::string> convertStrictly(const char* from, const char* to, std::string_view bytes) {
  Converter source = openConverter(from);
  Converter target = openConverter(to);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  check(status, "converter setup failed");
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  check(status, "converter setup failed");

  std::string result;
  result.resize(bytes.size() + bytes.size() / 2 + 16);
  char* out = result.data();
  const char* in = bytes.data();
  const char* const inEnd = bytes.data() + bytes.size();
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  bool reset = true;
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &out, result.data() + result.size(), &in, inEnd, pivot,
                   &pivotSource, &pivotTarget, pivot + std::size(pivot), reset, true, &status);
    reset = false;
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      const std::size_t used = static_cast<std::size_t>(out - result.data());
      result.resize(result.size() * 2);
      out = result.data() + used;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    break;
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

}  // namespace

std::optional<std::string> decodeUTF16LE(std::string_view bytes) {
  return convertStrictly("UTF-16LE", "UTF-8", bytes);
}
std::optional<std::string> decodeUTF16BE(std::string_view bytes) {
  return convertStrictly("UTF-16BE", "UTF-8", bytes);
}
std::optional<std::string> decodeGB18030(std::string_view bytes) {
  return convertStrictly("GB18030", "UTF-8", bytes);
}

std::optional<std::string> encodeUTF16LE(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  return convertStrictly("UTF-8", "UTF-16LE", text);
}
std::optional<std::string> encodeUTF16BE(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  return convertStrictly("UTF-8", "UTF-16BE", text);
}
std::optional<std::string> encodeGB18030(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  return convertStrictly("UTF-8", "GB18030", text);
}

}  // namespace tavlo::Text
