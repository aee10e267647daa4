/*
 * Tests how SnapshotRequest reads its command line: parseSize turns a size text into a width and
 * height or falls back to a default, and fromArguments builds a request only when both the input
 * and the output flag carry values. The cases sit in tables checked in a loop, with the text
 * printed on failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Tavlo/view/SnapshotRequest.h"

namespace tavlo::SnapshotRequestTests {
namespace {

TEST(SnapshotRequestTests, SizesReadAsTwoNumbersOrFallBackToTheDefault) {
  struct Case {
    const char* text;
    double width, height;
  };
  // Anything but two numbers gives the default 1280 by 800. An upper-case X does not separate,
  // empty pieces between separators are skipped ("x1600xx900x" reads 1600 by 900), fractions are
  // kept, and "axbx3x4" reads 3 by 4. Sizes up to 16384 pass, while 16385, zero, negative,
  // infinite and NaN sizes fall back.
  const Case cases[] = {
      {"1600x900", 1600, 900},
      {"1600", 1280, 800},
      {"1600X900", 1280, 800},
      {"1600x900x2", 1280, 800},
      {"x1600xx900x", 1600, 900},
      {"800.5x600", 800.5, 600},
      {"axbx3x4", 3, 4},
      {"", 1280, 800},
      // Sizes that would exhaust memory or draw nothing.
      {"1e9x1e9", 1280, 800},
      {"16384x16384", 16384, 16384},
      {"16385x100", 1280, 800},
      {"0x100", 1280, 800},
      {"-5x100", 1280, 800},
      {"infx100", 1280, 800},
      {"nanx100", 1280, 800},
  };
  for (const Case& c : cases) {
    const auto [width, height] = SnapshotRequest::parseSize(c.text);
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(height, c.height) << c.text;
  }
}

// Requests lacking the output flag, or whose input flag ends the list without a value, fail. The
// input path is made absolute against the current directory, an absolute output stays as given,
// and a repeated --sheet keeps its first value. A trailing --size with no value still yields a
// request, with no selection and the default size.
TEST(SnapshotRequestTests, BothPathsAreNeededAndAFlagsValueFollowsItsFirstOccurrence) {
  EXPECT_FALSE(SnapshotRequest::fromArguments({"tavlo", "--snapshot-input", "a.xlsx"}));
  EXPECT_FALSE(SnapshotRequest::fromArguments({"tavlo", "--snapshot-output", "a.png", "--snapshot-input"}));
  const auto request = SnapshotRequest::fromArguments(
      {"tavlo", "--snapshot-input", "in.xlsx", "--snapshot-output", "/tmp/out.png", "--sheet", "Data",
       "--sheet", "Other", "--select", "B2:C3", "--size", "640x480"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->input, (std::filesystem::current_path() / "in.xlsx").string());
  EXPECT_EQ(request->output, "/tmp/out.png");
  EXPECT_EQ(request->sheetName, "Data");
  EXPECT_EQ(request->selection, "B2:C3");
  EXPECT_EQ(request->width, 640);
  EXPECT_EQ(request->height, 480);
  const auto plain =
      SnapshotRequest::fromArguments({"tavlo", "--snapshot-input", "a", "--snapshot-output", "b"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->sheetName);
  EXPECT_EQ(plain->width, 1280);
  EXPECT_EQ(plain->height, 800);
  EXPECT_FALSE(
      SnapshotRequest::fromArguments({"tavlo", "--snapshot-input", "a", "--snapshot-output", "b", "--size"})
          ->selection);
}

}  // namespace
}  // namespace tavlo::SnapshotRequestTests
