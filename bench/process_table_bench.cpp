// One snapshot of the process table with about 1,000 processes, beside `ps -e -o
// pid,comm,exe` reading the same table.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/process_table.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTarget = 1000;
constexpr int kRuns = 9;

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

// Lines that ps printed, its header included.
std::size_t ps_lines() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  pid_t pid = spawn_quiet({"ps", "-e", "-o", "pid,comm,exe"}, fds[1]);
  close(fds[1]);
  std::size_t lines = 0;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) lines += std::count(buf, buf + n, '\n');
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return lines;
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

  std::vector<double> ours, theirs;
  std::size_t our_count = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    our_count = kavrin::os::list_processes().size();
    auto t1 = Clock::now();
    pid_t ps = spawn_quiet({"ps", "-e", "-o", "pid,comm,exe"}, -1);
    waitpid(ps, nullptr, 0);
    auto t2 = Clock::now();
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::size_t ps_count = ps_lines() - 1;

  for (pid_t pid : sleepers) kill(pid, SIGKILL);
  for (pid_t pid : sleepers) waitpid(pid, nullptr, 0);

  double a = median(ours), b = median(theirs);
  std::printf("process table snapshot, median of %d runs\n", kRuns);
  std::printf("  kavrin list_processes:     %8.2f ms  (%zu processes)\n", a, our_count);
  std::printf("  ps -e -o pid,comm,exe:     %8.2f ms  (%zu processes)\n", b, ps_count);
  std::printf("  ratio ps / kavrin:         %8.2fx\n", b / a);
  return 0;
}
