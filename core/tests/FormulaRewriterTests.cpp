/*
 * Exercises the formula text rewriter: quoting sheet names, renaming or removing sheets inside
 * references, shifting references when rows or columns are inserted or removed, and turning
 * entered text into its stored form. Each case passes a formula string and compares the text that
 * comes back. One test reads the result back through FormulaToken::tokenize, so the rewriter's
 * quoting must match what the tokenizer accepts. Text that cannot be tokenized comes back
 * unchanged from the rename and storage calls, while shiftLines returns nullopt for it.
 */
#include <gtest/gtest.h>

#include "core/editing/FormulaRewriter.h"
#include "core/formula/FormulaToken.h"

namespace tavlo::FormulaRewriterTests {
namespace {

TEST(FormulaRewriter, QuotedSheetName) {
  // These stay bare, XFE1 among them because it lies past the last column and so cannot read as a
  // reference.
  for (std::string bare : {"Sheet1", "Données", "数据", "a_b", "R1C1", "XFE1", "a\\b"}) {
    EXPECT_EQ(FormulaRewriter::quotedSheetName(bare), bare);
  }
  // Quotes are needed for spaces and most punctuation, for a name that looks like a number or a
  // cell reference (AB12), for a boolean word in any case, and for the empty name; an apostrophe
  // inside is doubled.
  const std::vector<std::pair<std::string, std::string>> quoted = {
      {"My Sheet", "'My Sheet'"}, {"2024", "'2024'"},           {"Q1.2", "'Q1.2'"},        {"AB12", "'AB12'"},
      {"true", "'true'"},         {"FALSE", "'FALSE'"},         {"O'Brien", "'O''Brien'"}, {"", "''"},
      {"a-b", "'a-b'"},           {"\xD9\xA1x", "'\xD9\xA1x'"},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const auto& [name, expected] : quoted) EXPECT_EQ(FormulaRewriter::quotedSheetName(name), expected);
}

// Renaming must give text that tokenizes to exactly a reference, an operator and a number, with
// the reference's sheet equal to the new name, even for names like "x!y", "''" or "-".
TEST(FormulaRewriter, EveryNameReadsBackAsWritten) {
  const std::vector<std::string> names = {"My Sheet", "It's",       "''",   "",    "2024", "Q1.2",
                                          "A1",       "xfd1048576", "TRUE", "x!y", "数据", "a b!c",
                                          "R1C1",     "_x",         "\\",   "-"};
  for (const std::string& name : names) {
    const std::string text = FormulaRewriter::renameSheet("Old!A1:B2+1", "Old", name);
    auto tokens = FormulaToken::tokenize(text);
    ASSERT_TRUE(tokens.hasValue()) << text;
    ASSERT_EQ(tokens->size(), 3u) << text;
    EXPECT_EQ(tokens->front().reference().sheet, name) << text;
    // Only the sheet prefix is replaced; the range and everything after it stay byte for byte.
    EXPECT_TRUE(text.ends_with("!A1:B2+1")) << text;
  }
}

TEST(FormulaRewriter, RenameSheet) {
  // Matching ignores case, so "data!C3" is renamed too, while Other!A1 and the unqualified A1 are
  // left alone.
  EXPECT_EQ(FormulaRewriter::renameSheet("SUM(Data!A1:B2)+data!C3+Other!A1+A1", "Data", "Q1 Data"),
            "SUM('Q1 Data'!A1:B2)+'Q1 Data'!C3+Other!A1+A1");
  // The quoted old name is matched after its doubled apostrophe is undone, and a new name that
  // needs no quotes is written bare.
  EXPECT_EQ(FormulaRewriter::renameSheet("'It''s'!$B$2", "It's", "Plan"), "Plan!$B$2");
  // Renaming to the same name still rewrites the prefix, so the quotes around 'Data' go, while
  // "a1" keeps its letter case.
  EXPECT_EQ(FormulaRewriter::renameSheet("'Data'!a1 + Data!#REF!", "Data", "Data"), "Data!a1 + Data!#REF!");
  // Case-insensitive matching goes beyond ASCII: "MASSE" is taken as the sheet "Maße".
  EXPECT_EQ(FormulaRewriter::renameSheet("MASSE!A1", "Maße", "New"), "New!A1");
  // The trailing "(" would fail a parse but not tokenizing, so the rewrite goes ahead.
  EXPECT_EQ(FormulaRewriter::renameSheet("Data!A1+(", "Data", "X"), "X!A1+(");  // tokens suffice
  // The unterminated quote makes tokenizing fail, and the text is returned as given.
  EXPECT_EQ(FormulaRewriter::renameSheet("Data!A1+'oops", "Data", "X"), "Data!A1+'oops");
}

TEST(FormulaRewriter, RemoveSheet) {
  // Every reference to the removed sheet, a cell or a whole column, becomes a bare #REF! with its
  // prefix dropped.
  EXPECT_EQ(FormulaRewriter::removeSheet("Data!A1+Data!B:B+B2", "Data"), "#REF!+#REF!+B2");
  EXPECT_EQ(FormulaRewriter::removeSheet("SUM('data'!A1:B2, Other!A1)", "Data"), "SUM(#REF!, Other!A1)");
  // The structured reference cannot be tokenized, so nothing is rewritten, not even Data!A1.
  EXPECT_EQ(FormulaRewriter::removeSheet("Data!A1+Table1[x]", "Data"), "Data!A1+Table1[x]");
}

// Several sheets at once: names that trade places stay apart.
TEST(FormulaRewriter, RenameSheets) {
  // All renames apply to the original names at once, so A and B swap instead of both ending as A;
  // a nullopt target marks a removed sheet.
  const std::vector<FormulaRewriter::SheetRename> renames = {{"A", "B"}, {"B", "A"}, {"Gone", std::nullopt}};
  // 'b' matches B regardless of case and is written as a bare A; C is in no rename and stays.
  EXPECT_EQ(FormulaRewriter::renameSheets("A!A1+'b'!B2+Gone!C3+C!D4", renames), "B!A1+A!B2+#REF!+C!D4");
  EXPECT_EQ(FormulaRewriter::renameSheets("A!A1+'oops", renames), "A!A1+'oops");
}

// Each case shifts on the sheet "Data"; local says whether unqualified references belong to that
// sheet, so with local false A5 stays while DATA!a10 still moves.
TEST(FormulaRewriter, ShiftLinesRows) {
  // Two rows go in before zero-based row 4, that is row 5: A5 becomes A7 and A4 stays.
  const LineShift insert = LineShift::insert(2, 4, SheetAxis::rows);
  // Removes zero-based rows 2 to 4 (rows 3 to 5): A10 moves up three to A7, and A2:A6 loses three
  // rows to become A2:A3.
  const LineShift remove = LineShift::remove({2, 4}, SheetAxis::rows);
  struct Case {
    std::string text;
    LineShift shift;
    bool local;
    std::string expected;
  };
  // Moved references are written in uppercase (a10 becomes A12), text inside quotes is never
  // shifted, and with one row inserted at the top, A1048576 falls off the sheet while A5:A1048576
  // keeps its end on the last row.
  const std::vector<Case> cases = {
      {"A5", insert, true, "A7"},
      {"$A$5", insert, true, "$A$7"},
      {"A4", insert, true, "A4"},
      {"A3:A6", insert, true, "A3:A8"},
      {"A6:A3", insert, true, "A8:A3"},  // the corner that held the larger row gets the upper bound
      {"B:B", insert, true, "B:B"},
      {"Data!a10", insert, true, "Data!A12"},
      {"DATA!a10", insert, false, "DATA!A12"},
      {"Other!A10", insert, true, "Other!A10"},
      {"A5", insert, false, "A5"},
      {"a4 + a5", insert, true, "a4 + A7"},  // unchanged references keep their letter case
      {"5:7", insert, true, "7:9"},
      {"A3", remove, true, "#REF!"},
      {"A3:A5", remove, true, "#REF!"},
      {"Data!A4", remove, true, "Data!#REF!"},
      {"'Data'!A4", remove, false, "'Data'!#REF!"},
      {"A2:A6", remove, true, "A2:A3"},
      {"A10", remove, true, "A7"},
      {"SUM( A10 ,\"A10\")", remove, true, "SUM( A7 ,\"A10\")"},
      {"A1048576", LineShift::insert(1, 0, SheetAxis::rows), true, "#REF!"},
      {"A5:A1048576", LineShift::insert(1, 0, SheetAxis::rows), true, "A6:A1048576"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormulaRewriter::shiftLines(c.text, "Data", c.local, c.shift), c.expected) << c.text;
  }
}

TEST(FormulaRewriter, ShiftLinesColumns) {
  // One column goes in before B: A stays, B becomes C, the whole row 3:3 is untouched, and XFD is
  // pushed off the sheet, giving #REF! behind its prefix.
  const LineShift insert = LineShift::insert(1, 1, SheetAxis::columns);
  EXPECT_EQ(FormulaRewriter::shiftLines("A1+B1+$C$3+B:D+3:3+Data!XFD1", "Data", true, insert),
            "A1+C1+$D$3+C:E+3:3+Data!#REF!");
  // Columns B and C are removed: A1:D1 shrinks to A1:B1, while B:C and C1 lie wholly inside the
  // gap and become #REF!.
  const LineShift remove = LineShift::remove({1, 2}, SheetAxis::columns);
  EXPECT_EQ(FormulaRewriter::shiftLines("A1:D1+B:C+C1", "Data", true, remove), "A1:B1+#REF!+#REF!");
}

TEST(FormulaRewriter, ShiftLinesReportsUnreadableText) {
  // Unlike the rename calls, shiftLines reports untokenizable text as nullopt; empty text has no
  // tokens and comes back empty.
  EXPECT_EQ(FormulaRewriter::shiftLines("A1+'oops", "Data", true, LineShift::insert(1, 0, SheetAxis::rows)),
            std::nullopt);
  EXPECT_EQ(FormulaRewriter::shiftLines("", "Data", true, LineShift::insert(1, 0, SheetAxis::rows)), "");
}

TEST(FormulaRewriter, StorageForm) {
  // A leading "=" is dropped and the prefix added in front of the name as typed; a name already
  // prefixed, or one like SUM, is left as it is.
  EXPECT_EQ(FormulaRewriter::storageForm("=concat(A1,B1)"), "_xlfn.concat(A1,B1)");
  EXPECT_EQ(FormulaRewriter::storageForm("_xlfn.CONCAT(A1)"), "_xlfn.CONCAT(A1)");
  EXPECT_EQ(FormulaRewriter::storageForm("SUM(A1)"), "SUM(A1)");
  // Every qualifying call in the text is prefixed, whatever its letter case.
  EXPECT_EQ(FormulaRewriter::storageForm("IFS(A1,1) + Rank.Eq(A1,B:B)+ DAYS(1,2)"),
            "_xlfn.IFS(A1,1) + _xlfn.Rank.Eq(A1,B:B)+ _xlfn.DAYS(1,2)");
  // Text that cannot be tokenized still loses its "=" but gets no prefix.
  EXPECT_EQ(FormulaRewriter::storageForm("=XLOOKUP(1,'oops"), "XLOOKUP(1,'oops");
}

}  // namespace
}  // namespace tavlo::FormulaRewriterTests
