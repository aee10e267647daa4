/*
 * Routes signals through a self-pipe: install makes the non-blocking pipe once and points each
 * listed signal at onSignal, which writes the signal number as one byte; take reads those bytes
 * back one at a time. The pipe ends are file-scope state the functions share, so take returns none
 * before install.
 */
#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavlo::SignalPipe {
namespace {

int readEnd = -1;
volatile sig_atomic_t writeEnd = -1;

void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already holds a wake-up; dropping this byte loses nothing that matters.
  [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

int install(std::initializer_list<int> signals) {
  if (readEnd < 0) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe2");
    readEnd = ends[0];
    writeEnd = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : signals) ::sigaction(number, &action, nullptr);
  return readEnd;
}

int install() {
  return install({SIGTERM, SIGINT});
}

std::optional<int> take() {
  if (readEnd < 0) return std::nullopt;
  unsigned char byte = 0;
  for (;;) {
    ssize_t got = ::read(readEnd, &byte, 1);
    if (got == 1) return static_cast<int>(byte);
    if (got < 0 && errno == EINTR) continue;
    // An empty pipe fails here with EAGAIN, meaning no signal is waiting.
    return std::nullopt;
  }
}

}  // namespace tavlo::SignalPipe
