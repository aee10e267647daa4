#include "TavloFiles/XMLTranscoder.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo {

namespace {

// A declaration longer than the parser reads of one piece of markup is
// refused by it whatever it says: it is handed on as it is.
constexpr std::size_t longestDeclaration = XMLScanner::longestMarkup;
// Input transcoded per round, so that the units between stay small.
constexpr std::size_t round = 1 << 16;
constexpr std::string_view noUTF8 = "\xFF";

}  // namespace

XMLTranscoder::XMLTranscoder() : converter_(nullptr, ucnv_close) {}

XMLTranscoder::~XMLTranscoder() = default;

std::string_view XMLTranscoder::feed(std::string_view bytes, bool last) {
  if (form_ == Form::asItComes) return bytes;
  if (failed_) return {};
  if (form_ == Form::unknown) {
    // A first piece of two bytes or more, nearly every part's, is read in
    // place: a part not in UTF-16 is never copied.
    std::string held;
    std::string_view head = bytes;
    if (!head_.empty() || (bytes.size() < 2 && !last)) {
      head_.append(bytes);
      if (head_.size() < 2 && !last) return {};
      held = std::exchange(head_, {});
      head = held;
    }
    decide(head);
    if (form_ == Form::asItComes) {
      if (held.empty()) return bytes;
      text_ = std::move(held);
      return text_;
    }
    transcode(head.substr(head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ? 2 : 0), last);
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

void XMLTranscoder::decide(std::string_view head) {
  const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 1; };
  const unsigned first = byte(0), second = byte(1);
  if ((first == 0xFE && second == 0xFF) || (first == 0 && head.size() >= 2)) {
    form_ = Form::bigEndian;
  } else if ((first == 0xFF && second == 0xFE) || second == 0) {
    form_ = Form::littleEndian;
  } else {
    form_ = Form::asItComes;
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  converter_.reset(ucnv_open(form_ == Form::bigEndian ? "UTF-16BE" : "UTF-16LE", &status));
  if (U_SUCCESS(status))
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
}

void XMLTranscoder::transcode(std::string_view bytes, bool last) {
  text_.clear();
  units_.resize(round);
  do {
    const std::string_view now = bytes.substr(0, std::min(bytes.size(), round));
    bytes.remove_prefix(now.size());
    const char* source = now.data();
    UErrorCode status = U_BUFFER_OVERFLOW_ERROR;
    while (status == U_BUFFER_OVERFLOW_ERROR) {
      UChar* target = units_.data();
      status = U_ZERO_ERROR;
      ucnv_toUnicode(converter_.get(), &target, units_.data() + units_.size(), &source,
                     now.data() + now.size(), nullptr, last && bytes.empty(), &status);
      // What came before a fault is text.
      append(std::u16string_view(units_.data(), std::size_t(target - units_.data())));
    }
    if (U_FAILURE(status)) {
      failed_ = true;
      return;
    }
  } while (!bytes.empty());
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
    declaration_ = XMLFragments::sayingUTF8(declaration_.substr(0, end + 2)) + declaration_.substr(end + 2);
  } else if (declaration_.size() > longestDeclaration) {
    declarationDone_ = true;
  } else {
    return;
  }
  text_ = std::exchange(declaration_, {});
}

}  // namespace tavlo
