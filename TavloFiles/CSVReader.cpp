#include "TavloFiles/CSVReader.h"

#include <array>
#include <filesystem>
#include <limits>
#include <optional>

#include "TavloFiles/CSVSplitter.h"
#include "TavloFiles/TextInterner.h"
#include "core/formats/DateSerial.h"
#include "core/model/DecimalMath.h"
#include "core/model/IntegerText.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

namespace tavlo::CSVReader {
namespace {

// --- Decoding ------------------------------------------------------------------

struct Decoded {
  std::string owned;      // the text when it had to be converted
  std::string_view text;  // the text, in `owned` or in the input bytes
  TextEncoding encoding;
  bool hasByteOrderMark;
};

std::optional<Decoded> decode(std::string_view bytes) {
  for (TextEncoding encoding :
       {TextEncoding::utf8, TextEncoding::utf16LittleEndian, TextEncoding::utf16BigEndian}) {
    const std::string_view mark = byteOrderMark(encoding);
    if (!bytes.starts_with(mark)) continue;
    const std::string_view rest = bytes.substr(mark.size());
    if (encoding == TextEncoding::utf8) {
      if (!Text::isValidUTF8(rest)) return std::nullopt;
      return Decoded{{}, rest, encoding, true};
    }
    auto text = decodeText(rest, encoding);
    if (!text) return std::nullopt;
    Decoded result{std::move(*text), {}, encoding, true};
    result.text = result.owned;
    return result;
  }
  if (Text::isValidUTF8(bytes)) return Decoded{{}, bytes, TextEncoding::utf8, false};
  if (auto text = Text::decodeGB18030(bytes)) {
    Decoded result{std::move(*text), {}, TextEncoding::gb18030, false};
    result.text = result.owned;
    return result;
  }
  return std::nullopt;
}

// --- Field typing ----------------------------------------------------------------

// Splits at every one of the separator bytes, dropping empty pieces; false when
// there are more than `capacity` pieces.
template <std::size_t N>
bool splitPieces(std::string_view text, std::string_view separators, std::array<std::string_view, N>& pieces,
                 std::size_t& count) {
  // One or two separators: compared byte by byte, not searched for per byte.
  const auto isSeparator = [separators](char c) {
    for (const char separator : separators) {
      if (c == separator) return true;
    }
    return false;
  };
  count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end > start) {
      if (count == N) return false;
      pieces[count++] = text.substr(start, end - start);
    }
    start = end + 1;
  }
  return true;
}

std::optional<Decimal> dateSerial(std::string_view t) {
  // Empty pieces are dropped, so a leading separator ("/2024/03/05") still
  // leaves the year first; any other first character cannot start a date.
  if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '+' || t[0] == '-' || t[0] == '/'))
    return std::nullopt;
  const std::size_t space = t.find(' ');
  const std::string_view datePart = t.substr(0, space);
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  if (!splitPieces(datePart, "-/", pieces, count) || count != 3) return std::nullopt;
  if (pieces[0].size() != 4) return std::nullopt;  // only ASCII survives IntegerText::parse below
  const auto year = IntegerText::parse(pieces[0]);
  const auto month = IntegerText::parse(pieces[1]);
  const auto day = IntegerText::parse(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  if (*year < 1900 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 ||
      *day > DateSerial::daysInMonth(*year, *month))
    return std::nullopt;
  const Decimal serial(DateSerial::serial(CivilDate{*year, *month, *day}, DateSystem::from1900));
  if (space == std::string_view::npos) return serial;

  std::array<std::string_view, 3> timePieces;
  if (!splitPieces(t.substr(space + 1), ":", timePieces, count) || count < 2) return std::nullopt;
  const auto hours = IntegerText::parse(timePieces[0]);
  const auto minutes = IntegerText::parse(timePieces[1]);
  if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return std::nullopt;
  Decimal seconds(*hours * 3600 + *minutes * 60);
  if (count == 3 && IntegerText::isInteger(timePieces[2])) {
    if (auto s = DecimalMath::parse(timePieces[2])) seconds += *s;
  }
  return serial + seconds / Decimal(86400);
}

// The digits that carry a number's value: zeros before the first other digit
// are not (0.333333333333333, as the writer puts 1/3), nor are the trailing
// zeros of an integer (1e20, as the writer puts it in full).
std::size_t significantDigits(std::string_view t) {
  std::size_t numeric = 0, trailingZeros = 0;
  bool integer = true;  // only ASCII digits after an optional sign, before an optional "%"
  for (std::size_t i = 0; i < t.size();) {
    const unsigned char byte = static_cast<unsigned char>(t[i]);
    if (byte < 0x80) {
      if (byte >= '0' && byte <= '9') {
        if (byte != '0' || numeric > 0) ++numeric;
        trailingZeros = byte == '0' && numeric > 0 ? trailingZeros + 1 : 0;
      } else if (!(i == 0 && (byte == '+' || byte == '-')) && !(byte == '%' && i + 1 == t.size())) {
        integer = false;
      }
      ++i;
    } else if (Text::hasNumericType(Text::decodeNext(t, i))) {
      ++numeric;
      integer = false;
    } else {
      integer = false;
    }
  }
  return integer ? numeric - trailingZeros : numeric;
}

// A code such as 007 or 00; "0%" is zero percent, as the writer puts it.
bool hasLeadingZero(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return t.size() > 1 && t[0] == '0' && !(t.starts_with("0.") || t == "0%");
}

// Leaves identifiers and codes (007, 16-digit account numbers) as text.
bool looksLikePlainNumber(std::string_view t) {
  return significantDigits(t) <= 15 && !hasLeadingZero(t);
}

// Whether DecimalMath::parse could read the text: after an optional sign its
// grammar wants a digit or a point. Most texts ("Berlin", "Client 7") stop
// here, before the digit count and the parse.
bool mayStartANumber(std::string_view t) {
  const std::size_t first = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  return first < t.size() && ((t[first] >= '0' && t[first] <= '9') || t[first] == '.');
}

std::optional<bool> booleanValue(std::string_view t) {
  if (t.empty() || t.size() > 32) return std::nullopt;
  // An ASCII letter upper-cases to itself in upper case, so only a T or an F
  // can begin the words; other ASCII starts (every number) stop here.
  const char first = t[0];
  if (static_cast<unsigned char>(first) < 0x80 && first != 't' && first != 'T' && first != 'f' &&
      first != 'F')
    return std::nullopt;
  std::string upper;
  if (Text::isASCII(t)) {
    if (t.size() != 4 && t.size() != 5) return std::nullopt;
    for (char c : t) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  } else {
    upper = Text::uppercased(t);
  }
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  return std::nullopt;
}

// The first line break, quotes or not; CR LF for a text without one.
std::string_view lineEndingOf(std::string_view text) {
  const std::size_t first = text.find_first_of("\r\n");
  if (first == std::string_view::npos) return "\r\n";
  if (text[first] == '\n') return "\n";
  return text.substr(first + 1).starts_with('\n') ? "\r\n" : "\r";
}

std::string sheetNameFromPath(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

}  // namespace

const StyleTable& importStyles() {
  static const StyleTable table = [] {
    StyleTable styles;
    styles.customNumberFormats = {{164, "yyyy-mm-dd"}, {165, "yyyy-mm-dd hh:mm:ss"}};
    for (int id : {0, 164, 165, 9, 10}) {
      CellFormat format;
      format.numberFormatID = id;
      styles.cellFormats.push_back(format);
    }
    styles.fonts = StyleTable::defaultFonts();
    styles.fills = StyleTable::defaultFills();
    styles.borders = StyleTable::defaultBorders();
    return styles;
  }();
  return table;
}

namespace {

// The cell of a field that is a boolean, date, percentage or plain number;
// none for a text.
std::optional<Cell> typedCell(std::string_view field) {
  const std::string_view t = Text::trimmed(field);
  if (auto truth = booleanValue(t)) return Cell(CellValue::boolean(*truth));
  if (auto serial = dateSerial(t)) {
    return Cell(CellValue::number(*serial), std::nullopt, DecimalMath::isInteger(*serial) ? 1 : 2);
  }
  if (mayStartANumber(t) && looksLikePlainNumber(t)) {
    if (auto number = DecimalMath::parse(t)) {
      int style = 0;
      if (t.ends_with('%')) style = t.find('.') != std::string_view::npos ? 4 : 3;
      return Cell(CellValue::number(*number), std::nullopt, style);
    }
  }
  return std::nullopt;
}

}  // namespace

bool isNumberKeptAsText(std::string_view field) {
  const std::string_view t = Text::trimmed(field);
  return mayStartANumber(t) && significantDigits(t) > 15 && !hasLeadingZero(t) &&
         DecimalMath::parse(t).has_value();
}

Cell cellFor(std::string_view field) {
  if (auto cell = typedCell(field)) return std::move(*cell);
  return Cell(CellValue::text(field));
}

char32_t detectDelimiter(std::string_view text) {
  static constexpr std::array<char, 4> candidates = {',', '\t', ';', '|'};
  constexpr std::size_t sampleLines = 50;
  using Counts = std::array<int, 4>;
  std::vector<Counts> lines;
  Counts current{};
  bool inQuotes = false;
  for (std::size_t i = 0; i < text.size() && lines.size() < sampleLines; ++i) {
    const char c = text[i];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      continue;
    } else if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current = {};
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      for (std::size_t k = 0; k < candidates.size(); ++k) current[k] += c == candidates[k];
    }
  }
  if (lines.size() < sampleLines && (current[0] | current[1] | current[2] | current[3]) != 0)
    lines.push_back(current);

  std::size_t best = 0;
  std::size_t bestScore = 0;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    // The number of lines sharing the candidate's most common non-zero count.
    std::size_t score = 0;
    for (const Counts& line : lines) {
      if (line[k] == 0) continue;
      std::size_t same = 0;
      for (const Counts& other : lines) same += other[k] == line[k];
      score = std::max(score, same);
    }
    if (score > bestScore) {
      best = k;
      bestScore = score;
    }
  }
  return static_cast<char32_t>(candidates[best]);
}

std::vector<std::vector<std::string>> rows(std::string_view text, char32_t delimiter) {
  std::vector<std::vector<std::string>> result;
  std::vector<std::string> row;
  CSVSplitter::splitFields(
      text, CSVSplitter::delimiterText(delimiter),
      [&](std::int64_t, std::int64_t, std::string_view field) { row.emplace_back(field); },
      [&](std::int64_t, std::int64_t) {
        result.push_back(std::move(row));
        row.clear();
      });
  return result;
}

CSVDocument read(std::string_view bytes, std::string_view sheetName) {
  return *read(bytes, sheetName, std::numeric_limits<std::int64_t>::max());
}

std::optional<CSVDocument> read(std::string_view bytes, std::string_view sheetName, std::int64_t maxCells) {
  auto decoded = decode(bytes);
  if (!decoded) throw CSVError::unreadableText();
  const std::string_view text = decoded->text;

  CSVFormat format;
  format.encoding = decoded->encoding;
  format.hasByteOrderMark = decoded->hasByteOrderMark;
  format.delimiter = detectDelimiter(text);
  format.lineEnding = std::string(lineEndingOf(text));
  format.endsWithLineBreak = text.empty() || text.back() == '\n' || text.back() == '\r';

  Sheet sheet(1, sheetName.empty() ? std::string("Sheet1") : std::string(sheetName));
  TextInterner texts;
  // Fields come in row-major order, so leaves fill one after another and no
  // cell descends from the root.
  SparseGrid<Cell>::Appender cellsInOrder;
  struct TooManyCells {};
  std::int64_t cells = 0;
  try {
    CSVSplitter::splitFields(
        text, CSVSplitter::delimiterText(format.delimiter),
        [&](std::int64_t row, std::int64_t column, std::string_view field) {
          if (field.empty()) return;
          if (++cells > maxCells) throw TooManyCells{};
          if (auto cell = typedCell(field)) {
            cellsInOrder.append(row, column, std::move(*cell));
          } else {
            cellsInOrder.append(row, column, Cell(CellValue::text(texts.text(field))));
          }
        },
        [](std::int64_t, std::int64_t) {});
  } catch (const TooManyCells&) {
    return std::nullopt;
  }
  sheet.cells = std::move(cellsInOrder).finish();

  std::vector<Sheet> sheets;
  sheets.push_back(std::move(sheet));
  Workbook workbook(std::move(sheets), importStyles(), DateSystem::from1900, {},
                    Workbook::defaultThemeColors());
  return CSVDocument{std::move(workbook), std::move(format)};
}

CSVDocument readContentsOf(const std::string& path) {
  const std::string bytes = FileIO::readFile(path);
  return read(bytes, sheetNameFromPath(path));
}

}  // namespace tavlo::CSVReader
