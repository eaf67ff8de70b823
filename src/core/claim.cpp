#include "core/claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/workdir.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

int open_lock(const fs::path& file) {
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void write_record(int fd, std::string_view record) {
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, record.data(), record.size(), 0);
}

std::string read_record(int fd) {
  char buf[512];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// FNV-1a, 64 bits: stable across processes and versions, unlike std::hash.
std::uint64_t fnv1a(std::string_view key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

FileClaim::FileClaim(int fd)
    : fd_(new int(fd), [](const int* held) {
        ::close(*held);  // drops the lock
        delete held;
      }) {}

ClaimAttempt try_claim(const fs::path& lock_file, std::string_view record) {
  ClaimAttempt out;
  const int fd = open_lock(lock_file);
  if (fd < 0) {
    out.error = path_error(errno, lock_file);
    return out;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      out.busy = true;
      out.holder = read_record(fd);
    } else {
      out.error = path_error(err, lock_file);
    }
    ::close(fd);
    return out;
  }
  write_record(fd, record);
  out.claim = FileClaim(fd);
  return out;
}

Result<FileClaim> wait_claim(const fs::path& lock_file, std::string_view record) {
  const int fd = open_lock(lock_file);
  if (fd < 0) return Result<FileClaim>::fail(path_error(errno, lock_file));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return Result<FileClaim>::fail(path_error(err, lock_file));
  }
  write_record(fd, record);
  return FileClaim(fd);
}

std::string folder_key(const fs::path& folder) {
  std::error_code ec;
  fs::path base = folder.empty() ? fs::path(".") : folder;
  fs::path absolute = fs::absolute(base, ec);
  if (ec) absolute = base;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  std::string key = resolved.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

Result<fs::path> lock_file(std::string_view name) {
  auto base = private_work_base();
  if (!base) return Result<fs::path>::fail(base.error());
  const fs::path locks = *base / "locks";
  if (::mkdir(locks.c_str(), 0700) != 0 && errno != EEXIST)
    return Result<fs::path>::fail(path_error(errno, locks));
  struct stat st {};
  if (::lstat(locks.c_str(), &st) != 0) return Result<fs::path>::fail(path_error(errno, locks));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return Result<fs::path>::fail(path_error(ENOTDIR, locks));
  return locks / std::string(name);
}

Result<fs::path> folder_lock_file(std::string_view prefix, const fs::path& folder) {
  return lock_file(fmt::format("{}-{:016x}.lock", prefix, fnv1a(folder_key(folder))));
}

}  // namespace kavrin
