// What the game library asks of the operating system about running programs: the process
// table, the process behind the foreground window, and ending one process without ever
// hitting a recycled id. src/platform/ implements it for each system (os/ on Linux, win/ on
// Windows); the shell hands that implementation to the game commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kavrin {

struct ProcessRecord {
  std::uint32_t pid = 0;
  std::string name;           // the executable's file name; the system's short name without one
  std::filesystem::path exe;  // empty when the system does not tell (kernel threads, other users)
  // With `pid` it names one process: a later process given the same id starts later. Any unit
  // that grows with time (clock ticks after boot on Linux, FILETIME on Windows).
  std::uint64_t start_time = 0;
};

// One process held so that it keeps naming the same process even after its id is reused
// (a pidfd, a process handle). Used by one thread at a time.
class PinnedProcess {
 public:
  virtual ~PinnedProcess() = default;
  // What the system says about the held process; nullopt once it has ended.
  virtual std::optional<ProcessRecord> read() const = 0;
  // Ends it at once, then waits up to `limit` for the end. Empty on success, else the
  // system's message or a timeout text.
  virtual Status kill_and_wait(std::chrono::milliseconds limit) const = 0;
};

// The process of the window that holds the foreground: nullopt when there is none or it names
// no process. A probe may keep a connection of its own and belongs to the thread that made it.
using ForegroundProbe = std::function<std::optional<std::uint32_t>()>;

class SystemProcesses {
 public:
  virtual ~SystemProcesses() = default;
  // Every live process; one that has ended (a zombie too) counts as gone.
  virtual std::vector<ProcessRecord> list() const = 0;
  // One process read again; nullopt when it is gone.
  virtual std::optional<ProcessRecord> read(std::uint32_t pid) const = 0;
  // nullptr when the process does not exist.
  virtual std::unique_ptr<PinnedProcess> pin(std::uint32_t pid) const = 0;
  // A new probe for the calling thread.
  virtual ForegroundProbe foreground_probe() const = 0;
};

}  // namespace kavrin
