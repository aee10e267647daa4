// Crafted packages of a few megabytes that inflate to far more: a part that
// nothing reads holding a gigabyte (or 3.9 GiB) of text, a sheet whose only
// row is followed by a gigabyte of spaces, such spaces in the workbook part,
// the styles or between two shared strings, one shared or inline string of a
// gigabyte (or 256 MiB), a tag, reference or declaration of a gigabyte, a
// gigabyte of short markup (or a few tens of megabytes, within what an open
// reads, in a file of a megabyte), a gigabyte of it in a sheet's
// relationships, a sheet in UTF-16 holding a gigabyte of spaces or text, and
// cells placed past the last row and column of a sheet.
// Each is opened as a document, asked for the structure lock and the
// sheet-name lock (which renaming and deleting ask) of every sheet, and saved
// after a value is typed into the bloated sheet or part (a row inserted first
// where the row says so), as a new file when the open found that the package
// cannot take a save of its own; one the open refuses is measured up to the
// refusal.
//
// Each package is measured in a child process of its own: the CPU time (user
// and system) of each step, every thread of the process counted, so neither
// a loaded machine nor work on other threads hides or fakes it; the markup
// the readings' budgets charged; and the peak resident size above the
// child's start. The first row is a real workbook heavy in markup, 20,000
// shared strings of rich text of 32 runs each: its CPU per 100 MB of charged
// markup is the reference. Goal, for every row: answered (opened, or refused
// with a sentence), at most twice the reference's CPU per 100 MB, and under
// 200 MB. A ratio in one run holds on any machine.
//
// A row is weighed by the markup its readings charged, or, for a file that
// opens, by the bytes its parts inflate to where those are more, up to the
// markup the bound admits for a file of its size: a byte the parser is
// spared (a space between rows, text past what a cell holds) still has to
// be inflated and looked at, and weighs as a byte of text would. So a file
// that opens costs, per byte it holds, at most twice what a real workbook
// costs per byte of its markup, and no more than a real workbook of all the
// markup its size admits; a refused file is weighed by what was read of it.
// Every row is weighed by at least the 32 MiB that any file may hold.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/document/DocumentController.h"
#include "Tavlo/document/DocumentLoader.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/TestPackages.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"
#include "platform/FileIO.h"
#include "platform/ManualExecutor.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

using namespace tavlo;
using namespace tavlo::testing;

namespace {

constexpr std::int64_t mebibyte = std::int64_t(1) << 20;
constexpr std::int64_t gibibyte = std::int64_t(1) << 30;

// A part's text: pieces, each repeated so many times.
struct Piece {
  std::string text;
  std::int64_t times = 1;
};

// Raw DEFLATE of one piece from a fresh stream, ending on a byte boundary
// with no reference to what came before: such streams can be joined, so a
// piece repeated a thousand times is compressed once.
std::vector<std::uint8_t> deflated(const std::string& text, bool last) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&stream, text.size()) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

ZipWriter::PreparedFile craftedPart(const std::vector<Piece>& pieces) {
  ZipWriter::PreparedFile file;
  file.deflated = true;
  std::uint32_t crc = crc32(0, nullptr, 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const std::uint32_t once =
        crc32(0, reinterpret_cast<const Bytef*>(piece.text.data()), uInt(piece.text.size()));
    for (std::int64_t n = 0; n < piece.times; ++n) crc = crc32_combine(crc, once, z_off_t(piece.text.size()));
    file.uncompressedSize += std::int64_t(piece.text.size()) * piece.times;
    const bool last = i + 1 == pieces.size();
    if (piece.times > 1) {
      const std::vector<std::uint8_t> repeated = deflated(piece.text, false);
      for (std::int64_t n = 0; n < piece.times; ++n)
        file.data.insert(file.data.end(), repeated.begin(), repeated.end());
      if (last) {
        const std::vector<std::uint8_t> end = deflated("", true);
        file.data.insert(file.data.end(), end.begin(), end.end());
      }
    } else {
      const std::vector<std::uint8_t> once = deflated(piece.text, last);
      file.data.insert(file.data.end(), once.begin(), once.end());
    }
  }
  file.crc32 = crc;
  return file;
}

// A gigabyte of spaces (or `size` bytes of `fill`), a mebibyte at a time.
Piece bulk(std::int64_t size = gibibyte, char fill = ' ') {
  return {std::string(std::size_t(mebibyte), fill), size / mebibyte};
}

// 64 KiB short of the longest markup the parser reads, of `fill`.
Piece nearlyLongest(char fill) {
  constexpr std::int64_t block = 64 << 10;
  return {std::string(std::size_t(block), fill), std::int64_t(XMLScanner::longestMarkup) / block - 1};
}

// A mebibyte of the text repeated.
Piece repeated(const std::string& text, std::int64_t size = gibibyte) {
  std::string block;
  while (block.size() + text.size() <= std::size_t(mebibyte)) block += text;
  return {block, size / mebibyte};
}

// Bytes that do not compress, so that a file is as large as it says.
std::string noise(std::int64_t size) {
  std::string text(std::size_t(size), ' ');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1664525u + 1013904223u;
    c = char(33 + (state >> 24) % 90);
  }
  return text;
}

// The text in UTF-16, little-endian: ASCII comes as is.
std::string wide(const std::string& text) {
  std::string out;
  for (const char c : text) out += {c, '\0'};
  return out;
}

// A part nothing reads of a mebibyte that does not compress: beside markup
// within the bound, it makes the file about a megabyte.
std::pair<std::string, std::vector<Piece>> megabyteOfNoise(std::int64_t size = mebibyte) {
  return {"xl/media/noise.bin", {{noise(size)}}};
}

// The parts of the package of two sheets, Data and Other, with styles and
// shared strings; `crafted` replaces or adds parts.
std::vector<std::uint8_t> package(std::vector<std::pair<std::string, std::vector<Piece>>> crafted) {
  const std::string cells = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>";
  std::vector<std::pair<std::string, std::vector<Piece>>> parts = {
      {"[Content_Types].xml", {{contentTypes}}},
      {"_rels/.rels", {{rootRels()}}},
      {"xl/workbook.xml", {{workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}})}}},
      {"xl/_rels/workbook.xml.rels",
       {{rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
               {"rId2", "worksheet", "worksheets/sheet2.xml"},
               {"rId3", "styles", "styles.xml"},
               {"rId4", "sharedStrings", "sharedStrings.xml"}})}}},
      {"xl/styles.xml",
       {{"<?xml version=\"1.0\"?><styleSheet xmlns=\"" + mainNS +
         "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill><patternFill "
         "patternType=\"none\"/></fill></fills><borders count=\"1\"><border/></borders><cellXfs "
         "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellXfs></styleSheet>"}}},
      {"xl/sharedStrings.xml",
       {{"<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS +
         "\" uniqueCount=\"2\"><si><t>one</t></si><si><t>two</t></si></sst>"}}},
      {"xl/worksheets/sheet1.xml", {{worksheet(cells)}}},
      {"xl/worksheets/sheet2.xml", {{worksheet(cells)}}}};
  for (auto& part : crafted) {
    const auto same =
        std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == part.first; });
    if (same != parts.end()) {
      same->second = std::move(part.second);
    } else {
      parts.push_back(std::move(part));
    }
  }
  ZipWriter writer;
  for (const auto& [name, pieces] : parts)
    writer.addPrepared(name, craftedPart(pieces), DOSDateTime(0x6000, 0x5821));
  return std::move(writer).finished();
}

// The package of `crafted`, with noise added to make it `size` bytes: the
// markup bound grows with the file, and a crafted file fills it.
std::vector<std::uint8_t> packageOf(std::int64_t size,
                                    std::vector<std::pair<std::string, std::vector<Piece>>> crafted) {
  const std::int64_t bare = std::int64_t(package(crafted).size());
  if (bare < size) crafted.push_back(megabyteOfNoise(size - bare));
  return package(std::move(crafted));
}

// A real workbook heavy in markup: 20,000 shared strings of rich text, each
// of 32 runs with their whole fonts, as spreadsheet programs write them.
std::vector<std::uint8_t> richTextWorkbook() {
  constexpr int strings = 20'000, runs = 32;
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + mainNS +
                    "\" count=\"" + std::to_string(strings) + "\" uniqueCount=\"" + std::to_string(strings) +
                    "\">";
  std::string cells;
  for (int i = 0; i < strings; ++i) {
    sst += "<si>" + bench::richTextRuns(i, runs);
    sst += "</si>";
    const std::string row = std::to_string(i + 1);
    cells +=
        "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
  }
  sst += "</sst>";
  return package({{"xl/sharedStrings.xml", {{sst}}}, {"xl/worksheets/sheet1.xml", {{worksheet(cells)}}}});
}

// The reference row's name.
const std::string reference = "reference: 20,000 shared strings of rich text, 32 runs each";

struct Crafted {
  std::string name;
  std::function<std::vector<std::uint8_t>()> bytes;
  std::size_t typedSheet;  // where a value is typed before saving
  std::string typed;
  bool insertRow = false;  // above the typed value, when the sheet is not locked
};

std::vector<Crafted> craftedFiles() {
  const std::string cells = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>";
  const std::string head = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\"><sheetData>";
  const std::string tail = "</sheetData></worksheet>";
  const auto bloatedSheet = [=] {
    return package({{"xl/worksheets/sheet1.xml", {{head + cells}, bulk(), {tail}}}});
  };
  const std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS + "\" uniqueCount=\"2\"><si><t>";
  const auto longString = [=](std::int64_t size) {
    return package(
        {{"xl/sharedStrings.xml", {{sst}, bulk(size, 'x'), {"</t></si><si><t>two</t></si></sst>"}}},
         {"xl/worksheets/sheet1.xml",
          {{worksheet(
              "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")}}}});
  };
  // One start tag of 300,000 attributes, each named `name` and a number.
  const auto manyAttributes = [=](const std::string& name) {
    std::string attributes;
    for (int i = 0; i < 300'000; ++i) attributes += name + std::to_string(i) + "=\"u\"";
    return package(
        {{"xl/worksheets/sheet1.xml", {{head + cells + "<row r=\"2\"" + attributes + "/>" + tail}}}});
  };
  std::vector<Crafted> files = {
      {reference, richTextWorkbook, 0, "42"},
      {"a 1 GiB part nothing reads",
       [] {
         return package({{"customXml/item1.xml", {{"<x>"}, bulk(), {"</x>"}}}});
       },
       1, "42"},
      {"a 3.9 GiB part nothing reads",
       [] {
         return package({{"customXml/item1.xml", {{"<x>"}, bulk(3994 * mebibyte), {"</x>"}}}});
       },
       1, "42"},
      {"a sheet holding 1 GiB of spaces, typed into the other sheet", bloatedSheet, 1, "42"},
      {"a sheet holding 1 GiB of spaces, typed into it", bloatedSheet, 0, "42"},
      {"a sheet holding 1 GiB of spaces, a row inserted in it", bloatedSheet, 0, "42", true},
      {"1 GiB of spaces in the workbook part",
       [] {
         std::string workbook = workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}}, "<calcPr/>");
         workbook.resize(workbook.size() - std::string_view("</workbook>").size());
         return package({{"xl/workbook.xml", {{workbook}, bulk(), {"</workbook>"}}}});
       },
       0, "42"},
      {"1 GiB of spaces in the styles",
       [] {
         return package(
             {{"xl/styles.xml",
               {{"<?xml version=\"1.0\"?><styleSheet xmlns=\"" + mainNS +
                 "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"},
                bulk(),
                {"<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders "
                 "count=\"1\"><border/></borders><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
                 "fillId=\"0\" borderId=\"0\"/></cellXfs></styleSheet>"}}}});
       },
       0, "5%"},
      {"1 GiB of spaces between two shared strings",
       [=] {
         return package(
             {{"xl/sharedStrings.xml", {{sst + "one</t></si>"}, bulk(), {"<si><t>two</t></si></sst>"}}}});
       },
       0, "a new text"},
      {"one shared string of 1 GiB", [=] { return longString(gibibyte); }, 0, "a new text"},
      {"one shared string of 256 MiB", [=] { return longString(256 * mebibyte); }, 0, "a new text"},
      {"one shared string of 1 GiB after a comment",
       [=] {
         return package(
             {{"xl/sharedStrings.xml",
               {{sst + "a<!-- b -->"}, bulk(gibibyte, 'x'), {"</t></si><si><t>two</t></si></sst>"}}},
              {"xl/worksheets/sheet1.xml",
               {{worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                           "t=\"s\"><v>1</v></c></row>")}}}});
       },
       0, "a new text"},
      {"a comment of 1 GiB in the shared strings",
       [=] {
         return package(
             {{"xl/sharedStrings.xml",
               {{sst + "one</t></si><!--"}, bulk(gibibyte, 'x'), {"--><si><t>two</t></si></sst>"}}}});
       },
       0, "a new text"},
      {"a comment of 1 GiB in a sheet",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml", {{head + cells + "<!--"}, bulk(gibibyte, 'x'), {"-->" + tail}}}});
       },
       0, "42"},
      {"one shared string of 1 GiB in CDATA",
       [=] {
         return package(
             {{"xl/sharedStrings.xml",
               {{sst + "<![CDATA["}, bulk(gibibyte, 'x'), {"]]></t></si><si><t>two</t></si></sst>"}}},
              {"xl/worksheets/sheet1.xml",
               {{worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                           "t=\"s\"><v>1</v></c></row>")}}}});
       },
       0, "a new text"},
      {"one inline string of 1 GiB",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"},
                           bulk(gibibyte, 'x'),
                           {"</t></is></c></row>" + tail}}}});
       },
       0, "42"},
      {"one inline string of 1 GiB in CDATA",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA["},
                           bulk(gibibyte, 'x'),
                           {"]]></t></is></c></row>" + tail}}}});
       },
       0, "42"},
      // Tags with very many distinct attribute names or namespace prefixes:
      // no workbook part carries more than a few hundred of either.
      {"one start tag declaring 300,000 namespace prefixes", [=] { return manyAttributes(" xmlns:p"); }, 0,
       "42"},
      {"one start tag of 300,000 distinct attribute names", [=] { return manyAttributes(" a"); }, 0, "42"},
      {"a million elements each declaring a prefix of its own",
       [=] {
         std::string elements;
         for (int i = 0; i < 1'000'000; ++i) elements += "<e xmlns:p" + std::to_string(i) + "=\"u\"/>";
         return package({{"xl/worksheets/sheet1.xml",
                          {{"<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\">" + elements +
                            "<sheetData>" + cells + tail}}}});
       },
       0, "42"},
      // The parser holds a tag, reference or declaration whole: one of a
      // gigabyte is refused, at open, as the part's damage.
      {"an attribute of 1 GiB",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{head + cells + "<row r=\"2\" spans=\""}, bulk(gibibyte, 'x'), {"\"/>" + tail}}}});
       },
       0, "42"},
      {"a character reference padded to 1 GiB",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&#"},
                           bulk(gibibyte, '0'),
                           {"65;</t></is></c></row>" + tail}}}});
       },
       0, "42"},
      {"a comment of 1 GiB in a document type",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{"<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!--"},
                           bulk(gibibyte, 'x'),
                           {"-->]><worksheet xmlns=\"" + mainNS + "\"><sheetData>" + cells + tail}}}});
       },
       0, "42"},
      // Markup a thousand times the file's size, of constructs too short to
      // pass over: refused at open once it comes to 512 times the file's size
      // (each tag counted as sixteen bytes more).
      {"a gigabyte of empty elements in a sheet",
       [=] {
         return package({{"xl/worksheets/sheet1.xml", {{head + cells}, repeated("<x/>"), {tail}}}});
       },
       0, "42"},
      // Empty rows compress less: 640 MiB of them make a file of about 1 MB.
      {"640 MiB of empty rows in a sheet",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml", {{head + cells}, repeated("<row/>", 640 * mebibyte), {tail}}}});
       },
       0, "42"},
      {"a gigabyte of short comments in a sheet",
       [=] {
         return package({{"xl/worksheets/sheet1.xml", {{head + cells}, repeated("<!-- c -->"), {tail}}}});
       },
       0, "42"},
      // No part nests more than a few dozen deep: one 12 million deep, or
      // holding attribute defaults in a document type, is refused where it
      // begins.
      {"elements nested 12 million deep",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{head + cells + "<row r=\"2\">"}, repeated("<a>", 36 * mebibyte)}}});
       },
       0, "42"},
      {"262,144 elements with 20,000 defaulted attributes each",
       [=] {
         std::string attributes;
         for (int i = 0; i < 20'000; ++i) attributes += " a" + std::to_string(i) + " CDATA \"x\"";
         return package({{"xl/worksheets/sheet1.xml",
                          {{"<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ATTLIST c" + attributes +
                            ">]><worksheet xmlns=\"" + mainNS + "\"><sheetData><row r=\"1\">"},
                           repeated("<c/>", mebibyte),
                           {"</row>" + tail}}}});
       },
       0, "42"},
      {"a gigabyte of declarations in a document type",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{"<?xml version=\"1.0\"?><!DOCTYPE worksheet ["},
                           repeated("<!ELEMENT r ANY>"),
                           {"]><worksheet xmlns=\"" + mainNS + "\"><sheetData>" + cells + tail}}}});
       },
       0, "42"},
      // Within the bound: a megabyte nothing reads, beside 100 MiB of empty
      // rows or 80 MiB of empty elements, is opened, and locked and saved
      // after.
      {"100 MiB of empty rows in a sheet, within the bound",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml", {{head + cells}, repeated("<row/>", 100 * mebibyte), {tail}}},
              megabyteOfNoise()});
       },
       0, "42"},
      {"80 MiB of empty elements in a sheet, within the bound",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml", {{head + cells}, repeated("<x/>", 80 * mebibyte), {tail}}},
              megabyteOfNoise()});
       },
       0, "42"},
      // A part the open does not read, but the structure lock does.
      {"a gigabyte of empty elements in a sheet's relationships",
       [=] {
         return package({{"xl/worksheets/_rels/sheet1.xml.rels",
                          {{rels({}).substr(0, rels({}).size() - std::string("</Relationships>").size())},
                           repeated("<x/>"),
                           {"</Relationships>"}}}});
       },
       0, "42"},
      // A part the open does not parse, but checks that a save can rewrite.
      {"a gigabyte of empty elements in the content types",
       [=] {
         return package(
             {{"[Content_Types].xml",
               {{contentTypes.substr(0, contentTypes.rfind("</"))}, repeated("<x/>"), {"</Types>"}}}});
       },
       0, "42"},
      {"30 MiB of empty elements in the content types, within the bound",
       [=] {
         return package({{"[Content_Types].xml",
                          {{contentTypes.substr(0, contentTypes.rfind("</"))},
                           repeated("<x/>", 30 * mebibyte),
                           {"</Types>"}}},
                         megabyteOfNoise()});
       },
       0, "42"},
      // Parts a save splits whole into their top-level children.
      {"12 MiB of empty elements in the workbook part, within the bound",
       [=] {
         std::string workbook = workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}});
         workbook.resize(workbook.size() - std::string_view("</workbook>").size());
         return package({{"xl/workbook.xml", {{workbook}, repeated("<x/>", 12 * mebibyte), {"</workbook>"}}},
                         megabyteOfNoise()});
       },
       0, "42"},
      {"12 MiB of empty elements in the workbook's sheet list, within the bound",
       [=] {
         const std::string workbook = workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}});
         const std::size_t end = workbook.find("</sheets>");
         return package(
             {{"xl/workbook.xml",
               {{workbook.substr(0, end)}, repeated("<x/>", 12 * mebibyte), {workbook.substr(end)}}},
              megabyteOfNoise()});
       },
       0, "42"},
      {"12 MiB of empty elements after a sheet's cells, within the bound",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml",
               {{head + cells + "</sheetData>"}, repeated("<x/>", 12 * mebibyte), {"</worksheet>"}}},
              megabyteOfNoise()});
       },
       0, "42"},
      {"12 MiB of empty elements after a sheet's cells and a link to a sheet, within the bound",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml",
               {{head + cells +
                 "</sheetData><hyperlinks><hyperlink ref=\"A1\" location=\"Other!A1\"/></hyperlinks>"},
                repeated("<x/>", 12 * mebibyte),
                {"</worksheet>"}}},
              megabyteOfNoise()});
       },
       0, "42"},
      {"30 MiB of empty elements in UTF-16 content types, within the bound",
       [=] {
         std::string types = contentTypes.substr(contentTypes.find("?>") + 2);
         types.resize(types.rfind("</"));
         return package({{"[Content_Types].xml",
                          {{"\xFF\xFE" + wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + types)},
                           repeated(wide("<x/>"), 60 * mebibyte),
                           {wide("</Types>")}}},
                         megabyteOfNoise()});
       },
       0, "42"},
      {"30 MiB of empty elements after the cells of a UTF-16 sheet, within the bound",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml",
               {{"\xFF\xFE" + wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"" + mainNS +
                                   "\"><sheetData>" + cells + "</sheetData>")},
                repeated(wide("<x/>"), 60 * mebibyte),
                {wide("</worksheet>")}}},
              megabyteOfNoise()});
       },
       0, "42"},
      {"30 MiB of empty elements among the cell formats, a format added, within the bound",
       [=] {
         return package(
             {{"xl/styles.xml",
               {{"<?xml version=\"1.0\"?><styleSheet xmlns=\"" + mainNS +
                 "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill>"
                 "<patternFill patternType=\"none\"/></fill></fills><borders count=\"1\"><border/></borders>"
                 "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"},
                repeated("<x/>", 30 * mebibyte),
                {"</cellXfs></styleSheet>"}}},
              megabyteOfNoise()});
       },
       0, "5%"},
      {"30 MiB of empty elements among the shared strings, a text added, within the bound",
       [=] {
         return package(
             {{"xl/sharedStrings.xml",
               {{sst + "one</t></si>"}, repeated("<x/>", 30 * mebibyte), {"<si><t>two</t></si></sst>"}}},
              megabyteOfNoise()});
       },
       0, "a new text"},
      {"8 MiB of empty items in the shared strings, one inside another, a text added",
       [=] {
         return package(
             {{"xl/sharedStrings.xml",
               {{sst + "one</t><si/></si>"}, repeated("<si/>", 8 * mebibyte), {"<si><t>two</t></si></sst>"}}},
              megabyteOfNoise()});
       },
       0, "a new text"},
      // A part in UTF-16 is read as its UTF-8 text, through the same bounds.
      {"a UTF-16 sheet holding 1 GiB of spaces, typed into it",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml",
               {{"\xFF\xFE" + wide(head + cells)}, repeated(wide(" "), 2 * gibibyte), {wide(tail)}}}});
       },
       0, "42"},
      {"one inline string of 1 GiB in a UTF-16 sheet",
       [=] {
         return package({{"xl/worksheets/sheet1.xml",
                          {{"\xFF\xFE" + wide(head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>")},
                           repeated(wide("x"), 2 * gibibyte),
                           {wide("</t></is></c></row>" + tail)}}}});
       },
       0, "42"},
      {"one inline string of 1 GiB in CDATA in a UTF-16 sheet",
       [=] {
         return package(
             {{"xl/worksheets/sheet1.xml",
               {{"\xFF\xFE" + wide(head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[")},
                repeated(wide("x"), 2 * gibibyte),
                {wide("]]></t></is></c></row>" + tail)}}}});
       },
       0, "42"},
      // Markup just short of the longest the parser reads, which it reads
      // again as more of it comes, in a file of 1.5 MB.
      {"60 attributes of 8 MiB - 64 KiB",
       [=] {
         std::vector<Piece> pieces = {{head + cells}};
         for (int i = 0; i < 60; ++i) {
           pieces.push_back({"<row r=\"" + std::to_string(i + 2) + "\" spans=\""});
           pieces.push_back(nearlyLongest('x'));
           pieces.push_back({"\"/>"});
         }
         pieces.push_back({tail});
         return packageOf(1'500'000, {{"xl/worksheets/sheet1.xml", pieces}});
       },
       0, "42"},
      {"60 character references padded to 8 MiB - 64 KiB",
       [=] {
         std::vector<Piece> pieces = {{head + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"}};
         for (int i = 0; i < 60; ++i) {
           pieces.push_back({"&#"});
           pieces.push_back(nearlyLongest('0'));
           pieces.push_back({"65;"});
         }
         pieces.push_back({"</t></is></c></row>" + tail});
         return packageOf(1'500'000, {{"xl/worksheets/sheet1.xml", pieces}});
       },
       0, "42"},
      {"a thousand attributes of 1 MiB",
       [=] {
         std::vector<Piece> pieces = {{head + cells}};
         for (int i = 0; i < 1024; ++i) {
           pieces.push_back({"<row r=\"" + std::to_string(i + 2) + "\" spans=\""});
           pieces.push_back(bulk(mebibyte, 'x'));
           pieces.push_back({"\"/>"});
         }
         pieces.push_back({tail});
         return package({{"xl/worksheets/sheet1.xml", pieces}});
       },
       0, "42"},
  };
  {
    // Every row past the last one, and every column past XFD, of 100,000 cells.
    std::string far = "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c>";
    for (int i = 0; i < 50'000; ++i) far += "<c><v>" + std::to_string(i) + "</v></c>";
    far += "</row><row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>";
    for (int i = 0; i < 50'000; ++i) far += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
    files.push_back({"100,000 cells past the last row and column",
                     [far] {
                       return package({{"xl/worksheets/sheet1.xml", {{worksheet(far)}}}});
                     },
                     0, "42"});
  }
  return files;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One step's CPU time and wall time.
struct Step {
  double cpu = 0, wall = 0;
};

template <typename Work>
Step measured(Work&& work) {
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {cpuSeconds() - cpu,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// What a child tells of its row.
struct Outcome {
  double cpu = 0;       // seconds, user and system
  double markupMB = 0;  // charged by the readings' budgets
  double peakMB = 0;    // above the child's start
  bool answered = false;
  bool opened = false;
  double contentMB = 0;  // weighed of what its parts inflate to, told by the parent
};

// What the parts of a package inflate to, in MB.
double contentMB(const std::vector<std::uint8_t>& package) {
  std::int64_t bytes = 0;
  for (const ZipEntry& entry : ZipArchive(package).entries()) bytes += entry.uncompressedSize;
  return double(bytes) / 1e6;
}

// Runs in the child: opens, locks, types and saves, and prints the row.
Outcome measure(const Crafted& crafted, const std::string& file, const std::string& folder, double fileMB) {
  ManualExecutor executor;
  DocumentEnvironment environment(executor);
  environment.backups = BackupStore{folder + "/Backups", 10};
  DocumentController controller(environment);
  bench::resetPeakResident();
  const std::size_t before = bench::peakResident();
  const std::int64_t markupBefore = MarkupBudget::chargedInProcess();
  const auto peakMBAboveStart = [&] {
    return double(bench::peakResident() - std::min(before, bench::peakResident())) / 1e6;
  };
  const auto markupMB = [&] { return double(MarkupBudget::chargedInProcess() - markupBefore) / 1e6; };

  std::shared_ptr<WorkbookDocument> document;
  std::string refusal;
  const Step open = measured([&] {
    try {
      document = controller.openDocument(file, false);
    } catch (const std::exception& error) {
      refusal = error.what();
    }
  });
  if (!document) {
    // Refused with a sentence, at the cost measured.
    const double peakMB = peakMBAboveStart();
    std::printf("%s (%.1f MB file): open refused (\"%s\") after %.2f s of CPU (%.2f s wall)\n",
                crafted.name.c_str(), fileMB, refusal.c_str(), open.cpu, open.wall);
    return {open.cpu, markupMB(), peakMB, !refusal.empty()};
  }
  std::size_t locked = 0, nameLocked = 0;
  bool typedSheetLocked = false;
  const Step lock = measured([&] {
    const auto& sheets = *document->session()->workbook().sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      const bool isLocked = document->structureLock(sheets[i].id).has_value();
      locked += isLocked ? 1 : 0;
      if (i == crafted.typedSheet) typedSheetLocked = isLocked;
      nameLocked += document->sheetNameLock(sheets[i].id).has_value() ? 1 : 0;
    }
  });
  const bool inserts = crafted.insertRow && !typedSheetLocked;
  bool saved = false;
  const bool refusedAtOpen = document->updateRefusal().has_value();
  bool asNew = false;
  const Step save = measured([&] {
    if (inserts) {
      document->session()->performEdit("Insert Row", std::nullopt, [&](Workbook& book) {
        book.insert(1, SheetAxis::rows, 0, crafted.typedSheet);
      });
      executor.runPending();
    }
    document->session()->performEdit("Typing", std::nullopt, [&](Workbook& book) {
      book.enter(CellInput::parse(crafted.typed, book.dateSystem), CellAddress{inserts ? 1 : 0, 5},
                 crafted.typedSheet);
    });
    executor.runPending();
    if (!refusedAtOpen) document->saveDocument([&](bool ok) { saved = ok; });
    // A package that cannot take a save of its own, as the open or the save
    // found, is offered Save As, which writes a new package.
    if (!saved && document->updateRefusal()) {
      asNew = true;
      document->saveToURL(folder + "/saved as.xlsx", DocumentLoader::workbookType, SaveOperation::saveAs,
                          [&](std::exception_ptr error) { saved = !error; });
    }
  });

  const Outcome outcome{open.cpu + lock.cpu + save.cpu, markupMB(), peakMBAboveStart(), saved, true};
  std::printf(
      "%s (%.1f MB file): CPU open %.2f s, structure and name locks %.2f s (%zu and %zu locked), %s and save "
      "%.2f s%s (%.2f s wall in all)\n",
      crafted.name.c_str(), fileMB, open.cpu, lock.cpu, locked, nameLocked,
      inserts             ? "insert a row, type"
      : crafted.insertRow ? "type (the sheet is locked: no row inserted)"
                          : "type",
      save.cpu,
      !saved          ? " (the save FAILED)"
      : !asNew        ? ""
      : refusedAtOpen ? " (as a new file: refused in place at open)"
                      : " (as a new file: refused in place by the save)",
      open.wall + lock.wall + save.wall);
  controller.closeDocument(document);
  return outcome;
}

// A row still running after this long is reported as not answered.
constexpr unsigned limitSeconds = 120;

// Measures the row in a child of its own; nullopt when the child did not
// come back.
std::optional<Outcome> measureApart(const Crafted& crafted, const std::string& folder) {
  const std::string file = folder + "/crafted.xlsx";
  double fileMB = 0, inflatedMB = 0;
  {
    const std::vector<std::uint8_t> bytes = crafted.bytes();
    fileMB = double(bytes.size()) / 1e6;
    inflatedMB =
        std::min(contentMB(bytes), double(XLSXReader::markupBound(std::int64_t(bytes.size()))) / 1e6);
    FileIO::replaceAtomically(file, std::string(bytes.begin(), bytes.end()));
  }
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    alarm(limitSeconds);
    const Outcome outcome = measure(crafted, file, folder, fileMB);
    std::fflush(stdout);
    const bool written = write(channel[1], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  Outcome outcome;
  const bool told = read(channel[0], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (told && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.contentMB = outcome.opened ? inflatedMB : 0;
    return outcome;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    std::printf("%s: not done after %u s\n", crafted.name.c_str(), limitSeconds);
  } else {
    std::printf("%s: the measuring process ended abnormally (status %d)\n", crafted.name.c_str(), status);
  }
  return std::nullopt;
}

// The least a row is weighed by: the markup any file may hold.
constexpr double leastMarkupMB = double(std::int64_t(32) << 20) / 1e6;

double secondsPer100MB(const Outcome& outcome) {
  return outcome.cpu / std::max({outcome.markupMB, outcome.contentMB, leastMarkupMB}) * 100;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks the rows whose name contains it; the reference row
  // always runs, first.
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string folder = "/tmp/bench_crafted_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  int failures = 0;
  double referenceRate = NAN;
  std::printf("%-90s %8s %10s %10s %11s %6s %8s %s\n", "row", "CPU s", "markup MB", "parts MB", "s / 100 MB",
              "x ref", "peak MB", "answered");
  for (const Crafted& crafted : craftedFiles()) {
    const bool isReference = crafted.name == reference;
    if (!isReference && crafted.name.find(only) == std::string::npos) continue;
    const std::optional<Outcome> outcome = measureApart(crafted, folder);
    const double rate = outcome ? secondsPer100MB(*outcome) : NAN;
    if (isReference) referenceRate = rate;
    const double ratio = rate / referenceRate;
    const bool met = outcome && outcome->answered && ratio <= 2.0 && outcome->peakMB < 200.0;
    std::printf("%-90s %8.2f %10.1f %10.1f %11.3f %6.2f %8.1f %s%s\n", crafted.name.c_str(),
                outcome ? outcome->cpu : NAN, outcome ? outcome->markupMB : NAN,
                outcome ? outcome->contentMB : NAN, rate, ratio, outcome ? outcome->peakMB : NAN,
                outcome && outcome->answered ? "yes" : "NO", met ? "" : "  (goal NOT met)");
    char goal[96];
    std::snprintf(goal, sizeof goal, "answered, at most 2 x the reference's %.3f s per 100 MB, under 200 MB",
                  referenceRate);
    bench::printFigure(crafted.name + ": CPU per 100 MB of charged markup or inflated parts", rate, "s", goal,
                       met, ratio);
    bench::printFigure(crafted.name + ": peak resident above the start", outcome ? outcome->peakMB : NAN,
                       "MB", "under 200 MB", outcome && outcome->peakMB < 200.0);
    failures += met ? 0 : 1;
  }
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
