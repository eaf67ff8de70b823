// The process table of this machine, read from /proc, and ending one process through a
// pidfd so a recycled id can never be hit by mistake.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/system_processes.hpp"

namespace kavrin::os {

// start_time: clock ticks after boot.
using kavrin::ProcessRecord;

// Every live process; zombies count as gone.
std::vector<ProcessRecord> list_processes();

// One process read again; nullopt when it is gone or a zombie.
std::optional<ProcessRecord> read_process(std::uint32_t pid);

// A process pinned by a pidfd: it keeps naming the same process even after the id is reused.
class ProcessHandle {
 public:
  // nullopt with `err` set to errno when the process does not exist (or pidfds are missing).
  static std::optional<ProcessHandle> open(std::uint32_t pid, int* err = nullptr);
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  std::uint32_t pid() const { return pid_; }
  // True once the process has ended (a zombie has ended).
  bool exited() const;
  // What /proc says about the pinned process; nullopt once it has ended.
  std::optional<ProcessRecord> read() const;
  // SIGKILL, then waits up to `limit` for the end. Empty on success, else the OS's message or
  // a timeout text.
  Status kill_and_wait(std::chrono::milliseconds limit) const;

 private:
  ProcessHandle(int fd, std::uint32_t pid) : fd_(fd), pid_(pid) {}
  int fd_ = -1;
  std::uint32_t pid_ = 0;
};

}  // namespace kavrin::os
