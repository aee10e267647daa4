#include "platform/FileDescriptor.h"

#include <string.h>
#include <unistd.h>

namespace tavlo {

void UniqueFD::reset(int fd) noexcept {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFD::close() noexcept {
  return ::close(release());
}

std::string systemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text;
}

}  // namespace tavlo
