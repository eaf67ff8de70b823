#include "installer/downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "installer/jobs.hpp"

namespace kavrin::installer {
namespace {

// The sweep takes this exclusively and a new download shared, from its creation until its own
// lock is in place: the sweep never meets a live file that is not locked yet.
constexpr std::string_view kSweepLock = "downloads.lock";

bool is_download_name(std::string_view name) {
  if (name.size() != 4 + 6 + 4 || !name.starts_with(".tmp") || !name.ends_with(".zip"))
    return false;
  for (char c : name.substr(4, 6)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

class SweepLock {
 public:
  explicit SweepLock(int how) {
    auto fd = open_lock_file(kSweepLock);
    if (!fd) return;
    fd_ = *fd;
    while (::flock(fd_, how) != 0 && errno == EINTR) {
    }
  }
  ~SweepLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

Result<TempFile> make_download_file() {
  SweepLock shared(LOCK_SH);
  auto file = make_temp_file(".tmp", ".zip");
  if (!file) return file;
  ::flock(file->fd(), LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it
  return file;
}

void remove_leftover_downloads() {
  auto base = private_work_base();
  if (!base) return;
  SweepLock exclusive(LOCK_EX);
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(base->c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (is_download_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  for (const auto& name : names) {
    const auto path = *base / name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace kavrin::installer
