#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLTranscoder.h"
#include "TavloFiles/tests/PartBytes.h"

namespace tavlo::XMLTranscoderTests {
namespace {

// The UTF-16 bytes as ICU reads them whole, one unit at a time: the UTF-8
// text before the first unit that is no character, then a byte no UTF-8
// holds where there is one.
std::string readByICU(std::string_view bytes, bool bigEndian) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(bigEndian ? "UTF-16BE" : "UTF-16LE", &status);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string units(bytes.size() + 1, u'\0');
  UChar* target = units.data();
  const char* source = bytes.data();
  ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, bytes.data() + bytes.size(),
                 nullptr, true, &status);
  ucnv_close(converter);
  const bool failed = U_FAILURE(status);
  units.resize(std::size_t(target - units.data()));
  std::string text(3 * units.size(), '\0');
  std::int32_t length = 0;
  UErrorCode converted = U_ZERO_ERROR;
  u_strToUTF8(text.data(), std::int32_t(text.size()), &length, units.data(), std::int32_t(units.size()),
              &converted);
  text.resize(std::size_t(length));
  return failed ? text + "\xFF" : text;
}

// The text of the bytes fed in the pieces that `cuts` end, the last piece
// told as the last, or followed by an empty last one.
std::string transcoded(std::string_view bytes, const std::vector<std::size_t>& cuts, bool emptyLast) {
  XMLTranscoder transcoder;
  std::string text;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    text += transcoder.feed(bytes.substr(from, cut - from));
    from = cut;
  }
  text += transcoder.feed(bytes.substr(from), !emptyLast);
  if (emptyLast) text += transcoder.feed({}, true);
  return text;
}

// Runs of ASCII, narrowed many units at a time, and the characters ICU
// converts read as ICU reads them all, in pieces cut anywhere: across the
// boundary of ASCII and other characters at every place it can fall in a
// run, between the bytes of a unit and the units of a surrogate pair, and
// where the units are no text.
TEST(XMLTranscoder, ReadsAsICUReadsInPiecesCutAnywhere) {
  std::vector<std::u16string> cases;
  for (std::size_t ascii = 0; ascii <= 18; ++ascii) {
    const std::u16string run(ascii, u'a');
    cases.push_back(run + u"\u00E9" + run + u"\U0001F600" + std::u16string(20, u'b'));
  }
  const std::u16string past(40, u'x');
  cases.push_back(u"\u4E2D\u6587 \u4E2D" + past + u"\u4E2D\u6587" + past);
  // Units whose one byte looks like ASCII in the other byte order, and the
  // first and last of ASCII.
  cases.push_back(past + u"\u0141\u4100\u0080\u007F" + past + std::u16string(1, u'\0') + u"\u00FF\uFF00");
  // Short runs of ASCII between other characters.
  cases.push_back(u"\u00E9ab\u00E9abcdefghijklmno\u00E9abcdefghijklmnop\u00E9" + past);
  // Surrogates that make no pair: alone, before ASCII, after ASCII, at the end.
  cases.push_back(past + u"\xD83D" + past);
  cases.push_back(past + u"\xDE00" + past);
  cases.push_back(past + u"\xD83D\xD83D\xDE00" + past);
  cases.push_back(past + u"\xD83D");
  cases.push_back(std::u16string(1000, u'y') + u"\u00E9" + std::u16string(1000, u'z'));

  for (const std::u16string& units : cases) {
    for (const bool bigEndian : {false, true}) {
      for (const std::string& tail : {std::string(), std::string("\n")}) {
        // An odd byte at the end is no unit.
        const std::string bytes = unitBytes(units, bigEndian) + tail;
        const std::string part = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + bytes;
        const std::string expected = readByICU(bytes, bigEndian);
        const auto where = [&](std::string_view how) {
          return std::to_string(units.size()) + " units" + (bigEndian ? ", big-endian" : "") +
                 (tail.empty() ? "" : ", an odd byte") + ", " + std::string(how);
        };
        // The long case is cut at every offset near its one other character.
        const std::size_t from = part.size() > 1000 ? 1990 : 0, to = part.size() > 1000 ? 2030 : part.size();
        for (std::size_t cut = from; cut <= to; ++cut)
          EXPECT_EQ(transcoded(part, {cut}, cut % 2 == 0), expected)
              << where("cut at " + std::to_string(cut));
        for (const std::size_t piece : {1, 2, 3, 5, 16, 17, 33}) {
          std::vector<std::size_t> cuts;
          for (std::size_t cut = piece; cut < part.size(); cut += piece) cuts.push_back(cut);
          EXPECT_EQ(transcoded(part, cuts, piece % 2 == 1), expected)
              << where("in pieces of " + std::to_string(piece));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavlo::XMLTranscoderTests
