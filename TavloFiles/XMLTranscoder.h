#pragma once
// A part in any encoding but UTF-8 read as UTF-8 as it inflates, so that the
// filters and bounds of the UTF-8 readers apply to it as they do to a part in
// UTF-8, and a part rewritten from what they read is UTF-8 and says so. The
// part's first bytes tell its form: UTF-32 by its byte-order mark or the
// zeros of "<" in 32 bits; UTF-16 as the parser tells it, by a byte-order
// mark or a zero byte (ASCII in 16 bits: a zero first is big-endian); else
// the encoding its XML declaration names, when ICU knows it (ISO-8859-1,
// windows-1252, GB18030, Shift_JIS...), also after a UTF-8 byte-order mark,
// as the parser takes it. Any other part is handed on as it
// comes: UTF-8, or an encoding ICU does not know, which the parser refuses.
// A character cut by a piece's end waits for the next piece. The declaration
// of a transcoded part is made to name UTF-8; in UTF-16 or UTF-32, one naming
// another encoding, which the parser refuses for such a part, is made to
// name one it refuses for UTF-8 text. In UTF-16, runs of ASCII, most of any
// part, are narrowed here many units at a time; ICU converts the rest.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace tavlo {

class XMLTranscoder {
 public:
  XMLTranscoder();
  ~XMLTranscoder();
  XMLTranscoder(const XMLTranscoder&) = delete;
  XMLTranscoder& operator=(const XMLTranscoder&) = delete;

  // The UTF-8 text of the next bytes of the part, valid until the next call:
  // the bytes themselves for a part it hands on. `last`: none follow.
  // Where the bytes are not text in the part's encoding (a lone surrogate, an
  // end inside a character, a byte the encoding does not map) the text ends
  // in a byte no UTF-8 holds, which the parser refuses where it stands;
  // nothing follows. That is stricter than the parser reading UTF-16 itself,
  // which lets a high surrogate that another unit follows pass: a lone
  // surrogate is no character, so no part holds one.
  std::string_view feed(std::string_view bytes, bool last = false);
  // The one decision on a part's encoding, asked by every reading of raw
  // XML as the parser makes it. Whether a part whose first bytes are `head`
  // (two at least, or the whole part) is in UTF-16: a byte-order mark, or a
  // zero in either of the first two bytes, the first for big-endian.
  static bool isWide(std::string_view head);
  // Whether a declared encoding's name is UTF-8's, in any case: the parser
  // knows no other spelling ("utf8" is none).
  static bool namesUTF8(std::string_view name);
  // Whether the reader reads 8-bit text in the declared encoding: UTF-8,
  // ISO-8859-1 and US-ASCII, which the parser knows, and any encoding of one
  // byte a character that ICU knows (windows-1252 and the like), which the
  // scanner gives it a table for. It refuses a part that names any other.
  static bool parserReads(std::string_view name);
  // Whether the part is transcoded: known once its first bytes came.
  bool transcodes() const { return form_ != Form::unknown && form_ != Form::asItComes; }
  // Whether a part whose first bytes are `head` (its declaration's end
  // among them, or the whole part) is transcoded.
  static bool transcodes(std::string_view head);
  // Whether the bytes so far were no UTF-16.
  bool failed() const { return failed_; }
  // Whether the part declares an encoding other than UTF-8 that it hands on
  // as it comes (ISO-2022-JP, one ICU does not know, a 16- or 32-bit one
  // named by 8-bit text): no reading here takes its bytes as text, so none
  // may search them for names or splice text into them. Known once its
  // first bytes came.
  bool handsOnUnread() const { return handsOnUnread_; }

 private:
  enum class Form { unknown, asItComes, littleEndian, bigEndian, declared };
  // The form the part's first bytes tell, and the converter of a declared
  // encoding or of UTF-32 (none for UTF-16). Whether more bytes are needed
  // to tell it, unless the part ends.
  static bool tells(std::string_view head);
  static Form formOf(std::string_view head, std::string& converterName);
  // The converter a declared encoding is read with, as other programs read
  // it; none for one ICU does not know or that no converter reads so.
  static std::optional<std::string> converterFor(std::string_view declared);
  void decide(std::string_view head);
  void transcode(std::string_view bytes, bool last);
  // Passes the bytes through the converter; `flush`: none follow.
  void convert(std::string_view bytes, bool flush);
  // Units the converter took as characters, as UTF-8.
  void append(std::u16string_view units);
  // Holds the text of an XML declaration until its end, to rename its encoding.
  void sayUTF8();
  std::string renamed(std::string declaration) const;

  Form form_ = Form::unknown;
  bool utf32_ = false;
  std::size_t markBytes_ = 0;  // of a byte-order mark, left out
  std::string head_;           // the first bytes, until the form is known
  std::string declaration_;
  bool declarationDone_ = false;
  bool failed_ = false;
  bool handsOnUnread_ = false;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter_;
  std::u16string units_;
  std::string text_;
};

}  // namespace tavlo
