// This system's answers to the game library's questions about running programs on Windows:
// the Toolhelp32 process table, process handles, and the foreground window's owner.
#include "platform/os/system_processes.hpp"

#include <memory>

#include "platform/os/process_table.hpp"
#include "platform/win/foreground.hpp"

namespace kavrin::os {
namespace {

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

class WindowsProcesses final : public SystemProcesses {
 public:
  std::vector<ProcessRecord> list() const override { return list_processes(); }
  std::optional<ProcessRecord> read(std::uint32_t pid) const override { return read_process(pid); }
  std::unique_ptr<PinnedProcess> pin(std::uint32_t pid) const override {
    auto handle = ProcessHandle::open(pid);
    if (!handle) return nullptr;
    return std::make_unique<Pinned>(std::move(*handle));
  }
  ForegroundProbe foreground_probe() const override {
    auto probe = std::make_shared<Win32Foreground>();
    return [probe] { return probe->foreground_pid(); };
  }
};

}  // namespace

const SystemProcesses& system_processes() {
  static const WindowsProcesses instance;
  return instance;
}

}  // namespace kavrin::os
