// tavlo-mcp: the MCP server that an AI client starts. It answers the protocol
// itself and relays every tool call to the running Tavlo, starting it if needed.

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "TavloMCP/AppConnection.h"
#include "TavloMCP/HelperLoop.h"

int main() {
  // A client that goes away must make writes fail, not end the process mid-call.
  std::signal(SIGPIPE, SIG_IGN);

  tavlo::HelperLoop loop(tavlo::AppConnection::fromProcess(), STDOUT_FILENO);
  loop.run(STDIN_FILENO);

  // Calls still running after the wait are abandoned. Leave without static
  // destructors, which would otherwise run under those threads.
  std::fflush(nullptr);
  _exit(0);
}
