// Reading a normal launch's command line: files, the AI helper's flag, the
// GUI platform, and the options whose values are never files.
#include <gtest/gtest.h>

#include "Tavlo/document/LaunchArguments.h"

namespace tavlo::testing::LaunchArgumentsTests {
namespace {

TEST(LaunchArguments, Cases) {
  struct Case {
    std::vector<std::string> arguments;  // after the program name
    std::vector<std::string> files;
    bool launchedByAI;
    bool platformGiven;
  } cases[] = {
      {{}, {}, false, false},
      {{"a.xlsx", "/abs/b.csv"}, {"/home/u/a.xlsx", "/abs/b.csv"}, false, false},
      {{"--launched-by-ai"}, {}, true, false},
      {{"../x/./c.tsv"}, {"/home/x/c.tsv"}, false, false},
      // The snapshot flags' values and the toolkit's options with values are no files.
      {{"--snapshot-input", "in.xlsx", "--snapshot-output", "out.png", "--size", "1x1", "--sheet", "S",
        "--select", "A1"},
       {},
       false,
       false},
      {{"-platform", "offscreen", "a.xlsx"}, {"/home/u/a.xlsx"}, false, true},
      {{"--platform", "xcb", "-style", "Fusion", "a.xlsx"}, {"/home/u/a.xlsx"}, false, true},
      {{"-platform=offscreen"}, {}, false, true},
      // A flag at the end has no value and takes nothing.
      {{"a.xlsx", "-platform"}, {"/home/u/a.xlsx"}, false, false},
      // Unknown options are skipped; after "--" everything is a file.
      {{"--verbose", "--", "-odd.xlsx", "--launched-by-ai"},
       {"/home/u/-odd.xlsx", "/home/u/--launched-by-ai"},
       false,
       false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"tavlo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    LaunchArguments launch = LaunchArguments::parse(arguments, "/home/u");
    std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(launch.files, c.files) << label;
    EXPECT_EQ(launch.launchedByAI, c.launchedByAI) << label;
    EXPECT_EQ(launch.platformGiven, c.platformGiven) << label;
  }
}

}  // namespace
}  // namespace tavlo::testing::LaunchArgumentsTests
