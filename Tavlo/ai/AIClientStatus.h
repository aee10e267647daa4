#pragma once
// How an AI client stands towards this copy of Tavlo, as the settings window
// shows it, and where this copy's helper program is.

#include <exception>
#include <optional>
#include <string>

namespace tavlo {

struct AIClientStatus {
  enum class Kind {
    restartNeeded,      // a change was written while the client ran; it must quit to finish
    notInstalled,       // the client is not on this computer
    notConnected,       // the client has no entry for the server "tavlo"
    connected,          // the entry runs this copy's helper (and Claude Code runs its tools without asking)
    connectedAsking,    // Claude Code runs this copy's helper but asks before each tool
    connectedElsewhere  // the entry runs another command (another copy's helper), or this copy has none
  };

  static AIClientStatus restartNeeded(bool connecting) { return {Kind::restartNeeded, connecting}; }
  static AIClientStatus notInstalled() { return {Kind::notInstalled}; }
  static AIClientStatus notConnected() { return {Kind::notConnected}; }
  static AIClientStatus connected() { return {Kind::connected}; }
  static AIClientStatus connectedAsking() { return {Kind::connectedAsking}; }
  static AIClientStatus connectedElsewhere() { return {Kind::connectedElsewhere}; }

  Kind kind = Kind::notInstalled;
  // For restartNeeded: whether the change waiting for the restart connects.
  bool connecting = false;

  friend bool operator==(const AIClientStatus&, const AIClientStatus&) = default;
};

// This copy's helper, <install root>/libexec/tavlo/tavlo-mcp beside the running
// program's bin/, when an executable file is there: the command written into
// the clients' configurations and compared with what they hold.
std::optional<std::string> helperExecutablePath();

// A client's file as the status reads it: nothing when it is missing or cannot
// be read as a regular file, since a status only looks and every problem reads
// as absence.
std::optional<std::string> readClientFile(const std::string& path);

// A failure to read or write a client's file, as the user reads it after
// "Could not update ...: ".
std::string setupFailureText(const std::exception& error);

}  // namespace tavlo
