/*
 * Checks how an AIAuthorship record becomes the JSON text of a custom document property, and how
 * that text reads back. Written values use short keys in sorted order: the created mark gives c, m
 * and t, the last change gives l and lt, and a user author is written as cu or lu set to 1 in
 * place of a client. Clients are cut to 30 user-perceived characters, and values that are not a
 * mark are refused. One property is listed per AI sheet, and the custom properties part numbers
 * them by sheet id.
 */
#include <gtest/gtest.h>

#include "TavloFiles/AISheetMarks.h"
#include "core/model/Workbook.h"

namespace tavlo::AISheetMarksTests {
namespace {

using Author = AIAuthorship::Mark::Author;
using Mark = AIAuthorship::Mark;
using namespace std::chrono;

// Builds a UTC instant from calendar fields and casts it to system_clock's own duration, so it
// compares equal with the dates the reader makes.
AIAuthorship::Date at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return time_point_cast<system_clock::duration>(sys_days(year(y) / month(m) / day(d)) + hours(hh) +
                                                 minutes(mm) + seconds(ss));
}

// A 31-character client comes back as 30 while the 40-character model stays whole. The second mark
// has no model, so no key for its model appears.
TEST(AISheetMarks, ValuesAreCompactSortedAndCut) {
  const AIAuthorship byAI(
      Mark(Author::ai(std::string(31, 'c'), std::string(40, 'm')), at(2024, 3, 5, 13, 7, 9)),
      Mark(Author::ai("Claude/Desktop"), at(2024, 3, 6, 0, 0, 0)));
  EXPECT_EQ(CustomProperties::authorshipPropertyValue(byAI),
            "{\"c\":\"" + std::string(30, 'c') +
                "\",\"l\":\"Claude/Desktop\",\"lt\":\"2024-03-06T00:00:00Z\","
                "\"m\":\"" +
                std::string(40, 'm') + "\",\"t\":\"2024-03-05T13:07:09Z\"}");

  // A user author writes no client: cu and lu hold 1. The two dates straddle a year's end, so both
  // stamps are written in full.
  const AIAuthorship byUser(Mark(Author::user(), at(2023, 12, 31, 23, 59, 59)),
                            Mark(Author::user(), at(2024, 1, 1, 0, 0, 1)));
  EXPECT_EQ(CustomProperties::authorshipPropertyValue(byUser),
            "{\"cu\":1,\"lt\":\"2024-01-01T00:00:01Z\",\"lu\":1,\"t\":\"2023-12-31T23:59:59Z\"}");

  // Characters are user-perceived: an accented letter and a family emoji are one each.
  const std::string accented = "e\xCC\x81";
  // Each accented+family pair is two characters, so 16 pairs make 32 characters. The cut keeps 15
  // pairs (30 characters) and never splits a cluster, though the byte count is far above 30.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string client;
  for (int i = 0; i < 16; ++i) client += accented + family;
  const auto value = CustomProperties::authorshipPropertyValue(
      AIAuthorship(Mark(Author::ai(client), at(2024, 1, 1, 0, 0, 0))));
  std::string expected;
  for (int i = 0; i < 15; ++i) expected += accented + family;
  EXPECT_EQ(CustomProperties::authorship(value)->created.author.client(), expected);
}

// Each record must survive writing and reading unchanged, including JSON escapes for quote and
// backslash, a slash, non-ASCII text and a leap day.
TEST(AISheetMarks, ValuesRoundTrip) {
  const AIAuthorship records[] = {
      AIAuthorship(Mark(Author::ai("Claude Code", "claude-opus-4"), at(2025, 6, 1, 8, 30, 0))),
      AIAuthorship(Mark(Author::user(), at(1999, 1, 2, 3, 4, 5)),
                   Mark(Author::ai("c"), at(2030, 2, 28, 1, 2, 3))),
      AIAuthorship(Mark(Author::ai("x \"quoted\" \\ /slash/ \xE4\xB8\xAD"), at(2024, 2, 29, 12, 0, 0)),
                   Mark(Author::user(), at(2024, 3, 1, 0, 0, 0))),
  };
  for (const AIAuthorship& record : records) {
    EXPECT_EQ(CustomProperties::authorship(CustomProperties::authorshipPropertyValue(record)), record);
  }
}

// Refused values include: not JSON, not an object, no date, a date without its time, an impossible
// day, fractional seconds, no author, cu other than 1, a client that is not a string, and dates
// outside what the clock holds.
TEST(AISheetMarks, ReadingRefusesWhatIsNoMark) {
  for (const std::string_view value :
       {"", "not json", "[1]", "{\"c\":\"x\"}", "{\"c\":\"x\",\"t\":\"2024-01-01\"}",
        "{\"c\":\"x\",\"t\":\"2024-02-30T00:00:00Z\"}", "{\"c\":\"x\",\"t\":\"2024-01-01T00:00:00.5Z\"}",
        "{\"t\":\"2024-01-01T00:00:00Z\"}", "{\"cu\":2,\"t\":\"2024-01-01T00:00:00Z\"}",
        "{\"c\":5,\"t\":\"2024-01-01T00:00:00Z\"}",
        // Dates the clock cannot hold read as no date, not as another one.
        "{\"c\":\"x\",\"t\":\"2263-01-01T00:00:00Z\"}", "{\"c\":\"x\",\"t\":\"1677-01-01T00:00:00Z\"}",
        "{\"c\":\"x\",\"t\":\"0000-01-01T00:00:00Z\"}", "{\"c\":\"x\",\"t\":\"9999-12-31T23:59:59Z\"}"}) {
    EXPECT_EQ(CustomProperties::authorship(value), std::nullopt) << value;
  }
  // A bad lt drops only lastChanged; the record itself still reads.
  const auto broken =
      CustomProperties::authorship("{\"cu\":1,\"t\":\"2024-01-01T00:00:00Z\",\"lt\":\"yesterday\",\"lu\":1}");
  ASSERT_TRUE(broken.has_value());
  EXPECT_FALSE(broken->lastChanged.has_value());
  // The created date is kept at its limit, while a later lt that the clock cannot hold is dropped
  // rather than refusing the whole record.
  const auto farChange = CustomProperties::authorship(
      "{\"cu\":1,\"t\":\"2262-04-11T23:47:16Z\",\"lt\":\"2263-01-01T00:00:00Z\",\"lu\":1}");
  ASSERT_TRUE(farChange.has_value());
  EXPECT_EQ(CustomProperties::isoDate(farChange->created.date), "2262-04-11T23:47:16Z");
  EXPECT_FALSE(farChange->lastChanged.has_value());
  // m given as a number leaves the author without a model. An lt with neither l nor lu has no
  // author, so lastChanged is dropped.
  const auto noAuthor = CustomProperties::authorship(
      "{\"c\":\"a\",\"m\":7,\"t\":\"2024-01-01T00:00:00Z\",\"lt\":\"2024-01-02T00:00:00Z\"}");
  ASSERT_TRUE(noAuthor.has_value());
  EXPECT_EQ(noAuthor->created.author, Author::ai("a"));
  EXPECT_FALSE(noAuthor->lastChanged.has_value());
}

TEST(AISheetMarks, OneMarkPerAISheet) {
  const AIAuthorship record(Mark(Author::ai("client"), at(2024, 5, 5, 5, 5, 5)));
  // Only the two sheets with an AI role get a property. The name comes from the sheet id, not from
  // its name or its position.
  std::vector<Sheet> sheets = {Sheet(1, "Data"), Sheet(10, "AI ten", SheetRole::ai(record)),
                               Sheet(2, "AI two", SheetRole::ai(record))};
  const Workbook workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {},
                          Workbook::defaultThemeColors());
  const auto marks = CustomProperties::aiProperties(workbook);
  const std::string value = CustomProperties::authorshipPropertyValue(record);
  // The expected list has 10 before 2, as text sorts.
  EXPECT_EQ(marks, (CustomProperties::Properties{{"Tavlo.AI.10", value}, {"Tavlo.AI.2", value}}));
  const auto part = CustomProperties::customPropertiesPart(marks);
  const std::string text(part.begin(), part.end());
  // In the part, pids start at 2 and follow the numeric id: sheet 2 gets pid 2 and sheet 10 gets
  // pid 3, even though the property list sorts 10 first.
  EXPECT_LT(text.find("pid=\"2\" name=\"Tavlo.AI.2\""), text.find("pid=\"3\" name=\"Tavlo.AI.10\""));
}

}  // namespace
}  // namespace tavlo::AISheetMarksTests
