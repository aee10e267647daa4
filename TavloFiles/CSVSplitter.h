#pragma once
// The quote-aware field splitter behind CSVReader::rows, for callers that look
// at each field once (reading into a sheet, checking a saved file) and so need
// no copy of the rows.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace tavlo::CSVSplitter {

// Delimiters, quotes and line breaks are ASCII, so in UTF-8 they are found by
// their bytes: no byte of a multi-byte sequence can be mistaken for them.
// CR LF is one line break; a quote followed by a combining mark still counts as
// a quote (only these few characters are ever compared).

inline std::string delimiterText(char32_t delimiter) {
  std::string text;
  Text::appendUTF8(text, delimiter);
  return text;
}

// Splits the text into fields, calling field(row, column, text) for each and
// rowEnd(row, fieldCount) after each row. A field's text is a view into the
// input when it holds no quoting, else into a buffer the splitter reuses: it
// is valid only during the call.
template <class Field, class RowEnd>
void splitFields(std::string_view text, std::string_view delimiter, Field&& field, RowEnd&& rowEnd) {
  const std::size_t n = text.size();
  const bool singleByte = delimiter.size() == 1;
  const char delimiterByte = delimiter.empty() ? '\0' : delimiter[0];
  std::string scratch;
  bool quoted = false;         // the field went through quotes: its text is scratch + text[runStart, i)
  std::size_t fieldStart = 0;  // unquoted fields: text[fieldStart, i)
  std::size_t runStart = 0;
  std::int64_t row = 0, column = 0;
  std::size_t i = 0;

  auto fieldIsEmpty = [&] { return quoted ? scratch.empty() && runStart == i : i == fieldStart; };
  auto endField = [&] {
    if (quoted) {
      scratch.append(text.substr(runStart, i - runStart));
      field(row, column, std::string_view(scratch));
    } else {
      field(row, column, text.substr(fieldStart, i - fieldStart));
    }
    ++column;
    quoted = false;
  };

  while (i < n) {
    const char c = text[i];
    if (c == '"' && fieldIsEmpty()) {
      quoted = true;
      scratch.clear();
      ++i;
      for (;;) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {
          scratch.append(text.substr(i));
          i = runStart = n;
          break;
        }
        scratch.append(text.substr(i, quote - i));
        if (quote + 1 < n && text[quote + 1] == '"') {
          scratch.push_back('"');
          i = quote + 2;
          continue;
        }
        i = runStart = quote + 1;
        break;
      }
      continue;
    }
    const bool atDelimiter = singleByte
                                 ? c == delimiterByte
                                 : !delimiter.empty() && text.compare(i, delimiter.size(), delimiter) == 0;
    if (atDelimiter) {
      endField();
      i += delimiter.size();
      fieldStart = i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endField();
      rowEnd(row, column);
      ++row;
      column = 0;
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      fieldStart = i;
      continue;
    }
    ++i;
  }
  if (!fieldIsEmpty() || column > 0) {
    endField();
    rowEnd(row, column);
  }
}

}  // namespace tavlo::CSVSplitter
