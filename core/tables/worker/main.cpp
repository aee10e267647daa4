// tavlo-sql: runs one SQL statement for the process that started it, which
// speaks to it on its standard input (a socket) and kills it at the
// statement's time-out. It ends with its starter.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "core/tables/SQLQuery.h"

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Started by a process that has ended already.
  if (argc < 2 || std::to_string(::getppid()) != argv[1]) return 2;
  // A crash or a CPU limit leaves no core file behind.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::signal(SIGPIPE, SIG_IGN);
  return tavlo::SQLQuery::serveStatement(STDIN_FILENO);
}
