#include "core/editing/SheetName.h"

#include <array>
#include <charconv>
#include <iterator>
#include <ostream>

#include "platform/Text.h"

namespace tavlo {

namespace {

constexpr std::array<char, 7> forbiddenCharacters = {':', '\\', '/', '?', '*', '[', ']'};

bool isForbidden(char c) {
  for (char forbidden : forbiddenCharacters) {
    if (c == forbidden) return true;
  }
  return false;
}

// The first forbidden character of the name. Checked per byte (all seven are
// ASCII) rather than per user-perceived character: a ":" carrying a combining
// mark is still a ":" in the file's sheet name, which other readers refuse.
std::optional<char> firstForbidden(std::string_view name) {
  for (char c : name) {
    if (isForbidden(c)) return c;
  }
  return std::nullopt;
}

// The code point of a surrogate encoded on its own in three bytes (ED A0..BF
// 80..BF), as a text cut inside a pair is written; none otherwise.
std::optional<char32_t> encodedSurrogateAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (byte(0) != 0xED || byte(1) < 0xA0 || byte(1) > 0xBF || (byte(2) & 0xC0) != 0x80) return std::nullopt;
  return 0xD000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
}

bool isDuplicate(std::string_view name, const std::vector<std::string>& names,
                 std::optional<std::size_t> ignoring) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (ignoring && *ignoring == i) continue;
    if (Text::equalsCaseInsensitive(name, names[i])) return true;
  }
  return false;
}

std::string copySuffix(std::size_t n) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
  return " (" + std::string(digits, end) + ")";
}

// The first free "base (n)" for n = 2, 3, ...; none when `tries` candidates fail.
std::optional<std::string> numberedName(std::string_view base, const std::vector<std::string>& names,
                                        std::size_t tries) {
  for (std::size_t n = 2; n < tries + 2; ++n) {
    const std::string suffix = copySuffix(n);
    const std::size_t keep = suffix.size() < SheetName::maxLength ? SheetName::maxLength - suffix.size() : 0;
    std::string candidate(base.substr(0, Text::graphemeOffset(base, keep)));
    candidate += suffix;
    if (!SheetName::problem(candidate, names)) return candidate;
  }
  return std::nullopt;
}

// The name without forbidden characters and leading apostrophes, and with the
// characters a file cannot carry replaced: a base from which only duplicates
// can make a numbered name fail.
std::string cleanedBase(std::string_view name) {
  std::string cleaned;
  for (char c : SheetName::writable(name)) {
    if (isForbidden(c)) continue;
    if (c == '\'' && cleaned.empty()) continue;
    cleaned += c;
  }
  return cleaned;
}

}  // namespace

namespace SheetName {

std::string Problem::description() const {
  switch (kind_) {
    case Kind::invalidCharacter:
      return "invalidCharacter(\"" + (character_ == "\\" ? std::string("\\\\") : character_) + "\")";
    case Kind::empty:
      return "empty";
    case Kind::tooLong:
      return "tooLong";
    case Kind::apostropheAtEdge:
      return "apostropheAtEdge";
    case Kind::reserved:
      return "reserved";
    case Kind::duplicate:
      return "duplicate";
    case Kind::unwritableCharacter:
      return "unwritableCharacter(" + character_ + ")";
    case Kind::notUTF8:
      return "notUTF8";
  }
  return "unknown";
}

const char* Problem::what() const noexcept {
  return what_.c_str();
}

std::optional<Problem> problem(std::string_view name, const std::vector<std::string>& names,
                               std::optional<std::size_t> ignoring) {
  if (name.empty()) return Problem::empty();
  if (Text::graphemeCount(name) > maxLength) return Problem::tooLong();
  if (auto c = firstForbidden(name)) return Problem::invalidCharacter(std::string(1, *c));
  if (auto unwritableProblem = unwritable(name)) return unwritableProblem;
  if (name.front() == '\'' || name.back() == '\'') return Problem::apostropheAtEdge();
  if (Text::equalsCaseInsensitive(name, "History")) return Problem::reserved();
  if (isDuplicate(name, names, ignoring)) return Problem::duplicate();
  return std::nullopt;
}

std::optional<Problem> unwritable(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = Text::sequenceLength(name, i);
    if (length == 0) {
      if (auto surrogate = encodedSurrogateAt(name, i))
        return Problem::unwritableCharacter(Text::codeText(*surrogate));
      return Problem::notUTF8();
    }
    const char32_t c = Text::decodeNext(name, i);
    if (Text::isUnwritable(c)) return Problem::unwritableCharacter(Text::codeText(c));
  }
  return std::nullopt;
}

std::string writable(std::string_view name) {
  if (!unwritable(name)) return std::string(name);
  std::string shown;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = Text::decodeNext(name, i);  // U+FFFD for bytes that are not UTF-8
    Text::appendUTF8(shown, Text::isUnwritable(c) ? U'\uFFFD' : c);
  }
  return shown;
}

std::string copyName(std::string_view name, const std::vector<std::string>& names) {
  // Among k names at most k candidates are taken, so k + 1 tries find a free
  // one unless the base itself breaks a rule (a leading apostrophe, or a
  // forbidden character in the part kept, as a name read from a file may);
  // then the numbering starts over from a cleaned base, which cannot.
  const std::size_t tries = names.size() + 1;
  if (auto found = numberedName(name, names, tries)) return *found;
  if (auto found = numberedName(cleanedBase(name), names, tries)) return *found;
  return "Sheet" + copySuffix(names.size() + 2);  // not reached: the cleaned base always succeeds
}

std::string acceptableName(std::string_view name) {
  if (!problem(name, {})) return std::string(name);
  std::string cleaned = cleanedBase(name);
  cleaned.resize(Text::graphemeOffset(cleaned, maxLength));
  while (!cleaned.empty() && cleaned.back() == '\'') cleaned.pop_back();
  return problem(cleaned, {}) ? std::string("Sheet1") : cleaned;
}

void PrintTo(const Problem& problem, std::ostream* out) {
  *out << problem.description();
}

}  // namespace SheetName

std::string SheetEditError::description() const {
  if (kind_ == Kind::lastVisibleSheet) return "lastVisibleSheet";
  return "invalidName(" + (problem_ ? problem_->description() : std::string()) + ")";
}

const char* SheetEditError::what() const noexcept {
  return what_.c_str();
}

void PrintTo(const SheetEditError& error, std::ostream* out) {
  *out << error.description();
}

}  // namespace tavlo
