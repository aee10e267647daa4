#include <gtest/gtest.h>

#include <cstdlib>

#include "core/model/AIAuthorship.h"

namespace tavlo::AIAuthorshipTooltipTests {
namespace {

using Author = AIAuthorship::Mark::Author;
using Mark = AIAuthorship::Mark;

const AIAuthorship::Date t0{std::chrono::seconds(1'700'000'000)};  // 2023-11-14 22:13:20 UTC
const AIAuthorship::Date t1{std::chrono::seconds(1'700'086'400)};  // a day later

// ICU puts a narrow no-break space before "PM"; the words are what matters here.
std::string plain(std::string text) {
  for (auto at = text.find("\u202F"); at != std::string::npos; at = text.find("\u202F"))
    text.replace(at, 3, " ");
  return text;
}

class AIAuthorshipTooltip : public ::testing::Test {
 protected:
  // ICU reads the zone once, at its first use.
  void SetUp() override { ::setenv("TZ", "UTC", 1); }
};

TEST_F(AIAuthorshipTooltip, NeverChangedSheetHasOneLine) {
  EXPECT_EQ(plain(AIAuthorship(Mark(Author::ai("Claude", "claude-opus-4"), t0)).tooltipText("en_US")),
            "Created by Claude (claude-opus-4), Nov 14, 2023, 10:13 PM");
}

TEST_F(AIAuthorshipTooltip, UserEditAddsASecondLineByYou) {
  const AIAuthorship authorship(Mark(Author::ai("Claude", "claude-opus-4"), t0), Mark(Author::user(), t1));
  EXPECT_EQ(plain(authorship.tooltipText("en_US")),
            "Created by Claude (claude-opus-4), Nov 14, 2023, 10:13 PM\n"
            "Last changed by You, Nov 15, 2023, 10:13 PM");
}

TEST_F(AIAuthorshipTooltip, MarkWithoutModelShowsOnlyTheClient) {
  EXPECT_EQ(plain(authorshipLine("Created by", Mark(Author::ai("Cursor"), t0), "en_US")),
            "Created by Cursor, Nov 14, 2023, 10:13 PM");
  // The date follows the user's locale.
  EXPECT_EQ(authorshipLine("Created by", Mark(Author::ai("Cursor"), t0), "de_DE"),
            "Created by Cursor, 14. Nov. 2023, 22:13");
}

}  // namespace
}  // namespace tavlo::AIAuthorshipTooltipTests
