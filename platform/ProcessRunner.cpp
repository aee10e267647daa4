#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tavlo {

namespace {

// As the original platform reports it: the exit status of a program that
// exited, the signal's number for one that a signal ended.
int terminationStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return ProcessRunner::launchFailed;
}

// The child's process id, or -1 when it could not be started (glibc reports a
// failed exec as the error of posix_spawn itself).
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The program's chatter must not reach our streams (the application's may be
  // a terminal or a log), and it must not wait for input from them either.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors opened elsewhere without close-on-exec (sockets, files being
  // saved) must not leak into the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The application ignores SIGPIPE and its threads may block signals; the
  // program starts with the defaults.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace

void ProcessRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                        Completion done) {
  const pid_t pid = spawn(program, arguments);
  if (pid < 0) {
    executor_.post([done = std::move(done)] { done(launchFailed); });
    return;
  }
  // One waiting thread per program: these runs are rare and short, and the
  // thread only waits for this one child, so nobody else's children are reaped.
  std::thread([pid, done = std::move(done), &executor = executor_]() mutable {
    int raw = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    const int status = waited == pid ? terminationStatus(raw) : launchFailed;
    executor.post([done = std::move(done), status] { done(status); });
  }).detach();
}

}  // namespace tavlo
