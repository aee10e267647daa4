#include "TavloFiles/XMLTranscoder.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <utility>

#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLTokens.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// A declaration longer than the parser reads of one piece of markup is
// refused by it whatever it says: it is handed on as it is.
constexpr std::size_t longestDeclaration = XMLTokens::longestMarkup;
constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
// Input transcoded per round, so that the units between stay small.
constexpr std::size_t round = 1 << 16;
constexpr std::string_view noUTF8 = "\xFF";
// Units of ASCII in a row that end a stretch handed to the converter: a
// shorter run between other characters goes with them.
constexpr std::size_t asciiRun = 16;

// The code unit of UTF-16 that `bytes` begin with.
char16_t unitAt(const char* bytes, bool bigEndian) {
  const auto byte = [&](int i) { return char16_t(static_cast<unsigned char>(bytes[i])); };
  return bigEndian ? char16_t(byte(0) << 8 | byte(1)) : char16_t(byte(1) << 8 | byte(0));
}

// Narrows the leading code units below 0x80 of `units` units into `out`,
// eight at a time where it can; how many.
std::size_t narrowASCII(const char* bytes, std::size_t units, char* out, bool bigEndian) {
  std::size_t done = 0;
#if defined(__SSE2__)
  // A unit is ASCII when its high byte and the top bit of its low byte are
  // clear; in a lane loaded little-endian, the high byte of a big-endian
  // unit comes first.
  const __m128i notASCII = _mm_set1_epi16(bigEndian ? std::int16_t(0x80FF) : std::int16_t(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; done + 8 <= units; done += 8) {
    __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * done));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lanes, notASCII), zero)) != 0xFFFF) break;
    if (bigEndian) lanes = _mm_srli_epi16(lanes, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(lanes, lanes));
  }
#endif
  for (; done < units; ++done) {
    const char16_t unit = unitAt(bytes + 2 * done, bigEndian);
    if (unit >= 0x80) break;
    out[done] = char(unit);
  }
  return done;
}

// The bytes the converter holds of a unit or pair it has not ended.
std::size_t pendingBytes(const UConverter* converter) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t held = ucnv_toUCountPending(converter, &status);
  return U_SUCCESS(status) && held > 0 ? std::size_t(held) : 0;
}

// How much of `bytes` the converter takes next: the byte that ends a unit it
// holds half of, or else the units up to the next run of ASCII (at least
// one), within a round.
std::size_t convertedLength(std::string_view bytes, bool bigEndian, std::size_t pending) {
  if (pending % 2 == 1) return 1;
  const std::size_t most = std::min(bytes.size(), round);
  std::size_t ascii = 0;
  for (std::size_t at = 2; at + 2 <= most; at += 2) {
    ascii = unitAt(bytes.data() + at, bigEndian) < 0x80 ? ascii + 1 : 0;
    if (ascii == asciiRun) return at + 2 - 2 * asciiRun;
  }
  // An odd byte at the end goes with the units before it.
  return most;
}

}  // namespace

XMLTranscoder::XMLTranscoder() : converter_(nullptr, ucnv_close) {}

XMLTranscoder::~XMLTranscoder() = default;

std::string_view XMLTranscoder::feed(std::string_view bytes, bool last) {
  if (form_ == Form::asItComes) return bytes;
  if (failed_) return {};
  if (form_ == Form::unknown) {
    // A first piece that tells the form, nearly every part's, is read in
    // place: a part handed on is never copied.
    std::string held;
    std::string_view head = bytes;
    if (!head_.empty() || (!tells(bytes) && !last)) {
      head_.append(bytes);
      if (!tells(head_) && !last) return {};
      held = std::exchange(head_, {});
      head = held;
    }
    decide(head);
    if (form_ == Form::asItComes) {
      if (held.empty()) return bytes;
      text_ = std::move(held);
      return text_;
    }
    transcode(head.substr(std::min(markBytes_, head.size())), last);
  } else {
    transcode(bytes, last);
  }
  sayUTF8();
  if ((last || failed_) && !declarationDone_) {
    declarationDone_ = true;
    text_.insert(0, std::exchange(declaration_, {}));
  }
  if (failed_) text_.append(noUTF8);
  return text_;
}

bool XMLTranscoder::isWide(std::string_view head) {
  if (head.size() < 2) return false;
  const unsigned first = static_cast<unsigned char>(head[0]), second = static_cast<unsigned char>(head[1]);
  return (first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE) || first == 0 || second == 0;
}

bool XMLTranscoder::namesUTF8(std::string_view name) {
  return Text::equalsCaseInsensitive(name, "utf-8");
}

bool XMLTranscoder::parserReads(std::string_view name) {
  if (namesUTF8(name) || Text::equalsCaseInsensitive(name, "iso-8859-1") ||
      Text::equalsCaseInsensitive(name, "us-ascii"))
    return true;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(
      ucnv_open(std::string(name).c_str(), &status), ucnv_close);
  return U_SUCCESS(status) && ucnv_getMaxCharSize(converter.get()) == 1;
}

bool XMLTranscoder::tells(std::string_view head) {
  if (head.size() < 4) return false;
  if (isWide(head)) return true;
  if (head.starts_with(utf8Mark)) head.remove_prefix(utf8Mark.size());
  // A declaration that may name an encoding is read to its end.
  constexpr std::string_view opening = "<?xml";
  if (head.size() < opening.size()) return !opening.starts_with(head);
  if (!head.starts_with(opening)) return true;
  return head.find("?>") != std::string_view::npos || head.size() >= longestDeclaration;
}

std::optional<std::string> XMLTranscoder::converterFor(std::string_view declared) {
  const std::string label = Text::lowercased(declared);
  // ICU reads these names with the Windows table (0x5C a backslash, 0x8160
  // a full-width tilde), other spreadsheet programs with JIS X 0201 and 0208
  // (a yen sign, a wave dash); a part read otherwise shows and saves other
  // characters than they show. The Windows names keep the Windows table.
  static constexpr std::array<std::string_view, 6> shiftJIS = {"shift_jis", "shift-jis",  "sjis",
                                                               "x-sjis",    "csshiftjis", "ms_kanji"};
  static constexpr std::array<std::string_view, 7> eucJP = {"euc-jp",
                                                            "eucjp",
                                                            "euc_jp",
                                                            "x-euc-jp",
                                                            "cseucpkdfmtjapanese",
                                                            "extended_unix_code_packed_format_for_japanese",
                                                            "ujis"};
  if (std::find(shiftJIS.begin(), shiftJIS.end(), label) != shiftJIS.end()) return "ibm-943_P130-1999";
  if (std::find(eucJP.begin(), eucJP.end(), label) != eucJP.end()) return "ibm-954_P101-2007";
  // ICU reads ISO-2022-JP only with the Windows table, and no other: such a
  // part is left to the parser, which refuses it, rather than read wrong.
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(
      ucnv_open(std::string(declared).c_str(), &status), ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  const std::string_view canonical = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status) || canonical.starts_with("ISO_2022,locale=ja")) return std::nullopt;
  return std::string(declared);
}

XMLTranscoder::Form XMLTranscoder::formOf(std::string_view head, std::string& converterName) {
  using namespace std::string_view_literals;
  if (head.starts_with("\0\0\xFE\xFF"sv) || head.starts_with("\0\0\0<"sv)) {
    converterName = "UTF-32BE";
    return Form::declared;
  }
  if (head.starts_with("\xFF\xFE\0\0"sv) || head.starts_with("<\0\0\0"sv)) {
    converterName = "UTF-32LE";
    return Form::declared;
  }
  if (isWide(head)) {
    const unsigned first = static_cast<unsigned char>(head[0]), second = static_cast<unsigned char>(head[1]);
    return (first == 0xFE && second == 0xFF) || first == 0 ? Form::bigEndian : Form::littleEndian;
  }
  // After a UTF-8 mark the declaration still decides, as the parser takes it.
  if (head.starts_with(utf8Mark)) head.remove_prefix(utf8Mark.size());
  const auto span = XMLFragments::declaredEncoding(head);
  if (!span) return Form::asItComes;
  const std::string name(head.substr(span->first, span->second - span->first));
  if (namesUTF8(name)) return Form::asItComes;
  // An encoding ICU does not know is left to the parser, which refuses it;
  // so is a 16- or 32-bit one named by 8-bit text, whose label is wrong.
  const std::optional<std::string> table = converterFor(name);
  if (!table) return Form::asItComes;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(table->c_str(), &status),
                                                                     ucnv_close);
  if (U_FAILURE(status) || ucnv_getMinCharSize(converter.get()) != 1) return Form::asItComes;
  converterName = *table;
  return Form::declared;
}

bool XMLTranscoder::transcodes(std::string_view head) {
  std::string name;
  return formOf(head, name) != Form::asItComes;
}

void XMLTranscoder::decide(std::string_view head) {
  std::string name;
  form_ = formOf(head, name);
  if (form_ == Form::asItComes) {
    std::string_view declared = head;
    if (declared.starts_with(utf8Mark)) declared.remove_prefix(utf8Mark.size());
    const auto span = XMLFragments::declaredEncoding(declared);
    handsOnUnread_ = span && !namesUTF8(declared.substr(span->first, span->second - span->first));
    return;
  }
  using namespace std::string_view_literals;
  utf32_ = name.starts_with("UTF-32");
  markBytes_ = utf32_ ? (head.starts_with("\0\0\xFE\xFF"sv) || head.starts_with("\xFF\xFE\0\0"sv) ? 4 : 0)
               : form_ == Form::declared ? (head.starts_with(utf8Mark) ? utf8Mark.size() : 0)
               : head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ? 2
                                                                              : 0;
  UErrorCode status = U_ZERO_ERROR;
  if (name.empty()) name = form_ == Form::bigEndian ? "UTF-16BE" : "UTF-16LE";
  converter_.reset(ucnv_open(name.c_str(), &status));
  if (U_SUCCESS(status))
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
}

void XMLTranscoder::transcode(std::string_view bytes, bool last) {
  text_.clear();
  if (form_ == Form::declared) {
    convert(bytes, last);
    return;
  }
  const bool bigEndian = form_ == Form::bigEndian;
  bool flushed = false;
  while (!bytes.empty() && !failed_) {
    // ASCII is narrowed only between characters: never past a byte or a
    // high surrogate the converter holds.
    if (pendingBytes(converter_.get()) == 0) {
      const std::size_t at = text_.size(), units = bytes.size() / 2;
      text_.resize(at + units);
      const std::size_t narrowed = narrowASCII(bytes.data(), units, text_.data() + at, bigEndian);
      text_.resize(at + narrowed);
      bytes.remove_prefix(2 * narrowed);
      if (bytes.empty()) break;
    }
    const std::size_t length = convertedLength(bytes, bigEndian, pendingBytes(converter_.get()));
    flushed = last && length == bytes.size();
    convert(bytes.substr(0, length), flushed);
    bytes.remove_prefix(length);
  }
  // A part that ends inside a code unit or a surrogate pair ends in no text.
  if (last && !flushed && !failed_) convert({}, true);
}

void XMLTranscoder::convert(std::string_view bytes, bool flush) {
  units_.resize(round);
  const char* source = bytes.data();
  UErrorCode status = U_BUFFER_OVERFLOW_ERROR;
  while (status == U_BUFFER_OVERFLOW_ERROR) {
    UChar* target = units_.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter_.get(), &target, units_.data() + units_.size(), &source,
                   bytes.data() + bytes.size(), nullptr, flush, &status);
    // What came before a fault is text.
    append(std::u16string_view(units_.data(), std::size_t(target - units_.data())));
  }
  if (U_FAILURE(status)) failed_ = true;
}

void XMLTranscoder::append(std::u16string_view units) {
  const std::size_t at = text_.size();
  text_.resize(at + 3 * units.size());
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(text_.data() + at, std::int32_t(text_.size() - at), &length, units.data(),
              std::int32_t(units.size()), &status);
  text_.resize(at + std::size_t(length));
}

// A part in UTF-16 may name UTF-16, or UTF-16 in its own byte order, and one
// in UTF-32 UTF-32 alike: that name becomes UTF-8, as does the name of a
// declared encoding. Any other is wrong, and the parser refuses the part for
// it ("encoding specified in XML declaration is incorrect", on the name's
// line): it becomes UTF-16, which the parser refuses the UTF-8 text for alike.
std::string XMLTranscoder::renamed(std::string declaration) const {
  const auto span = XMLFragments::declaredEncoding(declaration);
  if (!span) return declaration;
  const std::string_view name = std::string_view(declaration).substr(span->first, span->second - span->first);
  const bool own = (form_ == Form::declared && !utf32_) || Text::equalsCaseInsensitive(name, "utf-16") ||
                   Text::equalsCaseInsensitive(name, form_ == Form::bigEndian ? "utf-16be" : "utf-16le") ||
                   (utf32_ && (Text::equalsCaseInsensitive(name, "utf-32") ||
                               Text::equalsCaseInsensitive(name, "utf-32le") ||
                               Text::equalsCaseInsensitive(name, "utf-32be")));
  declaration.replace(span->first, span->second - span->first, own ? "UTF-8" : "UTF-16");
  return declaration;
}

void XMLTranscoder::sayUTF8() {
  if (declarationDone_) return;
  // Its end is searched in what came since the last search only.
  const std::size_t searched = declaration_.empty() ? 0 : declaration_.size() - 1;
  declaration_.append(text_);
  text_.clear();
  const std::string_view opening = "<?xml";
  const std::string_view seen = std::string_view(declaration_).substr(0, opening.size());
  if (!opening.starts_with(seen)) {
    declarationDone_ = true;
  } else if (seen.size() < opening.size()) {
    return;
  } else if (const std::size_t end = declaration_.find("?>", searched); end != std::string::npos) {
    declarationDone_ = true;
    declaration_ = renamed(declaration_.substr(0, end + 2)) + declaration_.substr(end + 2);
  } else if (declaration_.size() > longestDeclaration) {
    declarationDone_ = true;
  } else {
    return;
  }
  text_ = std::exchange(declaration_, {});
}

}  // namespace tavlo
