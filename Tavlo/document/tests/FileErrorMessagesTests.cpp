/*
 * These tests check, word for word, the texts errorTexts gives for reader, writer, text-encoding
 * and backup errors. The result is compared as a whole ErrorTexts value: the errorDescription, an
 * optional failureReason and a third optional text. A zip error's failureReason is the zip error
 * written with its escaped argument, and it matches the error's textualForm. errorTexts and
 * errorDescription also accept an error seen only as std::exception.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tavlo/document/FileErrorMessages.h"

namespace tavlo::FileErrorMessagesTests {
namespace {

// This is the empty optional used for absent texts in the expected values.
const std::optional<std::string> none;

// name labels a failing case. texts defers building the error until the loop calls it.
struct Case {
  const char* name;
  std::function<ErrorTexts()> texts;
  ErrorTexts expected;
};

// This text is shared by the zip, missing-part and malformed-XML read errors.
const char* const damaged = "This file is damaged or isn't an .xlsx workbook.";
// Both package and CSV verification failures use this text. Package verification puts its detail
// in failureReason, while CSV verification puts it in the third text.
const char* const mismatch =
    "The saved copy didn't match what's in the window, so the original file was left unchanged.";

TEST(FileErrorMessagesTests, EveryTextWordForWord) {
  // In the zip cases, the reason is the zip error's name with its argument in escaped quotes, so
  // corrupt("CRC \"x\"\\y") shows both quotes and the backslash escaped.
  const Case cases[] = {
      {"xlsx zip",
       [] { return errorTexts(XLSXError::zip(ZipError::notAZip())); },
       {damaged, "notAZip", none}},
      {"xlsx zip with text",
       [] { return errorTexts(XLSXError::zip(ZipError::corrupt("CRC \"x\"\\y"))); },
       {damaged, "corrupt(\"CRC \\\"x\\\"\\\\y\")", none}},
      {"missing part",
       [] { return errorTexts(XLSXError::missingPart("xl/workbook.xml")); },
       {damaged, "Missing part: xl/workbook.xml", none}},
      {"malformed XML",
       [] { return errorTexts(XLSXError::malformedXML("xl/styles.xml", 12, "mismatched tag")); },
       {damaged, "xl/styles.xml, line 12: mismatched tag", none}},
      {"password",
       [] { return errorTexts(XLSXError::passwordProtected()); },
       {"This workbook is password-protected. Tavlo can't open protected files yet.", none, none}},
      {"legacy",
       [] { return errorTexts(XLSXError::legacyExcelFormat()); },
       {"This is an old-style .xls file. Tavlo opens .xlsx and .csv files; save it as .xlsx first.", none,
        none}},
      {"csv read",
       [] { return errorTexts(CSVError::unreadableText()); },
       {"Tavlo couldn't read the text in this file. It reads UTF-8, UTF-16 and GB18030 (GBK).", none, none}},
      {"unreadable part",
       [] { return errorTexts(XLSXWriteError::unreadablePart("xl/worksheets/sheet2.xml")); },
       {"Part of the original file couldn't be read (xl/worksheets/sheet2.xml), so Tavlo didn't save over "
        "it.",
        none, none}},
      {"write zip",
       [] { return errorTexts(XLSXWriteError::zip(ZipError::duplicateEntry("a.xml"))); },
       {"Tavlo couldn't put the file together. The file wasn't changed.", "duplicateEntry(\"a.xml\")", none}},
      {"write zip truncated",
       [] { return errorTexts(XLSXWriteError::zip(ZipError::truncated())); },
       {"Tavlo couldn't put the file together. The file wasn't changed.", "truncated", none}},
      {"xlsx verification",
       [] { return errorTexts(XLSXWriteError::verificationFailed("Sheet1!A1 differs")); },
       {mismatch, "Sheet1!A1 differs", none}},
      {"strict",
       [] { return errorTexts(XLSXWriteError::strictFormat()); },
       {"Tavlo can't save changes into a Strict Open XML workbook yet. The file wasn't changed.", none,
        none}},
      {"styles",
       [] { return errorTexts(XLSXWriteError::existingStylesChanged()); },
       {"Tavlo ran into an internal problem with cell styles and didn't save. The file wasn't changed.", none,
        none}},
      {"part too large",
       [] { return errorTexts(XLSXWriteError::partTooLarge("xl/styles.xml")); },
       {"Part of the original file (xl/styles.xml) is too large for Tavlo to rewrite, so Tavlo didn't save "
        "over it.",
        none, none}},
      {"would not open",
       [] { return errorTexts(XLSXWriteError::wouldNotOpen("Its markup would come to too much.")); },
       {"Tavlo couldn't save this workbook in a form it would open again, so the original file was left "
        "unchanged.",
        "Its markup would come to too much.", none}},
      {"unencodable",
       [] { return errorTexts(CSVWriteError::unencodableCharacter("€")); },
       {"“€” can't be written in this file's text encoding. The file wasn't changed.", none,
        "Save it as .xlsx instead, or remove that character."}},
      {"csv verification",
       [] { return errorTexts(CSVWriteError::verificationFailed("Row 3 doesn't match after saving.")); },
       {mismatch, none, "Row 3 doesn't match after saving."}},
      {"backup",
       [] { return errorTexts(SaveSafetyError::backupFailed("Budget.xlsx", "The disk is full.")); },
       {"Tavlo couldn't back up “Budget.xlsx”, so it didn't save over it.", "The disk is full.", none}},
  };
  // Equality covers all three texts, so an extra or missing reason fails the case too.
  for (const Case& c : cases) EXPECT_EQ(c.texts(), c.expected) << c.name;
}

// A damaged file's reason reads the same in the alert that refuses to open
// it and in the message of a save whose written file can't be read back.
TEST(FileErrorMessagesTests, ZipErrorReadsAlikeInAlertAndVerification) {
  // Wrapped in zip(...), the reason equals textualForm(). The single quote, the double quotes and
  // the newline all come out escaped.
  const XLSXError error = XLSXError::zip(ZipError::corrupt("CRC of 'sheet\"1\"'\n"));
  EXPECT_EQ("zip(" + *errorTexts(error).failureReason + ")", error.textualForm());
  EXPECT_EQ(*errorTexts(error).failureReason, "corrupt(\"CRC of \\'sheet\\\"1\\\"\\'\\n\")");
}

// Passed through a std::exception reference, the error still finds the texts of its concrete type.
// An unknown runtime_error uses its what() text "other" as the description.
TEST(FileErrorMessagesTests, AnyErrorFindsItsTexts) {
  const std::exception& error = XLSXWriteError::strictFormat();
  EXPECT_EQ(errorTexts(error), errorTexts(XLSXWriteError::strictFormat()));
  EXPECT_EQ(errorTexts(std::runtime_error("other")).errorDescription, "other");
  // errorDescription returns the same main text as the errorDescription field, here the mismatch
  // text.
  EXPECT_EQ(errorDescription(XLSXWriteError::verificationFailed("d")), mismatch);
}

}  // namespace
}  // namespace tavlo::FileErrorMessagesTests
