#pragma once
// How a delimited text file is laid out: its encoding (and byte-order mark),
// field delimiter, line ending and whether it ends with a line break. Read
// from a file so that saving writes it back the way it came.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

enum class TextEncoding : std::uint8_t { utf8, utf16LittleEndian, utf16BigEndian, gb18030 };

// The text (UTF-8) of bytes in an encoding, strictly: none for any ill-formed
// or unmappable sequence. A byte-order mark is not removed here.
std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding);
// The bytes of a UTF-8 text in an encoding, without a byte-order mark; none
// when a character cannot be represented.
std::optional<std::string> encodeText(std::string_view text, TextEncoding encoding);
// EF BB BF, FF FE or FE FF; empty for an encoding without a mark.
std::string_view byteOrderMark(TextEncoding encoding);

struct CSVFormat {
  TextEncoding encoding = TextEncoding::utf8;
  bool hasByteOrderMark = false;
  char32_t delimiter = U',';
  std::string lineEnding = "\r\n";  // "\r\n", "\n" or "\r"
  bool endsWithLineBreak = true;

  // UTF-8 with a byte-order mark, comma, CR LF, final line break: the layout
  // of a sheet that was not read from a delimited file.
  static const CSVFormat& standard();

  friend bool operator==(const CSVFormat&, const CSVFormat&) = default;
};

}  // namespace tavlo
