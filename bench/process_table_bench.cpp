// One snapshot of the process table with about 1,000 processes, whole processes on both
// sides: process_table_dump (our process table in a program of its own, printing one line per
// process) beside `ps -e -o pid,comm,args` and `ps -e -o pid,comm,exe` reading the same table.
// Each is started again and again, in turns, its output drained through a pipe; medians.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process_table.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTarget = 1000;
constexpr int kRuns = 31;

pid_t spawn_quiet(std::vector<std::string> args, int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts the command, drains its output and waits for it: milliseconds, and the lines it
// printed.
std::pair<double, std::size_t> timed_run(std::vector<std::string> command) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {0, 0};
  auto t0 = Clock::now();
  pid_t pid = spawn_quiet(std::move(command), fds[1]);
  close(fds[1]);
  std::size_t lines = 0;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) lines += std::count(buf, buf + n, '\n');
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), lines};
}

}  // namespace

int main() {
  std::vector<pid_t> sleepers;
  std::size_t present = kavrin::os::list_processes().size();
  while (present + sleepers.size() < kTarget) {
    pid_t pid = spawn_quiet({"sleep", "300"}, -1);
    if (pid < 0) break;
    sleepers.push_back(pid);
  }

  struct Side {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> ms;
    std::size_t lines = 0;
  };
  Side sides[] = {
      {"process_table_dump", {KAVRIN_PROCESS_TABLE_DUMP}, {}, 0},
      {"ps -e -o pid,comm,args", {"ps", "-e", "-o", "pid,comm,args"}, {}, 0},
      {"ps -e -o pid,comm,exe", {"ps", "-e", "-o", "pid,comm,exe"}, {}, 0},
  };
  // A first round warms the file cache for every program; then the three take turns.
  for (int i = -1; i < kRuns; ++i)
    for (auto& side : sides) {
      auto [ms, lines] = timed_run(side.command);
      if (i < 0) continue;
      side.ms.push_back(ms);
      side.lines = lines;
    }

  for (pid_t pid : sleepers) kill(pid, SIGKILL);
  for (pid_t pid : sleepers) waitpid(pid, nullptr, 0);

  const double ours = median(sides[0].ms);
  std::printf("process table snapshot as a whole process, median of %d starts\n", kRuns);
  for (const auto& side : sides)
    std::printf("  %-24s %8.2f ms  (%zu lines)\n", side.name, median(side.ms), side.lines);
  for (const auto& side : sides)
    if (&side != &sides[0])
      std::printf("  ratio ours / %-24s %6.3f\n", side.name, ours / median(side.ms));
  return 0;
}
