// The archive's file calls on POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/archive_files_os.hpp"
#include "core/files.hpp"

namespace kavrin::detail {

namespace fs = std::filesystem;

int archive_open_read(const fs::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// With exclusive set, a name already taken fails with EEXIST, even when it is a symlink; otherwise
// an existing file is emptied by the open itself, before any write.
int archive_open_write(const fs::path& path, bool exclusive) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC),
                0666);
}

// Asks the open descriptor, not the path, so a rename in between cannot change which file is
// measured. For a folder, pipe or device it returns false and leaves size untouched.
bool archive_regular_size(int fd, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Leaves the descriptor's own offset alone; may return fewer than len bytes, 0 at the end.
std::int64_t archive_read_at(int fd, char* out, std::size_t len, std::uint64_t pos) {
  return ::pread(fd, out, len, static_cast<off_t>(pos));
}

int archive_sync(int fd) {
  return ::fsync(fd);
}

int archive_close(int fd) {
  return ::close(fd);
}

int archive_rename_replacing(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

void archive_remove(const fs::path& path) {
  ::unlink(path.c_str());
}

bool archive_utc_time(std::time_t t, std::tm& tm) {
  return gmtime_r(&t, &tm) != nullptr;
}

}  // namespace kavrin::detail
