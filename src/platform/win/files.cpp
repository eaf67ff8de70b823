// Whole files on Windows: the atomic replacement writes a temporary sibling, flushes it to
// the disk and moves it over the target in one step (MoveFileExW with replacement).
#include <windows.h>

#include <io.h>
#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/files_os.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin {
namespace {

struct File {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~File() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

std::string path_error(std::string_view message, const std::filesystem::path& path) {
  return fmt::format("{} at path {}", message, win::narrow(path.native()));
}

// _write takes an unsigned count: at most 1 GiB a call.
std::ptrdiff_t detail::write_some(int fd, std::string_view bytes) {
  unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
  return ::_write(fd, bytes.data(), chunk);
}

// `mode` has no meaning here: the new file takes the folder's inherited access rules.
Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned /*mode*/, bool durable) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto failed = [](DWORD code) {
    return Result<Done>::fail(win::system_message(code),
                              std::error_code(static_cast<int>(code), std::system_category()));
  };
  auto dir = target.parent_path();
  auto tmp =
      (dir.empty() ? std::filesystem::path(".") : dir) /
      win::widen(fmt::format(".{}.{:016x}.tmp", win::narrow(target.filename().native()), rng()));
  File f;
  f.h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return failed(GetLastError());
  auto fail = [&](DWORD code) {
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    DeleteFileW(tmp.c_str());
    return failed(code);
  };
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(f.h, bytes.data(), chunk, &n, nullptr)) return fail(GetLastError());
    bytes.remove_prefix(n);
  }
  if (durable && !FlushFileBuffers(f.h)) return fail(GetLastError());
  CloseHandle(f.h);
  f.h = INVALID_HANDLE_VALUE;
  if (!MoveFileExW(tmp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(tmp.c_str());
    return failed(code);
  }
  return Done{};
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error,
                                     std::error_code* code) {
  auto failed = [&](DWORD err) -> std::optional<std::string> {
    if (error) *error = win::system_message(err);
    if (code) *code = std::error_code(static_cast<int>(err), std::system_category());
    return std::nullopt;
  };
  File f;
  f.h = CreateFileW(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return failed(GetLastError());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return failed(GetLastError());
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace kavrin
