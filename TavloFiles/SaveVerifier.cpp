#include "TavloFiles/SaveVerifier.h"

#include <algorithm>
#include <limits>
#include <map>

#include "TavloFiles/AISheetMarks.h"
#include "TavloFiles/XMLScanner.h"
#include "core/editing/FormulaRewriter.h"
#include "core/editing/FormulaText.h"
#include "core/editing/SheetName.h"
#include "core/model/DecimalMath.h"
#include "platform/FileIO.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"

namespace tavlo::SaveVerifier {

namespace {

[[noreturn]] void fail(std::string message) {
  throw XLSXWriteError::verificationFailed(std::move(message));
}

[[noreturn]] void unreadable(const XLSXError& error) {
  fail("The saved file can't be read back (" + error.textualForm() + ").");
}

// What is compared of one cell.
struct CellImage {
  std::string value;
  std::optional<std::string> formula;
  std::optional<CellRange> arrayRange;
  // A data table's element where it stands, which the save writes there.
  std::optional<std::vector<std::pair<std::string, std::string>>> dataTable;
  int style = 0;
  bool operator==(const CellImage&) const = default;

  // `withText` false leaves the formula's text out (known to be the same).
  CellImage(const Cell& cell, CellAddress at, bool withText) : style(cell.styleIndex) {
    const CellFormula* cellFormula = cell.formula();
    if (cellFormula) {
      std::string shifted;
      formula = withText ? FormulaRewriter::storageForm(FormulaText::view(*cellFormula, at, shifted))
                         : std::string();
      arrayRange = cellFormula->arrayRange;
      if (const KeptFormulaMarkup* kept = cellFormula->kept.get();
          kept && kept->dataTable && kept->dataTable->at == at)
        dataTable = kept->dataTable->attributes;
    }
    const CellValue& v = cell.value;
    if (const Decimal* number = v.asNumber()) {
      value = "n" + DecimalMath::plainString(DecimalMath::roundSignificant(*number, 17));
    } else if (const std::string* text = v.asText()) {
      value = "s" + *text;
    } else if (const bool* boolean = v.asBoolean()) {
      value = *boolean ? "b1" : "b0";
    } else if (const CellError* error = v.asError()) {
      // A formula's circular mark is the engine's own, never written.
      if (!(cellFormula && error->kind() == CellError::Kind::circular)) value = "e" + error->code();
    }
  }
};

// Reads nothing: a scan with it parses a part in its declared encoding.
struct ParsingOnly : XMLScanHandler {
  void start(std::string_view, const XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
};

// Whether the source's part of that name already uses a prefix nothing
// binds where it stands.
bool sourceUsesUnboundPrefixes(const XLSXSource& source, const std::string& part) {
  PrefixCheckingHandler checker;
  try {
    source.package->scan(part, checker, std::numeric_limits<std::int64_t>::max());
  } catch (const XLSXError& error) {
    return error.kind() == XLSXError::Kind::malformedXML &&
           error.reason().ends_with(XMLScanner::unboundPrefix);
  }
  return false;
}

using StoredCells = std::vector<std::pair<CellAddress, const Cell*>>;

StoredCells storedCells(const Sheet& sheet, bool skipBlank) {
  StoredCells cells;
  cells.reserve(std::size_t(sheet.cells.count()));
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (!(skipBlank && cell.isBlank())) cells.emplace_back(address, &cell);
  });
  return cells;
}

bool sameImage(const Cell& x, const Cell& y, CellAddress at) {
  const CellFormula* fx = x.formula();
  const CellFormula* fy = y.formula();
  // A group read back with the same anchor and text has the same text at
  // every cell: it is not made again for each.
  const bool sameGroup = fx && fy && fx->isShared() && fx->anchor == fy->anchor && fx->source == fy->source;
  return CellImage(x, at, !sameGroup) == CellImage(y, at, !sameGroup);
}

bool before(CellAddress a, CellAddress b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// The first address, in row then column order, whose images differ.
std::optional<CellAddress> firstDifferentCell(const Sheet& saved, const Sheet& readBack) {
  const StoredCells a = storedCells(saved, true);
  const StoredCells b = storedCells(readBack, false);
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && before(a[i].first, b[j].first))) return a[i].first;
    if (i == a.size() || before(b[j].first, a[i].first)) return b[j].first;
    const Cell& x = *a[i].second;
    const Cell& y = *b[j].second;
    if (!(x == y) && !sameImage(x, y, a[i].first)) return a[i].first;
    ++i;
    ++j;
  }
  return std::nullopt;
}

// What a file kept beside the formats is written where the part allows
// (its prefixes bound): the formats are compared without it.
std::vector<ColumnFormat> sortedColumns(const Sheet& sheet) {
  std::vector<ColumnFormat> columns = *sheet.columns;
  for (ColumnFormat& column : columns) column.kept.reset();
  std::stable_sort(columns.begin(), columns.end(), [](const ColumnFormat& a, const ColumnFormat& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
  });
  return columns;
}

std::vector<RowRun> rowSettings(const Sheet& sheet) {
  std::vector<RowRun> runs;
  sheet.rowFormats.forEachRun([&](const RowRun& run) {
    RowFormat format = run.format;
    format.kept.reset();
    if (format.saysNothing()) return;
    if (!runs.empty() && std::int64_t{runs.back().last} + 1 == run.first && runs.back().format == format) {
      runs.back().last = run.last;
    } else {
      runs.push_back({run.first, run.last, std::move(format)});
    }
  });
  return runs;
}

std::optional<FrozenPanes> frozenOrNone(const std::optional<FrozenPanes>& frozen) {
  if (!frozen || (frozen->rows <= 0 && frozen->columns <= 0)) return std::nullopt;
  return frozen;
}

// The sheet's own default row height, or the one the writer puts into a part
// that states none: a sheet saved without one may read back with it.
bool sameDefaultRowHeight(const Sheet& saved, const Sheet& readBack, double writerRowHeight) {
  if (saved.defaultRowHeight == readBack.defaultRowHeight) return true;
  return !saved.defaultRowHeight && readBack.defaultRowHeight == writerRowHeight;
}

void checkCopiedEntries(const XLSXWriteResult& written, const ZipArchive& readBack,
                        const XLSXSource& source) {
  const ZipArchive& original = source.package->zip();
  for (const std::string& name : written.copiedEntries) {
    const ZipEntry* before = original.entry(name);
    const ZipEntry* after = readBack.entry(name);
    bool same = before && after && before->method == after->method && before->crc32 == after->crc32 &&
                before->uncompressedSize == after->uncompressedSize &&
                before->compressedSize == after->compressedSize;
    if (same) {
      try {
        const auto a = original.compressedData(*before);
        const auto b = readBack.compressedData(*after);
        same = std::equal(a.begin(), a.end(), b.begin(), b.end());
      } catch (const ZipError&) {
        same = false;
      }
    }
    if (!same) fail("Part " + name + " wasn't copied over unchanged.");
  }
}

// Equal compressed bytes, method and CRC inflate alike, so one side is
// extracted: that proves the bytes are sound. A part the source has already
// inflated whole with its CRC matching (opening or the structure lock read it)
// is proven without inflating it again.
void extractCopiedEntries(const XLSXWriteResult& written, const ZipArchive& zip, const ZipArchive& original) {
  std::vector<const std::string*> names;
  for (const std::string& name : written.copiedEntries) {
    if (!zip.takeSoundness(*zip.entry(name), original, *original.entry(name))) names.push_back(&name);
  }
  ParallelWork::forEach(names.size(), [&](std::size_t i) {
    try {
      zip.contentsInChunks(*zip.entry(*names[i]), [](std::span<const std::uint8_t>) {});
    } catch (const ZipError&) {
      fail("Part " + *names[i] + " wasn't copied over unchanged.");
    }
  });
}

void checkSharedStrings(const XLSXSource& readBack, const XLSXSource& source) {
  const SharedStringTexts& before = *source.sharedStrings;
  bool same = readBack.sharedStrings->startsWith(before);
  if (same) {
    const auto end = readBack.richStrings->lower_bound(std::int64_t(before.size()));
    same = std::equal(readBack.richStrings->begin(), end, source.richStrings->begin(),
                      source.richStrings->end());
  }
  if (!same) fail("The saved file's shared strings don't begin with the original ones.");
}

// A kept sheet's part is not read back, so what its cells name is what they
// named when its source was read: an item past the source's last showed
// empty, and must still be empty (or missing), never a text this save
// appended. The read-back source remembers it, and what its reading
// charged, for the next.
void checkKeptSheetsSharedStrings(const XLSXWriteResult& written, const Workbook& workbook,
                                  XLSXSource& readBack, const XLSXSource& source) {
  const std::int64_t items = std::int64_t(source.sharedStrings->size());
  const SharedStringTexts& backItems = *readBack.sharedStrings;
  // The first item past the source's that is not empty and plain.
  std::int64_t firstText = items;
  while (firstText < std::int64_t(backItems.size()) && backItems[std::size_t(firstText)].empty() &&
         !readBack.richStrings->contains(firstText))
    ++firstText;
  for (const Sheet& sheet : *workbook.sheets) {
    if (written.regeneratedSheets.contains(sheet.id)) continue;
    const auto kept = source.sheets.find(sheet.id);
    const auto back = readBack.sheets.find(sheet.id);
    if (kept == source.sheets.end() || back == readBack.sheets.end()) continue;
    if (kept->second.sharedStringsReferred > firstText && firstText < std::int64_t(backItems.size()))
      fail("Sheet \u201C" + sheet.name + "\u201D names shared strings past those its file had.");
    back->second.sharedStringsReferred = kept->second.sharedStringsReferred;
    back->second.markup = kept->second.markup;
  }
}

// What no file can hold, named so that the user can find and mend it.
std::string unwritableNote(std::string_view text) {
  const std::optional<char32_t> character = Text::firstUnwritable(text);
  return character ? ": it holds the character " + Text::codeText(*character) + ", which a file can't hold"
                   : "";
}

// The first custom number format that did not come back, or the styles as a whole.
std::string stylesDifference(const StyleTable& saved, const StyleTable& back) {
  for (const auto& [id, code] : saved.customNumberFormats) {
    const auto found = back.customNumberFormats.find(id);
    if (found != back.customNumberFormats.end() && found->second == code) continue;
    const std::optional<char32_t> character = Text::firstUnwritable(code);
    if (!character) continue;
    return "The number format \u201C" + SheetName::writable(code) + "\u201D doesn't match after saving" +
           unwritableNote(code) + ".";
  }
  return "Cell styles don't match after saving.";
}

}  // namespace

std::optional<std::string> checkSheetContent(const Sheet& saved, const Sheet& readBack,
                                             double writerRowHeight) {
  const auto differs = [&](const std::string& item) {
    return "Sheet “" + saved.name + "”: " + item + " doesn't match after saving.";
  };
  if (const auto cell = firstDifferentCell(saved, readBack)) {
    const std::string name =
        "cell " + CellAddress::columnName(cell->column) + std::to_string(std::int64_t(cell->row) + 1);
    const Cell* written = saved.cells.find(cell->row, cell->column);
    const CellFormula* formula = written ? written->formula() : nullptr;
    const std::string note = formula ? unwritableNote(formula->source) : "";
    if (!note.empty())
      return "Sheet \u201C" + saved.name + "\u201D: the formula of " + name + " doesn't match after saving" +
             note + ".";
    return differs(name);
  }
  if (sortedColumns(saved) != sortedColumns(readBack)) return differs("column widths");
  if (rowSettings(saved) != rowSettings(readBack)) return differs("row heights");
  if (frozenOrNone(saved.frozen) != frozenOrNone(readBack.frozen)) return differs("frozen panes");
  if (*saved.merges != *readBack.merges) return differs("merged cells");
  if (saved.tabColor != readBack.tabColor) return differs("tab color");
  if (!sameDefaultRowHeight(saved, readBack, writerRowHeight) ||
      saved.defaultColumnWidth != readBack.defaultColumnWidth) {
    return differs("default size");
  }
  return std::nullopt;
}

XLSXDocument verify(std::vector<std::uint8_t> data, const XLSXWriteResult& written, const Workbook& workbook,
                    const XLSXSource* source, XLSXReader::MarkupLimit limit) {
  std::shared_ptr<const OPCPackage> package;
  try {
    package = std::make_shared<const OPCPackage>(std::move(data));
  } catch (const XLSXError& error) {
    unreadable(error);
  }
  // Copied entries first, on their compressed bytes: nothing is inflated yet.
  if (source) checkCopiedEntries(written, package->zip(), *source);

  // Copied worksheets are proven by their bytes, not read cell by cell.
  std::set<std::string> copied;
  if (source) {
    for (const std::string& name : written.copiedEntries) copied.insert(Text::lowercased(name));
  }
  // Weighed as an open weighs it, the kept sheets' markup counted as their
  // reading charged it: a save must never leave a file its next open refuses.
  std::int64_t keptMarkup = 0;
  if (source) {
    for (const auto& [id, part] : source->sheets)
      if (copied.contains(Text::lowercased(part.path))) keptMarkup += part.markup;
  }
  // Every part written must bind the prefixes it uses, but one whose source
  // already used a prefix nothing binds (its bytes carried over, as the
  // shared strings' items are): that is no fault of the save's.
  std::set<std::string> unchecked = copied;
  XLSXDocument readBack = [&] {
    for (;;) {
      try {
        return XLSXReader::readDocumentAsOpened(package, copied, keptMarkup, written.sharedStringItems, limit,
                                                &unchecked);
      } catch (const XLSXError& error) {
        if (error.kind() == XLSXError::Kind::malformedXML &&
            error.reason() == XLSXReader::markupRefusal(limit))
          throw XLSXWriteError::wouldNotOpen("The saved file's markup would come to more than " +
                                             std::to_string(limit.timesPackage) + " times its size.");
        if (source && error.kind() == XLSXError::Kind::malformedXML &&
            error.reason().ends_with(XMLScanner::unboundPrefix) &&
            sourceUsesUnboundPrefixes(*source, error.part()) &&
            unchecked.insert(Text::lowercased(error.part())).second)
          continue;
        unreadable(error);
      }
    }
  }();
  // A kept part rewritten for renamed sheets is read by no reading of the
  // workbook: it is parsed here, in the encoding it declares.
  for (const std::string& part : written.renamedParts) {
    ParsingOnly parsing;
    try {
      package->scan(part, parsing, std::numeric_limits<std::int64_t>::max());
    } catch (const XLSXError& error) {
      unreadable(error);
    }
  }
  if (source) {
    extractCopiedEntries(written, package->zip(), source->package->zip());
    checkSharedStrings(readBack.source, *source);
    checkKeptSheetsSharedStrings(written, workbook, readBack.source, *source);
  }

  const Workbook& back = readBack.workbook;
  const auto ids = [](const Workbook& w) {
    std::vector<std::int64_t> list;
    for (const Sheet& sheet : *w.sheets) list.push_back(sheet.id);
    return list;
  };
  if (ids(back) != ids(workbook)) fail("The saved file has a different list of sheets.");

  const double writerRowHeight = workbook.styles->defaultRowHeight();
  const auto problems =
      ParallelWork::map<std::optional<std::string>>(workbook.sheetCount(), [&](std::size_t i) {
        const Sheet& saved = workbook.sheet(i);
        const Sheet& found = back.sheet(i);
        if (saved.name != found.name || saved.visibility != found.visibility) {
          return std::optional<std::string>("Sheet “" + saved.name +
                                            "” was saved with a different name or visibility.");
        }
        if (!written.regeneratedSheets.contains(saved.id)) return std::optional<std::string>();
        return checkSheetContent(saved, found, writerRowHeight);
      });
  for (const auto& problem : problems) {
    if (problem) fail(*problem);
  }

  if (CustomProperties::aiProperties(back) != CustomProperties::aiProperties(workbook)) {
    fail("Which sheets belong to AI doesn't match after saving.");
  }
  if (!(*back.styles == *workbook.styles)) fail(stylesDifference(*workbook.styles, *back.styles));
  if (*back.definedNames != *workbook.definedNames) fail("Defined names don't match after saving.");
  if (back.dateSystem != workbook.dateSystem) fail("The date system changed after saving.");
  return readBack;
}

XLSXDocument verifyFile(const std::string& path, const XLSXWriteResult& written, const Workbook& workbook,
                        const XLSXSource* source) {
  const std::string bytes = FileIO::readFile(path);
  return verify(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), written, workbook, source);
}

}  // namespace tavlo::SaveVerifier
