/*
 * Checks the text ZipError gives for itself: errors carrying text show their kind and the text as
 * an escaped, double-quoted literal, while bare kinds show only the kind.
 */
#include <gtest/gtest.h>

#include "zip/ZipError.h"

namespace tavlo::ZipErrorTests {
namespace {

TEST(ZipError, TextualFormQuotesTheTextAsALiteral) {
  // Newline and tab become backslash escapes, byte 0x01 becomes a braced unicode escape, and even
  // the single quote gets a backslash.
  EXPECT_EQ(ZipError::unsupported("method 99\n\ttab\x01'").textualForm(),
            "unsupported(\"method 99\\n\\ttab\\u{1}\\'\")");
  EXPECT_EQ(ZipError::corrupt("CRC \"x\"\\y").textualForm(), "corrupt(\"CRC \\\"x\\\"\\\\y\")");
  EXPECT_EQ(ZipError::duplicateEntry("a.xml").textualForm(), "duplicateEntry(\"a.xml\")");
  EXPECT_EQ(ZipError::corrupt("").textualForm(), "corrupt(\"\")");
  EXPECT_EQ(ZipError::notAZip().textualForm(), "notAZip");
  EXPECT_STREQ(ZipError::truncated().what(), "truncated");
}

}  // namespace
}  // namespace tavlo::ZipErrorTests
