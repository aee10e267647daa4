#pragma once

// tavlo-mcp's link to the application: which program and which bridge socket to
// use, one tool call as one request line over a new connection, starting the
// application when nobody answers, and every failure turned into an error tool
// result so that the AI client never sees a protocol error for it. Before it
// starts the application it takes a lock beside the socket ("<socket>.lock")
// and tries to connect once more, so helpers calling at once start it once.

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/JSONValue.h"

namespace tavlo {

// A failure to reach or start the application, as a whole sentence for the AI.
struct ConnectionFailure : std::runtime_error {
  explicit ConnectionFailure(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// Lets another thread give up a call in flight (the client cancelled it). The
// call's connection is shut down, which the application takes as its caller
// gone: a call that has not started there never starts. A call given up before
// it connects never connects.
class CallCancel {
 public:
  void cancel();
  bool cancelled() const;
  // The call's connection, until detach; false when the call was given up already.
  bool attach(int fd);
  void detach();

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;  // guarded by lock_
  int fd_ = -1;             // guarded by lock_
};

class AppConnection {
 public:
  using Environment = std::map<std::string, std::string, std::less<>>;

  // Reads TAVLO_MCP_APP, TAVLO_MCP_SOCKET and TAVLO_MCP_NO_LAUNCH (present, even
  // empty, forbids launching). Without TAVLO_MCP_APP the application is found
  // through the install layout around `helperExecutable`. Never fails.
  AppConnection(const Environment& environment, const std::optional<std::string>& helperExecutable);
  static AppConnection fromProcess();

  // <root>/bin/tavlo for a helper installed as <root>/libexec/tavlo/tavlo-mcp
  // (symbolic links resolved); nothing for a helper anywhere else.
  static std::optional<std::string> containingApplication(const std::string& helperExecutable);

  // The application's tool result, or an error tool result. Never throws; safe
  // to call from several threads at once. `cancel`, when given, may give the
  // call up from another thread; its result is then of no use.
  JSONValue call(std::string_view tool, const JSONValue& arguments, const std::optional<std::string>& client,
                 CallCancel* cancel = nullptr) const;

  // A connected socket and whether the application had to be started for it.
  // Throws ConnectionFailure or MCPUnixSocket::SocketError.
  std::pair<UniqueFD, bool> connectOrLaunch() const;
  // Starts the application once, detached, its standard error going to the
  // descriptor `errorOutput` (none: nowhere); its process id, -1 when unknown.
  // Throws ConnectionFailure.
  int launch(int errorOutput = -1) const;
  // Where a launched application's standard error goes, beside the socket.
  std::string launchErrorsPath() const { return socketPath + ".errors"; }

  std::optional<std::string> appPath;  // the program to start; none: "tavlo" on PATH
  std::string bundleIdentifier;
  std::string socketPath;
  std::string appVersion;
  bool mayLaunch = true;

  // How long a started application may take to answer, and how long one call may
  // wait on a silent application; fixed in use, shortened only by tests.
  double launchTimeoutSeconds = 45;
  int callTimeoutSeconds = 120;
};

}  // namespace tavlo
