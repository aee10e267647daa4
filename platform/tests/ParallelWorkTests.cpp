/*
 * Checks ParallelWork: map keeps each result at its index, forEach rethrows the failure with the
 * lowest index whichever thread fails first, and threadCount stays between 1 and threadCap.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/ParallelWork.h"

namespace tavlo::ParallelWorkTests {
namespace {

TEST(ParallelWork, ResultsInOrderAndFirstFailureByIndex) {
  const auto squares = ParallelWork::map<int>(100, [](std::size_t i) { return int(i * i); });
  for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], int(i * i));

  // Thread timing varies, so index 7 must win over 40 and 63 in each of 20 rounds.
  for (int round = 0; round < 20; ++round) {
    try {
      ParallelWork::forEach(64, [](std::size_t i) {
        if (i == 7 || i == 40 || i == 63) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "7");
    }
  }
  EXPECT_EQ(ParallelWork::threadCount(1), 1u);
  EXPECT_LE(ParallelWork::threadCount(1000), ParallelWork::threadCap);
}

}  // namespace
}  // namespace tavlo::ParallelWorkTests
