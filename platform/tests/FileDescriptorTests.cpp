#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

namespace tavlo::FileDescriptorTests {
namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFD, ClosesOnceWhicheverWayItGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    UniqueFD kept(ends[0]);
    UniqueFD closed(ends[1]);
    EXPECT_EQ(closed.close(), 0);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(isOpen(ends[1]));
    // Closing again closes nothing (the number may belong to another file by now).
    EXPECT_EQ(closed.close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(isOpen(ends[0]));
  }
  EXPECT_FALSE(isOpen(ends[0]));
}

}  // namespace
}  // namespace tavlo::FileDescriptorTests
