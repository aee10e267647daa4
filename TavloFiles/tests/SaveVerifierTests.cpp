/*
 * Runs SaveVerifier over saved packages and checks that it passes sound saves and refuses damaged
 * or differing ones with an exact message. Most tests start from twoSheets, read it as a source,
 * edit a copy of its workbook and write it as an update (editAndSave). They then flip bytes in the
 * result, repack its parts with altered XML, or verify it against a workbook that differs in one
 * respect. failure() turns the thrown error into its text, so a passing save compares equal to the
 * empty string. checkSheetContent is also called directly, with two sheets and a height.
 */
#include <gtest/gtest.h>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/TestPackages.h"
#include "core/editing/SheetName.h"
#include "core/formats/CellInput.h"
#include "core/model/DecimalMath.h"

namespace tavlo::SaveVerifierTests {
namespace {

using namespace tavlo::testing;

// A fixed instant instead of the clock, so every write in these tests gets the same timestamp.
const XLSXWriter::Date now = std::chrono::system_clock::from_time_t(1718000000);

// Returns the message of the XLSXWriteError that verify throws, after checking that its kind is
// verificationFailed. Any other exception type is not caught and fails the test from inside.
std::string failure(const std::vector<std::uint8_t>& data, const XLSXWriteResult& written,
                    const Workbook& workbook, const XLSXSource* source) {
  try {
    SaveVerifier::verify(data, written, workbook, source);
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error.kind(), XLSXWriteError::Kind::verificationFailed);
    return error.text();
  }
  // Verification passed; tests expect this empty string for saves that must be accepted.
  return "";
}

// Enters text the way typed input is parsed, using the workbook's date system, at an A1 address on
// the sheet with the given index. fromA1 is dereferenced, so the address must be valid.
void enter(Workbook& workbook, std::size_t sheet, std::string_view a1, std::string_view text) {
  workbook.enter(CellInput::parse(text, workbook.dateSystem), *CellAddress::fromA1(a1), sheet);
}

// Two sheets and shared strings used by the first; styles with every table.
std::vector<Part> twoSheets() {
  // Sheet One holds A1 and B1 as shared strings 0 and 1; item 1 is a rich run. Sheet Two holds a
  // number. The thumbnail is a part no reader interprets, so only a byte check can notice a change
  // to it. Tests refer to these parts by index: parts[5] is sheet2.xml.
  return {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml", workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                           {"rId3", "sharedStrings", "sharedStrings.xml"},
                                           {"rId4", "styles", "styles.xml"}})},
      {"xl/worksheets/sheet1.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")},
      {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"xl/sharedStrings.xml",
       "<sst xmlns=\"" + mainNS + "\"><si><t>first</t></si><si><r><t>rich</t></r></si></sst>"},
      {"xl/styles.xml", "<styleSheet xmlns=\"" + mainNS +
                            "\"><fonts><font><sz val=\"11\"/></font></fonts><fills><fill/></fills>"
                            "<borders><border/></borders><cellXfs><xf/></cellXfs></styleSheet>"},
      {"docProps/thumbnail.bin", std::string(3000, 'x')},
  };
}

// Holds the document alongside the save because verify takes a pointer to document.source, which
// must stay alive while the result is checked.
struct Saved {
  XLSXDocument document;
  Workbook edited;
  XLSXWriteResult result;
};

// The unedited workbook is passed as the baseline next to the source, so the writer can tell which
// sheets changed. The tests assert that only those sheets are regenerated and the rest copied.
Saved editAndSave(const std::function<void(Workbook&)>& edit) {
  XLSXDocument document = XLSXReader::readDocument(zipOf(twoSheets()));
  Workbook edited = document.workbook;
  edit(edited);
  XLSXWriteResult result = XLSXWriter::write(edited, &document.source, &document.workbook, now);
  return {std::move(document), std::move(edited), std::move(result)};
}

TEST(SaveVerifier, NewPackageWithNewSheetsPasses) {
  // A new sheet states no default row height; the writer writes the style
  // table's, and the read-back must still count as the same sheet.
  Workbook workbook({Sheet(1, "CSV"), Sheet(2, "More")}, StyleTable{}, DateSystem::from1900, {},
                    Workbook::defaultThemeColors());
  // A round trip through writer and reader first gives the workbook the shape a package gives it.
  // The default row height is then cleared to make a sheet that states none.
  workbook = XLSXReader::read(XLSXWriter::write(workbook, nullptr, nullptr, now).data);
  workbook.mutableSheet(0).defaultRowHeight.reset();
  enter(workbook, 0, "A1", "text");
  enter(workbook, 1, "C3", "3.25");
  const XLSXWriteResult result = XLSXWriter::write(workbook, nullptr, nullptr, now);
  const XLSXDocument back = SaveVerifier::verify(result.data, result, workbook, nullptr);
  // The read-back sheet carries the style table's default row height where the workbook had none,
  // and verify still accepted it.
  EXPECT_EQ(back.workbook.sheet(0).defaultRowHeight, workbook.styles->defaultRowHeight());
  EXPECT_EQ(back.workbook.sheet(1).cells.get(2, 2)->value, workbook.sheet(1).cells.get(2, 2)->value);

  // Any other height is still a difference.
  Sheet readBack = back.workbook.sheet(0);
  // Compared with a saved sheet that has no height, a read-back height of 30 differs from the 15
  // passed in, so checkSheetContent reports the default size.
  readBack.defaultRowHeight = 30;
  EXPECT_EQ(SaveVerifier::checkSheetContent(workbook.sheet(0), readBack, 15),
            "Sheet “CSV”: default size doesn't match after saving.");
}

// Sheet Two gets a new text and moves to the front. The document verify returns serves as the
// source of the next save.
TEST(SaveVerifier, UpdatedPackagePassesAndBecomesTheNextSource) {
  const Saved saved = editAndSave([](Workbook& w) {
    enter(w, 1, "B2", "new text");
    w.moveSheet(1, 0);
  });
  const XLSXDocument back =
      SaveVerifier::verify(saved.result.data, saved.result, saved.edited, &saved.document.source);
  EXPECT_EQ(back.workbook.sheet(0).name, "Two");
  // The new text is appended after the original two items, so the copied sheet One still finds
  // "first" and "rich" at indices 0 and 1.
  EXPECT_EQ(*back.source.sharedStrings, (SharedStringTexts{"first", "rich", "new text"}));
}

// Every odd name a sheet may take is saved as it is, in a new package and as
// a rename inside a source, passes the read-back check and reopens unchanged:
// tab, line feed and carriage return in an attribute must be written as
// character references, which a reader takes as written.
TEST(SaveVerifier, OddSheetNamesSaveVerifyAndReopen) {
  // Control characters, invisible and direction marks, an emoji outside the BMP, and leading and
  // trailing spaces.
  const std::vector<std::string> odd = {"tab\there",  "line\nfeed",   "carriage\rreturn", "zero\u200Bwidth",
                                        "delete\x7F", "rtl\u202Eltr", "emoji \U0001F600", " spaces around "};
  // Each name is accepted by SheetName::problem with no other names present, so the test only
  // covers names that entry allows.
  for (const std::string& name : odd) ASSERT_EQ(SheetName::problem(name, {}), std::nullopt);

  std::vector<Sheet> sheets;
  // Sheet ids run 1 to 8 in the same order as the names.
  for (std::size_t i = 0; i < odd.size(); ++i) sheets.emplace_back(static_cast<std::int64_t>(i + 1), odd[i]);
  // Read back once first: the style table takes the shape a package gives it.
  const Workbook fresh =
      XLSXReader::read(XLSXWriter::write(Workbook(sheets, StyleTable{}, DateSystem::from1900, {},
                                                  Workbook::defaultThemeColors()),
                                         nullptr, nullptr, now)
                           .data);
  // Written from the read-back workbook with no source, so every part is new.
  const XLSXWriteResult written = XLSXWriter::write(fresh, nullptr, nullptr, now);
  const XLSXDocument back = SaveVerifier::verify(written.data, written, fresh, nullptr);
  // The second path: two sheets of the source are renamed in place, and the package is saved as an
  // update.
  const Saved renamed = editAndSave([&](Workbook& w) {
    w.renameSheet(0, odd[0]);
    w.renameSheet(1, odd[3]);
  });
  const XLSXDocument renamedBack =
      SaveVerifier::verify(renamed.result.data, renamed.result, renamed.edited, &renamed.document.source);

  std::vector<std::string> names, verifiedNames;
  const Workbook reopened = XLSXReader::read(written.data);  // held: a loop over a temporary's member dangles
  for (const Sheet& sheet : *reopened.sheets) names.push_back(sheet.name);
  for (const Sheet& sheet : *back.workbook.sheets) verifiedNames.push_back(sheet.name);
  // Both the plain reader and the document verify returned give every name back exactly.
  EXPECT_EQ(names, odd);
  EXPECT_EQ(verifiedNames, odd);
  EXPECT_EQ(renamedBack.workbook.sheet(0).name, odd[0]);
  EXPECT_EQ(XLSXReader::read(renamed.result.data).sheet(1).name, odd[3]);
}

TEST(SaveVerifier, DamagedSavesAreRefused) {
  const Saved saved = editAndSave([](Workbook& w) { enter(w, 1, "B2", "5"); });
  // flipped copies the saved bytes and toggles the lowest bit of the middle byte of one entry's
  // stored data. The offset comes from pointer subtraction, so it relies on compressedData
  // returning a view into archive.bytes().
  const ZipArchive archive(saved.result.data);
  const auto flipped = [&](std::string_view name) {
    std::vector<std::uint8_t> data = saved.result.data;
    const auto stored = archive.compressedData(*archive.entry(name));
    data[std::size_t(stored.data() - archive.bytes().data()) + stored.size() / 2] ^= 0x01;
    return data;
  };
  // The thumbnail and sheet1.xml are copied parts: a changed byte is caught by comparing them with
  // the source. Sheet2.xml is regenerated, so the damage surfaces as a read error instead.
  EXPECT_EQ(failure(flipped("docProps/thumbnail.bin"), saved.result, saved.edited, &saved.document.source),
            "Part docProps/thumbnail.bin wasn't copied over unchanged.");
  EXPECT_EQ(failure(flipped("xl/worksheets/sheet1.xml"), saved.result, saved.edited, &saved.document.source),
            "Part xl/worksheets/sheet1.xml wasn't copied over unchanged.");
  // A regenerated part that no longer inflates is a reading failure.
  EXPECT_TRUE(failure(flipped("xl/worksheets/sheet2.xml"), saved.result, saved.edited, &saved.document.source)
                  .starts_with("The saved file can't be read back (zip(corrupt(\""));

  // Keeping only the first half of the bytes leaves no readable zip structure, which the reader
  // reports as notAZip.
  std::vector<std::uint8_t> truncated(
      saved.result.data.begin(), saved.result.data.begin() + std::ptrdiff_t(saved.result.data.size() / 2));
  EXPECT_EQ(failure(truncated, saved.result, saved.edited, &saved.document.source),
            "The saved file can't be read back (zip(notAZip)).");
}

// A part the save wrote must read in namespace-aware readers too: one whose
// tag uses a prefix nothing around it declares is refused before the file
// counts as saved. A part copied byte for byte is the source's own, and is
// not held against the save.
TEST(SaveVerifier, APartUsingAPrefixNothingDeclaresIsRefused) {
  // A one-sheet package that went through a read, so the sheet is written fresh and nothing is
  // copied from a source.
  Workbook workbook =
      XLSXReader::read(XLSXWriter::write(Workbook({Sheet(1, "One")}, StyleTable{}, DateSystem::from1900, {},
                                                  Workbook::defaultThemeColors()),
                                         nullptr, nullptr, now)
                           .data);
  enter(workbook, 0, "A1", "1");
  const XLSXWriteResult result = XLSXWriter::write(workbook, nullptr, nullptr, now);
  const ZipArchive archive(result.data);
  // repacked rebuilds the archive from every entry's text, replacing the first match of from in
  // sheet1.xml. It expects a match so that a missing one fails the test instead of silently
  // passing.
  const auto repacked = [&](std::string_view from, std::string_view to) {
    std::vector<Part> parts;
    for (const ZipEntry& entry : archive.entries()) {
      std::string text = textOf(archive.contents(entry));
      if (entry.name == "xl/worksheets/sheet1.xml") {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) text.replace(at, from.size(), to);
      }
      parts.push_back({entry.name, std::move(text)});
    }
    return zipOf(parts);
  };
  // Replacing the text with itself shows that repacking alone does not trip the check. The next
  // call declares q on the row, which is also accepted.
  EXPECT_EQ(failure(repacked("<row r=\"1\"", "<row r=\"1\""), result, workbook, nullptr), "");
  EXPECT_EQ(failure(repacked("<row r=\"1\"", "<row xmlns:q=\"urn:q\" r=\"1\" q:x=\"1\""), result, workbook,
                    nullptr),
            "");
  const std::string refused =
      failure(repacked("<row r=\"1\"", "<row r=\"1\" q:x=\"1\""), result, workbook, nullptr);
  EXPECT_TRUE(refused.starts_with("The saved file can't be read back (") &&
              refused.find("q:x") != std::string::npos)
      << refused;

  // Kept byte for byte, the source's own part is not the save's fault.
  std::vector<Part> parts = twoSheets();
  // parts[5] is sheet2.xml. Its row uses the undeclared prefix, but the edit lands on sheet 0, so
  // sheet id 2 is copied byte for byte.
  parts[5].second = worksheet("<row r=\"1\" q:x=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
  Workbook edited = document.workbook;
  enter(edited, 0, "C3", "1");
  const XLSXWriteResult kept = XLSXWriter::write(edited, &document.source, &document.workbook, now);
  ASSERT_FALSE(kept.regeneratedSheets.contains(2));
  EXPECT_EQ(failure(kept.data, kept, edited, &document.source), "");
  // Nor is such a prefix the source used in a child a rewrite keeps.
  parts[5].second = worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<extLst q:x=\"1\"/>");
  document = XLSXReader::readDocument(zipOf(parts));
  edited = document.workbook;
  enter(edited, 1, "C3", "1");
  const XLSXWriteResult rewritten = XLSXWriter::write(edited, &document.source, &document.workbook, now);
  // Guards that the edit on sheet index 1 really took the rewrite path, so the pass below covers a
  // regenerated part.
  ASSERT_TRUE(rewritten.regeneratedSheets.contains(2));
  EXPECT_EQ(failure(rewritten.data, rewritten, edited, &document.source), "");
}

TEST(SaveVerifier, CopiedEntryDamagedInTheSourceIsRefused) {
  // The first stored byte of the thumbnail is damaged before opening. Reading still succeeds
  // because opening does not inflate that part.
  std::vector<std::uint8_t> data = zipOf(twoSheets());
  const ZipArchive archive(data);
  const auto stored = archive.compressedData(*archive.entry("docProps/thumbnail.bin"));
  data[std::size_t(stored.data() - archive.bytes().data())] ^= 0x01;
  XLSXDocument document = XLSXReader::readDocument(data);
  Workbook edited = document.workbook;
  enter(edited, 1, "A2", "1");
  const XLSXWriteResult result = XLSXWriter::write(edited, &document.source, &document.workbook, now);
  // The writer carries over the stored bytes as they are, yet the part is reported. Matching
  // stored bytes alone do not let a copied part pass.
  EXPECT_EQ(failure(result.data, result, edited, &document.source),
            "Part docProps/thumbnail.bin wasn't copied over unchanged.");
  // Also after something else tried to read the part first.
  EXPECT_THROW(document.source.package->data("docProps/thumbnail.bin"), XLSXError);
  EXPECT_EQ(failure(result.data, result, edited, &document.source),
            "Part docProps/thumbnail.bin wasn't copied over unchanged.");
}

// A copied part known sound in the source (opening read it whole) is known
// sound in the saved file too, so the next save need not inflate it either.
TEST(SaveVerifier, CopiedPartsStaySound) {
  const Saved saved = editAndSave([](Workbook& w) { enter(w, 1, "B2", "5"); });
  const ZipArchive& original = saved.document.source.package->zip();
  // Opening inflated sheet1.xml whole but not the thumbnail.
  ASSERT_TRUE(original.isKnownSound(*original.entry("xl/worksheets/sheet1.xml")));
  ASSERT_FALSE(original.isKnownSound(*original.entry("docProps/thumbnail.bin")));
  const XLSXDocument back =
      SaveVerifier::verify(saved.result.data, saved.result, saved.edited, &saved.document.source);
  const ZipArchive& zip = back.source.package->zip();
  // After verify, every copied entry counts as known sound in the read-back archive, the thumbnail
  // included.
  for (const std::string& name : saved.result.copiedEntries)
    EXPECT_TRUE(zip.isKnownSound(*zip.entry(name))) << name;
}

TEST(SaveVerifier, SharedStringsMustKeepTheOriginalItems) {
  // The first sheet is copied and refers to items 0 and 1: an appended part
  // that changed them would show other texts in it, unseen by the sheet checks.
  const Saved saved = editAndSave([](Workbook& w) { enter(w, 1, "B2", "added"); });
  const ZipArchive archive(saved.result.data);
  // rebuilt copies every entry raw except sharedStrings.xml, which is re-deflated after one text
  // replacement.
  const auto rebuilt = [&](std::string_view from, std::string_view to) {
    ZipWriter writer;
    for (const ZipEntry& entry : archive.entries()) {
      if (entry.name != "xl/sharedStrings.xml") {
        writer.addCopy(entry, archive.compressedData(entry));
        continue;
      }
      std::string text = textOf(archive.contents(entry));
      text.replace(text.find(from), from.size(), to);
      writer.addFile(entry.name, text, ZipWriter::Packing::deflate, entry.modified);
    }
    return std::move(writer).finished();
  };
  const std::string message = "The saved file's shared strings don't begin with the original ones.";
  // Three ways the original items can change: a new text for item 0, item 1 flattened from a rich
  // run to plain text, and item 0 removed so later items shift down. Each gets the same message.
  EXPECT_EQ(failure(rebuilt(">first<", ">other<"), saved.result, saved.edited, &saved.document.source),
            message);
  EXPECT_EQ(failure(rebuilt("<r><t>rich</t></r>", "<t>rich</t>"), saved.result, saved.edited,
                    &saved.document.source),
            message);
  EXPECT_EQ(failure(rebuilt("<si><t>first</t></si>", ""), saved.result, saved.edited, &saved.document.source),
            message);
}

// A kept sheet that named an item past the original ones would read an
// appended text there: the verifier refuses such a save, and the source it
// reads back remembers what each copied sheet names.
TEST(SaveVerifier, KeptSheetsNameOnlyItemsTheirFileHad) {
  const Saved saved = editAndSave([](Workbook& w) { enter(w, 1, "B2", "added"); });
  // Only sheet Two was edited, so sheet id 1 is copied.
  ASSERT_FALSE(saved.result.regeneratedSheets.contains(1));
  const XLSXDocument back =
      SaveVerifier::verify(saved.result.data, saved.result, saved.edited, &saved.document.source);
  // The verified source records that the copied sheet One refers to two items, indices 0 and 1.
  EXPECT_EQ(back.source.sheets.at(1).sharedStringsReferred, 2);
  XLSXSource source = saved.document.source;
  // Claiming three items in a copy of the source means the kept sheet would reach index 2, now
  // "added", so the save is refused.
  source.sheets.at(1).sharedStringsReferred = 3;
  EXPECT_EQ(failure(saved.result.data, saved.result, saved.edited, &source),
            "Sheet \u201COne\u201D names shared strings past those its file had.");
}

TEST(SaveVerifier, WorkbookWideDifferences) {
  const Saved saved = editAndSave([](Workbook& w) { enter(w, 1, "B2", "5"); });
  // Each change is applied to a copy of the edited workbook, and the unchanged saved bytes are
  // verified against it. This mimics a file that differs from the workbook in that one respect.
  const auto check = [&](const std::function<void(Workbook&)>& change) {
    Workbook other = saved.edited;
    change(other);
    return failure(saved.result.data, saved.result, other, &saved.document.source);
  };
  EXPECT_EQ(check([](Workbook& w) { w.moveSheet(1, 0); }), "The saved file has a different list of sheets.");
  EXPECT_EQ(check([](Workbook& w) { w.mutableSheet(0).name = "Renamed"; }),
            "Sheet “Renamed” was saved with a different name or visibility.");
  // Sheet Two was regenerated, so its cells are compared and the extra A3 is reported.
  EXPECT_EQ(check([](Workbook& w) { enter(w, 1, "A3", "1"); }),
            "Sheet “Two”: cell A3 doesn't match after saving.");
  // A sheet that was copied is not compared cell by cell.
  EXPECT_EQ(check([](Workbook& w) { enter(w, 0, "A3", "1"); }), "");
  EXPECT_EQ(check([](Workbook& w) { w.styles.mutate().fonts.push_back(FontStyle{}); }),
            "Cell styles don't match after saving.");
  EXPECT_EQ(check([](Workbook& w) {
              w.definedNames.mutate().push_back({"N", "One!A1", std::nullopt, {}});
            }),
            "Defined names don't match after saving.");
  EXPECT_EQ(check([](Workbook& w) { w.dateSystem = DateSystem::from1904; }),
            "The date system changed after saving.");
  // An AI role on sheet One marks a sheet the saved file does not mark as belonging to AI.
  const AIAuthorship record(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), now));
  EXPECT_EQ(check([&](Workbook& w) { w.mutableSheet(0).role = SheetRole::ai(record); }),
            "Which sheets belong to AI doesn't match after saving.");
}

// A workbook may hold what no file can (made before entry refused it): the
// failed save names the cell or the format and the character to mend.
TEST(SaveVerifier, WhatNoFileCanHoldIsNamed) {
  // The formula is set directly, bypassing entry. Its string literal holds U+000B, which the
  // message names along with the sheet and cell.
  Workbook formula = XLSXReader::read(zipOf(twoSheets()));
  formula.mutableSheet(1).cells.set(*CellAddress::fromA1("C4"),
                                    Cell(CellValue::empty(), CellFormula("SUBSTITUTE(A1,\"\v\",\" \")")));
  XLSXWriteResult written = XLSXWriter::write(formula, nullptr, nullptr, now);
  EXPECT_EQ(failure(written.data, written, formula, nullptr),
            "Sheet \u201CTwo\u201D: the formula of cell C4 doesn't match after saving: it holds the character "
            "U+000B, which a file can't hold.");

  Workbook format = XLSXReader::read(zipOf(twoSheets()));
  // A custom number format holding U+0001 is set directly, and a cell format refers to it. The
  // message quotes the format with U+FFFD in that place and names U+0001.
  format.styles.mutate().customNumberFormats[300] = "0.00\x01";
  format.styles.mutate().cellFormats.push_back(CellFormat{.numberFormatID = 300});
  written = XLSXWriter::write(format, nullptr, nullptr, now);
  EXPECT_EQ(failure(written.data, written, format, nullptr),
            "The number format \u201C0.00\uFFFD\u201D doesn't match after saving: it holds the character U+0001, "
            "which a file can't hold.");
}

TEST(SaveVerifier, SheetContentRules) {
  const auto at = [](std::string_view a1) { return *CellAddress::fromA1(a1); };
  const auto number = [](std::string_view text) { return CellValue::number(*DecimalMath::parse(text)); };
  Sheet saved(1, "S");
  // A1 has 20 significant digits. The read-back below holds it rounded to 18, and the check still
  // counts them as equal.
  saved.cells.set(at("A1"), Cell(number("1.2345678901234567891")));
  // A circular error with its formula is saved; an empty value with the same formula read back is
  // accepted.
  saved.cells.set(at("B1"), Cell(CellValue::error(CellError::circular()), CellFormula("B1")));
  saved.cells.set(at("C1"), Cell(CellValue(), std::nullopt, 3));
  // Frozen panes of zero rows and zero columns match a read-back sheet with no frozen panes.
  saved.frozen = FrozenPanes{0, 0};
  saved.rowFormats.set(4, RowFormat{std::nullopt, true, std::nullopt});
  Sheet back = saved;
  back.cells.set(at("A1"), Cell(number("1.23456789012345679")));
  back.cells.set(at("B1"), Cell(CellValue(), CellFormula("B1")));
  back.frozen.reset();
  EXPECT_EQ(SaveVerifier::checkSheetContent(saved, back, 15), std::nullopt);

  // One change to the read-back sheet, paired with the item the expected message must name.
  struct Case {
    std::function<void(Sheet&)> change;  // of the read-back sheet
    std::string item;
  };
  const std::vector<Case> cases = {
      {[&](Sheet& s) {
         // A2 is added as well, yet the message names only B1, whose error no longer comes with a
         // formula.
         s.cells.set(at("A2"), Cell(number("1")));
         s.cells.set(at("B1"), Cell(CellValue::error(CellError::circular())));
       },
       "cell B1"},
      {[&](Sheet& s) { s.cells.erase(at("C1")); }, "cell C1"},
      {[&](Sheet& s) { s.cells.set(at("D9"), Cell(CellValue())); }, "cell D9"},
      {[](Sheet& s) {
         s.setColumnWidth(9, {1, 1});
       },
       "column widths"},
      {[](Sheet& s) { s.rowFormats.set(4, std::nullopt); }, "row heights"},
      {[](Sheet& s) {
         s.frozen = FrozenPanes{1, 0};
       },
       "frozen panes"},
      {[&](Sheet& s) { s.merges.mutate().push_back(*CellRange::fromA1("A1:B2")); }, "merged cells"},
      {[](Sheet& s) { s.tabColor = "FF0000"; }, "tab color"},
      {[](Sheet& s) { s.defaultColumnWidth = 9; }, "default size"},
  };
  // Each case starts from a fresh copy of back, so one change never carries into the next case.
  for (const Case& c : cases) {
    Sheet changed = back;
    c.change(changed);
    EXPECT_EQ(SaveVerifier::checkSheetContent(saved, changed, 15),
              "Sheet “S”: " + c.item + " doesn't match after saving.");
  }
}

}  // namespace
}  // namespace tavlo::SaveVerifierTests
