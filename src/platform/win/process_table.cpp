// The process table on Windows (the same interface as /proc on Linux): Toolhelp32 for the ids
// and names, QueryFullProcessImageNameW for the executable, the creation time to tell a process
// from a later one with the same id, and TerminateProcess to end one.
#include <windows.h>
// Needs the types of windows.h.
#include <tlhelp32.h>

#include <utility>

#include <fmt/format.h>

#include "platform/os/process_table.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin::os {
namespace {

HANDLE as_handle(int fd) {
  return LongToHandle(fd);
}

// A process's handle as a number: Windows keeps handle values within 32 bits so they can
// cross between 32- and 64-bit processes.
int as_fd(HANDLE h) {
  return HandleToLong(h);
}

std::filesystem::path image_path(HANDLE process) {
  std::wstring buf(512, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (QueryFullProcessImageNameW(process, 0, buf.data(), &size)) {
      buf.resize(size);
      return std::filesystem::path(buf);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    buf.resize(buf.size() * 2);
  }
  return {};
}

std::uint64_t creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool still_running(HANDLE process) {
  return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// What the process's own handle tells; the name comes from the snapshot (or the image path).
std::optional<ProcessRecord> record_of(HANDLE process, std::uint32_t pid, std::string name) {
  if (!still_running(process)) return std::nullopt;
  ProcessRecord rec;
  rec.pid = pid;
  rec.exe = image_path(process);
  rec.start_time = creation_time(process);
  rec.name = name.empty() ? win::narrow(rec.exe.filename().native()) : std::move(name);
  return rec;
}

template <class Visit>
void each_snapshot_entry(Visit&& visit) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
    if (!visit(entry)) break;
  }
  CloseHandle(snap);
}

}  // namespace

std::vector<ProcessRecord> list_processes() {
  std::vector<ProcessRecord> out;
  each_snapshot_entry([&](const PROCESSENTRY32W& e) {
    ProcessRecord rec;
    rec.pid = e.th32ProcessID;
    rec.name = win::narrow(e.szExeFile);
    // The idle process (0) and processes of other users give no handle: no path then.
    if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID)) {
      rec.exe = image_path(h);
      rec.start_time = creation_time(h);
      CloseHandle(h);
    }
    out.push_back(std::move(rec));
    return true;
  });
  return out;
}

std::optional<ProcessRecord> read_process(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return std::nullopt;
  std::string name;
  each_snapshot_entry([&](const PROCESSENTRY32W& e) {
    if (e.th32ProcessID != pid) return true;
    name = win::narrow(e.szExeFile);
    return false;
  });
  auto rec = record_of(h, pid, std::move(name));
  CloseHandle(h);
  return rec;
}

std::optional<ProcessHandle> ProcessHandle::open(std::uint32_t pid, int* err) {
  HANDLE h = pid == 0
                 ? nullptr
                 : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                               FALSE, pid);
  if (h == nullptr) {
    if (err != nullptr)
      *err = static_cast<int>(pid == 0 ? ERROR_INVALID_PARAMETER : GetLastError());
    return std::nullopt;
  }
  return ProcessHandle(as_fd(h), pid);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) CloseHandle(as_handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ != -1) CloseHandle(as_handle(fd_));
}

bool ProcessHandle::exited() const {
  return !still_running(as_handle(fd_));
}

std::optional<ProcessRecord> ProcessHandle::read() const {
  std::string name;
  each_snapshot_entry([&](const PROCESSENTRY32W& e) {
    if (e.th32ProcessID != pid_) return true;
    name = win::narrow(e.szExeFile);
    return false;
  });
  return record_of(as_handle(fd_), pid_, std::move(name));
}

Status ProcessHandle::kill_and_wait(std::chrono::milliseconds limit) const {
  HANDLE h = as_handle(fd_);
  if (!still_running(h)) return {};
  if (!TerminateProcess(h, 1)) {
    DWORD code = GetLastError();
    if (!still_running(h)) return {};  // it ended on its own meanwhile
    return win::system_message(code);
  }
  // TerminateProcess only starts the end; the handle is signalled once it is over.
  if (WaitForSingleObject(h, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return fmt::format("process {} did not end within {} ms", pid_, limit.count());
  return {};
}

}  // namespace kavrin::os
