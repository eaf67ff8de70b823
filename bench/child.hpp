// A benchmark's child process: started with our environment and a few changes, its output
// drained line by line (as the interface takes it), timed from the spawn to its exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "testkit/child_process.hpp"

namespace kavrin::bench {

// The child's own high-water mark. Not wait4's ru_maxrss: exec keeps the high-water mark of the
// memory the child was spawned with, which is this process's, so that figure never goes below
// the bench's own size.
inline long vm_hwm_kb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct ChildResult {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;  // as waitpid gives it
  std::size_t lines = 0;
  std::string last_line;
};

// Sees each whole line of the child's output, with the seconds from the start to its arrival.
using LineSeen = std::function<void(std::string_view line, double at)>;

// Runs `argv` with `env_extra` ("NAME=value") over our environment, stdin from /dev/null,
// stdout drained, stderr passed through.
inline ChildResult run_child(std::vector<std::string> argv_s,
                             const std::vector<std::string>& env_extra,
                             const LineSeen& on_line = {}) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> env_s = testkit::environment_with(env_extra);
  const std::vector<char*> argv = testkit::exec_vector(argv_s);
  const std::vector<char*> envp = testkit::exec_vector(env_s);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  ChildResult r;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error(fmt::format("cannot start {}", argv_s[0]));
  }
  std::string pending;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf.data(), static_cast<std::size_t>(n));
    r.peak_kb = std::max(r.peak_kb, vm_hwm_kb(pid));
    // One erase a read: erasing line by line would copy a full buffer for every event.
    std::size_t start = 0, last = std::string::npos;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      ++r.lines;
      if (on_line)
        on_line(std::string_view(pending).substr(start, nl - start),
                std::chrono::duration<double>(Clock::now() - t0).count());
      last = start;
    }
    if (last != std::string::npos) r.last_line = pending.substr(last, start - 1 - last);
    pending.erase(0, start);
  }
  ::close(fds[0]);
  // The last look, in case the child is still there after closing its output.
  r.peak_kb = std::max(r.peak_kb, vm_hwm_kb(pid));
  ::waitpid(pid, &r.status, 0);
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!pending.empty()) r.last_line = pending;
  return r;
}

inline bool exited_ok(const ChildResult& r) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

}  // namespace kavrin::bench
