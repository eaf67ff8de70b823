// Job locks on POSIX systems: flock on the lock file, which belongs to the open file and goes
// with the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/claim_os.hpp"

namespace kavrin::detail {

// One int carries both results: a descriptor is 0 or more, a failure is the negated errno. There
// is no O_TRUNC because the lock is not held yet and the file may carry the current holder's
// record.
int claim_open(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd >= 0 ? fd : -errno;
}

int claim_lock(int fd, bool wait, bool shared) {
  const int how = (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  while (::flock(fd, how) != 0) {
    // A signal restarts only a waiting call; a non-waiting one returns EINTR to its caller.
    if (errno == EINTR && wait) continue;
    return errno == EWOULDBLOCK ? kClaimBusy : errno;
  }
  return 0;
}

void claim_write(int fd, std::string_view record) {
  // Emptied first, so a shorter record leaves no tail of a longer one behind.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, record.data(), record.size(), 0);
}

std::string claim_read(int fd) {
  char buf[512];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void claim_close(int fd) {
  ::close(fd);
}

int claim_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  // EEXIST also comes back for a file or a symlink, so the entry itself is checked: it must be a
  // real folder owned by the effective user.
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ENOTDIR;
  return 0;
}

std::filesystem::path claim_resolve(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

// Spellings that differ only in trailing slashes give one key: "/a//" becomes "/a", while "/"
// stays.
std::string claim_key(const std::filesystem::path& resolved) {
  std::string key = resolved.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace kavrin::detail
