/*
 * Starts processes with posix_spawn and collects them with waitpid, with a pid of -1 standing for
 * "no child" from a failed start through to the destructor.
 */
#include "testkit/child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kavrin::testkit {

pid_t spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so it must not grow or go away before the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, all[0].c_str(), actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void end_process(pid_t pid) {
  // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so
  // neither may get past here.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

Child::~Child() {
  end_process(pid);
}

bool Child::running() const {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

int Child::reap_ended() {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == 0) return 0;
  // Once reaped, the number may be given to another process; forgetting it keeps the destructor
  // from killing that one.
  pid = -1;
  return r > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace kavrin::testkit
