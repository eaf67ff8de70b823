// The private work base on Windows: "kavrin" in the user's own temporary folder
// (GetTempPathW, which is per user), refused when it is a link, not a folder or another
// user's, a fresh "kavrin-XXXXXX" beside it then; and the files and folders made in it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/workdir.hpp"
#include "core/workdir_os.hpp"
#include "platform/win/owner.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin {

namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view kFallbackPrefix = L"kavrin-";

std::optional<fs::path> system_temp_folder() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
  return fs::path(std::wstring(buf, n));
}

// Empty when `base` is a real folder of ours (no link, no junction, owned by us), else why not.
std::string refusal(const fs::path& base) {
  const DWORD attributes = GetFileAttributesW(win::long_path(base).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return fmt::format("Geçici çalışma klasörüne bakılamadı: {} ({})", utf8_of(base),
                       win::system_message(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fmt::format("Geçici çalışma klasörü bir sembolik bağ olduğu için kullanılmadı: {}",
                       utf8_of(base));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fmt::format("Geçici çalışma klasörü bir klasör olmadığı için kullanılmadı: {}",
                       utf8_of(base));
  // The temporary folder may be shared (TMP set to a common folder): another user's base
  // there could be read or planted into.
  std::string error;
  const win::Sid owner = win::owner_of(base, &error);
  if (owner.empty())
    return fmt::format("Geçici çalışma klasörüne bakılamadı: {} ({})", utf8_of(base), error);
  return win::owner_refusal(owner, win::own_sids(), base);
}

// Our earlier fallback base, the first by name, so that the program and kavrin-invoke beside
// it meet in one base (and so in one set of lock files).
std::optional<fs::path> find_fallback(const fs::path& tmp) {
  std::optional<std::wstring> first;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (tmp / (std::wstring(kFallbackPrefix) + L"??????")).native();
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  do {
    std::wstring_view name = found.cFileName;
    if (name.size() != kFallbackPrefix.size() + 6 || !name.starts_with(kFallbackPrefix)) continue;
    if (first && name >= *first) continue;
    if (refusal(tmp / name).empty()) first = std::wstring(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (!first) return std::nullopt;
  return tmp / *first;
}

std::wstring random_suffix() {
  static constexpr std::wstring_view kAlphabet =
      L"abcdefghijklmnopqrstuvwxyz0123456789";  // one case: the volume ignores it
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::wstring out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(rng)];
  return out;
}

}  // namespace

Result<fs::path> private_work_base() {
  const auto tmp = system_temp_folder();
  if (!tmp)
    return Result<fs::path>::fail(
        fmt::format("Geçici klasör bulunamadı ({})", win::system_message(GetLastError())));
  const fs::path base = *tmp / L"kavrin";
  if (!CreateDirectoryW(win::long_path(base).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return Result<fs::path>::fail(fmt::format("Geçici çalışma klasörü oluşturulamadı: {} ({})",
                                              utf8_of(base), win::system_message(GetLastError())));
  }
  std::string why = refusal(base);
  if (why.empty()) return base;

  if (auto found = find_fallback(*tmp)) return *found;
  DWORD code = ERROR_ALREADY_EXISTS;
  for (int i = 0; i < 100 && code == ERROR_ALREADY_EXISTS; ++i) {
    const fs::path made = *tmp / (std::wstring(kFallbackPrefix) + random_suffix());
    code = CreateDirectoryW(win::long_path(made).c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
  }
  if (code != ERROR_SUCCESS) {
    return Result<fs::path>::fail(fmt::format("{}; yanında özel bir klasör de oluşturulamadı ({})",
                                              why, win::system_message(code)));
  }
  if (auto found = find_fallback(*tmp)) return *found;
  return Result<fs::path>::fail(why);
}

// CREATE_NEW fails on any existing name, a link included, so nothing is followed.
int detail::create_temp_file(const fs::path& path) {
  HANDLE h = CreateFileW(win::long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -win::errno_of(GetLastError());
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(win::long_path(path).c_str());
    return -EMFILE;
  }
  return fd;
}

int detail::create_temp_folder(const fs::path& path) {
  return CreateDirectoryW(win::long_path(path).c_str(), nullptr) ? 0
                                                                 : win::errno_of(GetLastError());
}

void detail::close_temp_file(int fd) {
  ::_close(fd);
}

void detail::remove_temp_file(const fs::path& path) {
  DeleteFileW(win::long_path(path).c_str());
}

// The open handle is the mark: the sweep's open below shares nothing, so it fails while any
// other handle to the file is open.
void detail::mark_in_use(int) {}

bool detail::remove_if_unused(const fs::path& path) {
  HANDLE h = CreateFileW(win::long_path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  const bool removed =
      GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(h);
  return removed;
}

}  // namespace kavrin
