// Job locks on Windows: LockFileEx on one byte far past the record, so the holder's record
// stays readable by the one it keeps out. The lock belongs to the handle and the system drops
// it when the handle or the process goes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "core/claim_os.hpp"
#include "core/text.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin::detail {

namespace {

constexpr DWORD kLockOffsetHigh = 0x7fffffff;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

OVERLAPPED at(DWORD low, DWORD high) {
  OVERLAPPED o{};
  o.Offset = low;
  o.OffsetHigh = high;
  return o;
}

// What `path` names as the system keeps it (links and short names resolved), without the
// "\\?\" prefix; empty when it cannot be opened or its final path is not told (Wine tells
// none past MAX_PATH).
std::wstring final_path(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(win::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), kFlags);
  if (n >= out.size()) {
    out.resize(n);
    n = GetFinalPathNameByHandleW(h, out.data(), n, kFlags);
  }
  CloseHandle(h);
  if (n == 0 || n >= out.size()) return {};
  out.resize(n);
  return win::without_long_prefix(std::move(out));
}

// Absolute and normalised as the system does it: '/' to '\', "." and ".." resolved.
std::filesystem::path full_path(const std::filesystem::path& path) {
  std::wstring given = win::long_path(path);  // normalised already when prefixed
  if (given.starts_with(L"\\\\?\\")) return win::without_long_prefix(std::move(given));
  DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return full;
}

}  // namespace

std::filesystem::path claim_resolve(const std::filesystem::path& folder) {
  const std::filesystem::path full = full_path(folder);
  // The deepest part the system can resolve, then the names below it as they are spelt.
  std::filesystem::path at = full, below;
  for (;;) {
    if (std::wstring resolved = final_path(at); !resolved.empty())
      return below.empty() ? std::filesystem::path(resolved)
                           : std::filesystem::path(resolved) / below;
    std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at) return full;
    below = below.empty() ? at.filename() : at.filename() / below;
    at = std::move(parent);
  }
}

int claim_open(const std::filesystem::path& file) {
  // The link itself is opened, and refused below: a planted link must not lead elsewhere.
  HANDLE h =
      CreateFileW(win::long_path(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -win::errno_of(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    return -ELOOP;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return -EMFILE;
  }
  return fd;
}

int claim_lock(int fd, bool wait, bool shared) {
  OVERLAPPED o = at(0, kLockOffsetHigh);
  const DWORD flags =
      (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle_of(fd), flags, 0, 1, 0, &o)) return 0;
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return kClaimBusy;
  return win::errno_of(code);
}

void claim_write(int fd, std::string_view record) {
  HANDLE h = handle_of(fd);
  FILE_END_OF_FILE_INFO end{};
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return;
  OVERLAPPED o = at(0, 0);
  DWORD written = 0;
  WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written, &o);
}

std::string claim_read(int fd) {
  char buf[512];
  OVERLAPPED o = at(0, 0);
  DWORD n = 0;
  if (!ReadFile(handle_of(fd), buf, sizeof buf, &n, &o)) return {};
  return std::string(buf, n);
}

void claim_close(int fd) {
  // Unlocked first: a closed handle's locks are freed only when the system gets to it.
  OVERLAPPED o = at(0, kLockOffsetHigh);
  UnlockFileEx(handle_of(fd), 0, 1, 0, &o);
  ::_close(fd);
}

int claim_folder(const std::filesystem::path& folder) {
  if (!CreateDirectoryW(win::long_path(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return win::errno_of(GetLastError());
  const DWORD attributes = GetFileAttributesW(win::long_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::errno_of(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return ENOTDIR;
  return 0;
}

// Windows names one folder in any letter case, with either separator.
std::string claim_key(const std::filesystem::path& resolved) {
  std::wstring text = resolved.native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return lower_case(win::narrow(text));
}

}  // namespace kavrin::detail
