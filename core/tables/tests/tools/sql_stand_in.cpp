// A stand-in for tavlo-sql that misbehaves on purpose, for the tests of the
// caller's deadlines: started like tavlo-sql (the caller's socket on its
// standard input), it plays the part that TAVLO_STAND_IN names and, once it
// is in the state the test is about, writes a byte to the FIFO that
// TAVLO_STAND_IN_GATE names. Then it waits for ever, to be killed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/tables/SQLQuery.h"
#include "core/tables/tests/StandInWorkers.h"

namespace {

using tavlo::StandInWorkers::Part;

bool sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(STDIN_FILENO, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receiveAll(char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(STDIN_FILENO, into, size, 0);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void sendFrame(const std::string& payload) {
  const auto size = static_cast<std::int64_t>(payload.size());
  if (!sendAll(std::string_view(reinterpret_cast<const char*>(&size), sizeof size)) || !sendAll(payload))
    std::exit(1);
}

std::string receiveFrame() {
  std::int64_t size = 0;
  if (!receiveAll(reinterpret_cast<char*>(&size), sizeof size) || size < 0) std::exit(1);
  std::string payload(static_cast<std::size_t>(size), '\0');
  if (!receiveAll(payload.data(), payload.size())) std::exit(1);
  return payload;
}

std::string withInteger(char kind, std::int64_t value) {
  std::string frame(1, kind);
  frame.append(reinterpret_cast<const char*>(&value), sizeof value);
  return frame;
}

void askForRows() {
  sendFrame(withInteger('T', 0));
}

// Reads the rows of the table asked for, up to their end.
void readRows() {
  while (receiveFrame().front() != 'E') {
  }
}

void openGate() {
  if (const char* gate = std::getenv("TAVLO_STAND_IN_GATE")) {
    const int fd = ::open(gate, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, "!", 1);
      ::close(fd);
    }
  }
}

[[noreturn]] void openGateAndWait() {
  openGate();
  while (true) ::pause();
}

}  // namespace

int main() {
  const char* name = std::getenv("TAVLO_STAND_IN");
  const Part part = tavlo::StandInWorkers::partNamed(name ? name : "");
  if (part == Part::silent) openGateAndWait();
  // Where the caller answers at once, the gate opens first: it kills the stand-in then.
  if (part == Part::otherVersion) {
    openGate();
    sendFrame(withInteger('V', tavlo::SQLQuery::protocolVersion + 1));
    while (true) ::pause();
  }
  sendFrame(withInteger('V', tavlo::SQLQuery::protocolVersion));
  if (part == Part::takesNoRequest) openGateAndWait();
  receiveFrame();  // the request
  switch (part) {
    case Part::silent:
    case Part::takesNoRequest:
    case Part::otherVersion:
    case Part::tavloSQL:
    case Part::tavloSQLStoppedWhileLoading:
      break;
    case Part::stopsReading:
      askForRows();
      openGate();
      break;
    case Part::neverSaysLoaded:
      askForRows();
      readRows();
      openGate();
      break;
    case Part::asksTwice:
      // As often as it is answered.
      for (int asked = 0;; ++asked) {
        if (asked == 1) openGate();
        askForRows();
        readRows();
        sendFrame("L");
      }
    case Part::stopsAfterAnswer: {
      std::string answer(1, 'K');
      for (std::int64_t zero : {0, 0}) answer.append(reinterpret_cast<const char*>(&zero), sizeof zero);
      answer += '\0';
      openGate();
      sendFrame(answer);
      break;
    }
  }
  while (true) ::pause();
}
