// The archive's file calls on Windows descriptors: wide names, binary mode, not inherited.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "core/archive_files_os.hpp"
#include "core/files.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin::detail {

namespace fs = std::filesystem;

int archive_open_read(const fs::path& path) {
  return ::_wopen(win::long_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int archive_open_write(const fs::path& path, bool exclusive) {
  return ::_wopen(
      win::long_path(path).c_str(),
      _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (exclusive ? _O_EXCL : _O_TRUNC),
      _S_IREAD | _S_IWRITE);
}

bool archive_regular_size(int fd, std::uint64_t& size) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Windows has no pread: ReadFile at an offset, which leaves the descriptor's position alone.
std::int64_t archive_read_at(int fd, char* out, std::size_t len, std::uint64_t pos) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(pos >> 32);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
  if (ReadFile(h, out, want, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

int archive_sync(int fd) {
  return ::_commit(fd);
}

int archive_close(int fd) {
  return ::_close(fd);
}

int archive_rename_replacing(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  // As an errno value, so that the failure reads as every other file failure does.
  return win::errno_of(GetLastError());
}

void archive_remove(const fs::path& path) {
  DeleteFileW(win::long_path(path).c_str());
}

bool archive_utc_time(std::time_t t, std::tm& tm) {
  return gmtime_s(&tm, &t) == 0;
}

}  // namespace kavrin::detail
