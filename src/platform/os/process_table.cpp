/*
 * Reads processes from /proc and holds single ones by pidfd, so one can be inspected or killed
 * without confusing it with a later process of the same id. Listing and single reads both open a
 * process's folder and hand it to read_at, which takes state and start time from stat and the path
 * from the exe link. ProcessHandle owns its pidfd but reads /proc by number, so it asks the pidfd
 * afterwards whether the answer still counts. Nothing is cached between calls.
 */
#include "platform/os/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"

namespace kavrin::os {
namespace {

int pidfd_open(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

int pidfd_send_signal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u));
}

// Reads a small /proc file whole; /proc files report no size, so read until the end.
bool read_small(int dir_fd, const char* name, std::string& out) {
  // Opening relative to the folder's descriptor ties each read to one process: if it ends and its
  // id is reused, these opens fail instead of reaching the newcomer.
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return !out.empty();
}

std::filesystem::path read_link(int dir_fd, const char* name) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dir_fd, name, buf.data(), buf.size());
    // Kernel threads have no exe target and other users' links may be unreadable; the empty path
    // makes read_at fall back to the name in stat.
    if (n < 0) return {};
    // readlinkat cuts a long target silently, so a completely filled buffer may be incomplete. A
    // 300-byte target fills the first 256 bytes, then fits on the retry with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// "pid (comm) S ppid ... starttime ..." where comm may hold blanks and parentheses.
struct Stat {
  std::string comm;
  char state = '?';
  std::uint64_t start_time = 0;
};

std::optional<Stat> parse_stat(std::string_view text) {
  auto open = text.find('(');
  // The last parenthesis ends the name, because the name may contain one: "42 (a) b) S 1" gives
  // "a) b".
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  Stat st;
  st.comm = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields after the name: state is the first, starttime the twentieth.
  int field = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    std::size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\n') ++j;
    if (j == i) break;
    std::string_view tok = rest.substr(i, j - i);
    if (field == 0) st.state = tok[0];
    // proc(5) numbers state as field 3 and starttime as field 22; counting from state as 0 puts
    // starttime at 19.
    if (field == 19) {
      std::uint64_t v = 0;
      for (char c : tok) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      st.start_time = v;
      return st;
    }
    ++field;
    i = j;
  }
  return std::nullopt;
}

// Reads one process relative to its /proc folder.
std::optional<ProcessRecord> read_at(int pid_dir, std::uint32_t pid) {
  std::string text;
  if (!read_small(pid_dir, "stat", text)) return std::nullopt;
  auto st = parse_stat(text);
  if (!st || st->state == 'Z' || st->state == 'X') return std::nullopt;
  ProcessRecord rec;
  rec.pid = pid;
  rec.start_time = st->start_time;
  rec.exe = read_link(pid_dir, "exe");
  // The kernel cuts the name in stat to 15 characters, so the executable's file name is preferred.
  rec.name = rec.exe.empty() ? st->comm : rec.exe.filename().string();
  return rec;
}

std::optional<std::uint32_t> parse_pid(const char* name) {
  std::uint64_t v = 0;
  if (*name == '\0') return std::nullopt;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so a long
    // digit string cannot wrap into a valid id.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::vector<ProcessRecord> list_processes() {
  std::vector<ProcessRecord> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  int proc_fd = ::dirfd(proc);
  while (dirent* e = ::readdir(proc)) {
    auto pid = parse_pid(e->d_name);
    if (!pid) continue;
    int dir = ::openat(proc_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;  // ended while we looked
    if (auto rec = read_at(dir, *pid)) out.push_back(std::move(*rec));
    ::close(dir);
  }
  ::closedir(proc);
  return out;
}

std::optional<ProcessRecord> read_process(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  auto dir_name = fmt::format("/proc/{}", pid);
  int dir = ::open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  auto rec = read_at(dir, pid);
  ::close(dir);
  return rec;
}

std::optional<ProcessHandle> ProcessHandle::open(std::uint32_t pid, int* err) {
  // A larger id would turn negative as pid_t, and 0 names no process here; both are reported as
  // not found without asking the kernel.
  if (pid == 0 || pid > 0x7FFFFFFFu) {
    if (err) *err = ESRCH;
    return std::nullopt;
  }
  int fd = pidfd_open(pid);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return ProcessHandle(fd, pid);
}

// The source is left with -1, which the destructor skips, so exactly one handle closes the
// descriptor.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessHandle::exited() const {
  pollfd p{fd_, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n != 0;  // readable once the process has ended; an error counts as ended too
}

std::optional<ProcessRecord> ProcessHandle::read() const {
  auto rec = read_process(pid_);
  // The id may have been reused between the pidfd and /proc; while the pinned process still
  // lives, the id cannot belong to anyone else, so what /proc said was about it.
  if (!rec || exited()) return std::nullopt;
  return rec;
}

Status ProcessHandle::kill_and_wait(std::chrono::milliseconds limit) const {
  // ESRCH means the process has already ended; the poll below then confirms it at once.
  if (pidfd_send_signal(fd_, SIGKILL) != 0 && errno != ESRCH) return os_message(errno);
  // The deadline is fixed once, so waits interrupted by signals cannot add up to more than the
  // limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait forever, so a passed deadline becomes 0, which still
    // checks once.
    int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n > 0) return {};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_message(errno);
    return fmt::format("process {} did not end within {} ms", pid_, limit.count());
  }
}

}  // namespace kavrin::os
