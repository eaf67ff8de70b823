// The game library's questions answered from this system's process table (process_table.hpp)
// and a foreground probe `Foreground` (its foreground_pid()): what each OS's
// system_processes() is made of.
#pragma once

#include <memory>

#include "platform/os/process_table.hpp"
#include "platform/os/system_processes.hpp"

namespace kavrin::os::detail {

class Pinned final : public PinnedProcess {
 public:
  explicit Pinned(ProcessHandle handle) : handle_(std::move(handle)) {}
  std::optional<ProcessRecord> read() const override { return handle_.read(); }
  Status kill_and_wait(std::chrono::milliseconds limit) const override {
    return handle_.kill_and_wait(limit);
  }

 private:
  ProcessHandle handle_;
};

template <class Foreground>
class TableProcesses final : public SystemProcesses {
 public:
  std::vector<ProcessRecord> list() const override { return list_processes(); }
  std::optional<ProcessRecord> read(std::uint32_t pid) const override { return read_process(pid); }
  std::unique_ptr<PinnedProcess> pin(std::uint32_t pid) const override {
    auto handle = ProcessHandle::open(pid);
    if (!handle) return nullptr;
    return std::make_unique<Pinned>(std::move(*handle));
  }
  ForegroundProbe foreground_probe() const override {
    auto probe = std::make_shared<Foreground>();
    return [probe] { return probe->foreground_pid(); };
  }
};

}  // namespace kavrin::os::detail
