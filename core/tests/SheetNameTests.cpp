#include <gtest/gtest.h>

#include "core/editing/SheetName.h"
#include "platform/Text.h"

namespace tavlo::SheetNameTests {
namespace {

using SheetName::Problem;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SheetName, ProblemsInTheirOrder) {
  const std::vector<std::string> names = {"Sheet1", "Data"};
  struct Case {
    std::string name;
    std::optional<Problem> expected;
  };
  const std::vector<Case> cases = {
      {"", Problem::empty()},
      {repeated("a", 31), std::nullopt},
      {repeated("a", 32), Problem::tooLong()},
      {repeated("a", 31) + ":", Problem::tooLong()},  // length is tested before characters
      {"Q1?Q2", Problem::invalidCharacter("?")},
      {"a/b:c", Problem::invalidCharacter("/")},  // the first in the name, not in the list
      {"x\\y", Problem::invalidCharacter("\\")},
      {"[x]", Problem::invalidCharacter("[")},
      {"'Plan", Problem::apostropheAtEdge()},
      {"Plan'", Problem::apostropheAtEdge()},
      {"Bob's plan", std::nullopt},
      {"history", Problem::reserved()},
      {"HISTORY", Problem::reserved()},
      {"History 2", std::nullopt},
      {"data", Problem::duplicate()},
      {"   ", std::nullopt},    // nothing is trimmed
      {"Data ", std::nullopt},  // a trailing space makes another name
  };
  for (const Case& c : cases) EXPECT_EQ(SheetName::problem(c.name, names), c.expected) << c.name;
}

TEST(SheetName, LengthCountsUserPerceivedCharacters) {
  // e + combining acute, and a family emoji of seven code points: one character each.
  const std::string accented = repeated("e\xCC\x81", 31);
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(SheetName::problem(accented, {}), std::nullopt);
  EXPECT_EQ(SheetName::problem(repeated(family, 31), {}), std::nullopt);
  EXPECT_EQ(SheetName::problem(repeated(family, 32), {}), Problem::tooLong());
}

TEST(SheetName, ForbiddenCharacterCarryingACombiningMarkIsStillRefused) {
  // ":" + combining acute is one user-perceived character but still puts ":" in the name.
  EXPECT_EQ(SheetName::problem("a:\xCC\x81", {}), Problem::invalidCharacter(":"));
  EXPECT_EQ(SheetName::problem("'\xCC\x81x", {}), Problem::apostropheAtEdge());
}

// An .xlsx file cannot carry these characters (its writer drops them and the
// save's read-back then fails); tab, line feed, carriage return and every
// other character it can.
TEST(SheetName, CharactersAFileCannotCarry) {
  const std::pair<std::string, std::optional<Problem>> cases[] = {
      {std::string("a\0b", 3), Problem::unwritableCharacter("U+0000")},
      {"a\x01:", Problem::invalidCharacter(":")},  // forbidden characters come first
      {"a\x1F\x01", Problem::unwritableCharacter("U+001F")},
      {"a\xEF\xBF\xBF", Problem::unwritableCharacter("U+FFFF")},
      {"a\xED\xB0\x80", Problem::unwritableCharacter("U+DC00")},
      {"a\xC3", Problem::notUTF8()},
      {"a\xC0\xAF", Problem::notUTF8()},  // an overlong "/"
      {"a\tb\nc\rd", std::nullopt},
      {"a\x7F\u200B\u202E\uFFFD\uFDD0\U0001F600", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SheetName::problem(name, {}), expected) << name;
}

// A name read from a file is shown, and saved, with what a file cannot carry
// replaced; a name made for a text table loses nothing else.
TEST(SheetName, WritableNamesReplaceWhatAFileCannotCarry) {
  EXPECT_EQ(SheetName::writable("a\x01z\tc\xEF\xBF\xBE"), "a\uFFFDz\tc\uFFFD");
  EXPECT_EQ(SheetName::writable("a\xFF"), "a\uFFFD");
  EXPECT_EQ(SheetName::writable("plain \U0001F600"), "plain \U0001F600");
  EXPECT_EQ(SheetName::acceptableName("Q1\x02report"), "Q1\uFFFDreport");
  EXPECT_EQ(SheetName::copyName("a\x01", {"a\x01"}), "a\uFFFD (2)");
}

TEST(SheetName, DuplicatesIgnoreCaseFullyAndSkipTheRenamedSheet) {
  const std::vector<std::string> names = {"Sheet1", "Data",
                                          "Stra\xC3\x9F"
                                          "e",
                                          "Caf\xC3\xA9"};
  EXPECT_EQ(SheetName::problem("DATA", names, 1), std::nullopt);
  EXPECT_EQ(SheetName::problem("DATA", names, 0), Problem::duplicate());
  EXPECT_EQ(SheetName::problem("STRASSE", names), Problem::duplicate());
  EXPECT_EQ(SheetName::problem("CAFE\xCC\x81", names), Problem::duplicate());  // decomposed É
}

TEST(SheetName, CopyNames) {
  EXPECT_EQ(SheetName::copyName("Sales", {"Sales"}), "Sales (2)");
  EXPECT_EQ(SheetName::copyName("Sales", {"Sales", "sales (2)"}), "Sales (3)");
  EXPECT_EQ(SheetName::copyName("Budget (2)", {"Budget (2)"}), "Budget (2) (2)");
  const std::string longName = repeated("x", 31);
  EXPECT_EQ(SheetName::copyName(longName, {longName}), repeated("x", 27) + " (2)");
}

TEST(SheetName, CopyNameCutsALongBaseAgainWhenTheNumberGrows) {
  const std::string longName = repeated("x", 31);
  std::vector<std::string> names = {longName};
  for (int n = 2; n <= 9; ++n)
    names.push_back(repeated("x", 27) + " (" + std::string(1, char('0' + n)) + ")");
  EXPECT_EQ(SheetName::copyName(longName, names), repeated("x", 26) + " (10)");
}

TEST(SheetName, CopyNameOfABrokenNameEnds) {
  // Names read from a file may break the rules; the numbering must still end
  // with a name the rules accept.
  const std::vector<std::string> broken = {"'Quoted", "a:b", repeated(":", 40), "'"};
  for (const std::string& name : broken) {
    const std::vector<std::string> names = {name, "a (2)", "Quoted (2)"};
    const std::string copy = SheetName::copyName(name, names);
    EXPECT_EQ(SheetName::problem(copy, names), std::nullopt) << name << " -> " << copy;
  }
  EXPECT_EQ(SheetName::copyName("'Quoted", {"'Quoted"}), "Quoted (2)");
}

TEST(SheetName, SheetEditErrorsCompareByCaseAndProblem) {
  EXPECT_EQ(SheetEditError::invalidName(Problem::empty()), SheetEditError::invalidName(Problem::empty()));
  EXPECT_NE(SheetEditError::invalidName(Problem::invalidCharacter(":")),
            SheetEditError::invalidName(Problem::invalidCharacter("?")));
  EXPECT_NE(SheetEditError::lastVisibleSheet(), SheetEditError::invalidName(Problem::duplicate()));
  EXPECT_STREQ(SheetEditError::invalidName(Problem::invalidCharacter(":")).what(),
               "invalidName(invalidCharacter(\":\"))");
}

}  // namespace
}  // namespace tavlo::SheetNameTests
