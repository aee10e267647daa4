/*
 * Converts between raw bytes and UTF-8 text for each supported encoding, names each encoding's
 * byte order mark, and holds the shared default format. Decoding and encoding return none when a
 * conversion fails; UTF-8 is only validated, never converted.
 */
#include "TavloFiles/CSVFormat.h"

#include "platform/Text.h"

namespace tavlo {

std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8:
      // Valid UTF-8 is copied unchanged, in the same way encodeText treats UTF-8.
      if (!Text::isValidUTF8(bytes)) return std::nullopt;
      return std::string(bytes);
    case TextEncoding::utf16LittleEndian:
      return Text::decodeUTF16LE(bytes);
    case TextEncoding::utf16BigEndian:
      return Text::decodeUTF16BE(bytes);
    case TextEncoding::gb18030:
      return Text::decodeGB18030(bytes);
  }
  // This is reached only for a value outside the listed encodings.
  return std::nullopt;
}

std::optional<std::string> encodeText(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8:
      if (!Text::isValidUTF8(text)) return std::nullopt;
      return std::string(text);
    case TextEncoding::utf16LittleEndian:
      return Text::encodeUTF16LE(text);
    case TextEncoding::utf16BigEndian:
      return Text::encodeUTF16BE(text);
    case TextEncoding::gb18030:
      return Text::encodeGB18030(text);
  }
  return std::nullopt;
}

std::string_view byteOrderMark(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8:
      return "\xEF\xBB\xBF";
    case TextEncoding::utf16LittleEndian:
      return "\xFF\xFE";
    case TextEncoding::utf16BigEndian:
      return "\xFE\xFF";
    case TextEncoding::gb18030:
      // GB18030 has no byte order mark, so the empty view means nothing is written or expected.
      return {};
  }
  return {};
}

const CSVFormat& CSVFormat::standard() {
  // A single instance is built on the first call and shared by every later call.
  static const CSVFormat format{TextEncoding::utf8, true, U',', "\r\n", true};
  return format;
}

}  // namespace tavlo
