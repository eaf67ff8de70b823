// Whole files on Windows: the atomic replacement writes a temporary sibling, flushes it to
// the disk and moves it over the target in one step (MoveFileExW with replacement).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/files_os.hpp"
#include "core/paths.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin {
namespace {

// Closes its handle when the scope ends. Code that closes `h` earlier must set it back to
// INVALID_HANDLE_VALUE, or the destructor closes it a second time.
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
  // The minimum is taken in size_t before the cast: 5 GiB cast directly to 32 bits would also give
  // 1 GiB, but 4 GiB would give 0. The return value can be less than the whole input.
  unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
  return ::_write(fd, bytes.data(), chunk);
}

// `mode` has no meaning here: the new file takes the folder's inherited access rules.
Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned /*mode*/, bool durable) {
  // One generator per thread, seeded on first use, so concurrent writers need no lock to draw
  // their temporary names.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto failed = [](DWORD code) {
    return Result<Done>::fail(win::system_message(code),
                              std::error_code(static_cast<int>(code), std::system_category()));
  };
  auto dir = target.parent_path();
  // The temporary file sits in the target's own folder, so the final move stays a rename on one
  // volume. For "a.json" and a draw of 255 the name is ".a.json.00000000000000ff.tmp".
  auto tmp =
      (dir.empty() ? std::filesystem::path(".") : dir) /
      win::widen(fmt::format(".{}.{:016x}.tmp", win::narrow(target.filename().native()), rng()));
  File f;
  // CREATE_NEW fails if the name is taken, and share mode 0 keeps everyone else out of the
  // half-written file.
  f.h = CreateFileW(win::long_path(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // This uses `failed`, not `fail`: no file was made here, so there is none to delete.
  if (f.h == INVALID_HANDLE_VALUE) return failed(GetLastError());
  // The error code comes in as an argument, read before these calls can overwrite it. The handle
  // is closed first because a file opened without sharing cannot be deleted while it is open.
  auto fail = [&](DWORD code) {
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    DeleteFileW(win::long_path(tmp).c_str());
    return failed(code);
  };
  // Empty input skips the loop and leaves an empty file. Each pass drops what was really written,
  // so a short write carries on from the right byte.
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(f.h, bytes.data(), chunk, &n, nullptr)) return fail(GetLastError());
    bytes.remove_prefix(n);
  }
  // The flush comes before the move, so that the target's name does not come to point at contents
  // still waiting in the cache.
  if (durable && !FlushFileBuffers(f.h)) return fail(GetLastError());
  // The unshared handle would block the move, so it goes first; resetting it keeps the destructor
  // from closing it again.
  CloseHandle(f.h);
  f.h = INVALID_HANDLE_VALUE;
  if (!MoveFileExW(win::long_path(tmp).c_str(), win::long_path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(win::long_path(tmp).c_str());
    return failed(code);
  }
  return Done{};
}

// Reads in 64 KiB pieces until a read returns nothing. An empty file gives an empty string, not
// nullopt; a failure partway drops what was read. Both out-parameters may be null and are written
// only on failure.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error,
                                     std::error_code* code) {
  auto failed = [&](DWORD err) -> std::optional<std::string> {
    if (error) *error = win::system_message(err);
    if (code) *code = std::error_code(static_cast<int>(err), std::system_category());
    return std::nullopt;
  };
  File f;
  // Sharing everything, deletion included, lets others write, rename or delete the file while it
  // is being read.
  f.h = CreateFileW(win::long_path(path).c_str(), GENERIC_READ,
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

// What the C runtime's stat tells, from the attributes, so that a long path works too.
std::filesystem::file_type entry_type(const std::filesystem::path& path) {
  using std::filesystem::file_type;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::long_path(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    // Only these codes mean that nothing is there. Anything else, such as denied access, gives
    // `none`, so that a caller can tell "absent" from "could not look".
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                   code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH
               ? file_type::not_found
               : file_type::none;
  }
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_type::directory
                                                                 : file_type::regular;
}

// Makes one level only and returns 0 or an errno value; a missing parent or an existing entry is a
// failure.
int make_folder(const std::filesystem::path& path) {
  return CreateDirectoryW(win::long_path(path).c_str(), nullptr) ? 0
                                                                 : win::errno_of(GetLastError());
}

// RemoveDirectoryW refuses a file and a folder with anything in it.
bool remove_empty_folder(const std::filesystem::path& path) {
  return RemoveDirectoryW(win::long_path(path).c_str()) != 0;
}

int remove_file(const std::filesystem::path& path) {
  if (DeleteFileW(win::long_path(path).c_str())) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    // A read-only file: Windows will not delete it until the flag is off, where Linux would.
    const DWORD attributes = GetFileAttributesW(win::long_path(path).c_str());
    // Denied access has other causes too, a folder among them, so the second try is made only for
    // a file that really carries the read-only flag.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        SetFileAttributesW(win::long_path(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (DeleteFileW(win::long_path(path).c_str())) return 0;
      code = GetLastError();
      // The file is still there, so it gets its old attributes back. The code was saved first
      // because this call can change the last error.
      SetFileAttributesW(win::long_path(path).c_str(), attributes);
    }
  }
  return win::errno_of(code);
}

// Returns 0 or an errno value. Copying is not allowed by the flags, so a file cannot be moved to
// another volume this way.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : win::errno_of(GetLastError());
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at `to`.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(),
                     MOVEFILE_WRITE_THROUGH)
             ? 0
             : win::errno_of(GetLastError());
}

// Returns a descriptor, or a negated errno value on failure. With `exclusive` the file must not
// exist yet; without it an existing file is emptied.
int open_for_writing(const std::filesystem::path& path, bool exclusive) {
  // The link itself is opened and refused, as O_NOFOLLOW does; others may read meanwhile.
  HANDLE h =
      CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, exclusive ? CREATE_NEW : OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -win::errno_of(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return -ELOOP;
  }
  // OPEN_ALWAYS keeps old contents, so the file is cut to the zero length in `end` here, after the
  // link check: a refused link loses nothing.
  FILE_END_OF_FILE_INFO end{};
  if (!exclusive && !SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    return -win::errno_of(code);
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. Only when
  // this fails is the handle still ours to close.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return -EMFILE;
  }
  return fd;
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_of(path);
}

// The `_at` forms take the path as UTF-8 text and otherwise behave as the functions they call.
int make_folder_at(const std::string& path) {
  return make_folder(path_from_utf8(path));
}

int open_for_writing_at(const std::string& path, bool exclusive) {
  return open_for_writing(path_from_utf8(path), exclusive);
}

std::filesystem::file_type entry_type_at(const std::string& path) {
  return entry_type(path_from_utf8(path));
}

// Asks the file system how the last name is stored: "C:\Data\README.txt" comes back as
// "C:\Data\readme.TXT" if the folder holds it so. The parent keeps its given spelling, and a path
// that is not found is returned unchanged.
std::filesystem::path stored_spelling(const std::filesystem::path& path) {
  const std::wstring name = path.filename().native();
  // A pattern character would match other names.
  if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return path;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(win::long_path(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return path.parent_path() / found.cFileName;
}

namespace {

// The listing's own error codes where they read better than the shared table's.
int listing_errno(DWORD code) {
  return code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME ? ENOTDIR : win::errno_of(code);
}

// For errno values; the Win32 codes reported by the whole-file functions above go into the system
// category instead.
std::error_code generic(int err) {
  return {err, std::generic_category()};
}

}  // namespace

// Entries carry bare names, not full paths. An empty result with `ec` clear means an empty folder;
// if the listing breaks off, the entries found so far are returned together with the error.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& ec) {
  using std::filesystem::file_type;
  ec.clear();
  std::vector<FolderEntry> out;
  if (folder.empty()) {
    ec = generic(ENOENT);
    return out;
  }
  std::wstring pattern = win::long_path(folder);
  // "C:\data" becomes "C:\data\*". After a bare "C:" no separator is added, since that would turn
  // the drive's current folder into its root.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A drive's root has no "." or ".." entry, so with nothing in it even "*" finds no match; that
    // is no error.
    if (code != ERROR_FILE_NOT_FOUND) ec = generic(listing_errno(code));  // an empty drive
    return out;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = found.dwFileAttributes;
    // The link test comes first because a link to a folder carries the directory flag as well.
    file_type type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? file_type::symlink
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? file_type::directory
                                                                      : file_type::regular;
    out.push_back({std::filesystem::path(std::wstring(name)), type});
  } while (FindNextFileW(search, &found));
  // Read before FindClose can change it. The loop ends the same way at the end of the list and on
  // a failure, and only this code tells them apart.
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) ec = generic(listing_errno(code));
  return out;
}

// Each missing folder from the top down, as create_directories does, but through long_path.
void make_folder_with_parents(const std::filesystem::path& folder, std::error_code& ec) {
  using std::filesystem::file_type;
  ec.clear();
  if (folder.empty()) {
    ec = generic(EINVAL);
    return;
  }
  // A link to a folder counts as the folder: the attributes of what it points to.
  auto type_of = [](const std::filesystem::path& p, DWORD* code) {
    const DWORD attributes = GetFileAttributesW(win::long_path(p).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *code = GetLastError();
      // Below a file: its parent shows what is in the way.
      return *code == ERROR_FILE_NOT_FOUND || *code == ERROR_PATH_NOT_FOUND ||
                     *code == ERROR_DIRECTORY
                 ? file_type::not_found
                 : file_type::none;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_type::directory : file_type::regular;
  };
  // Climbs from `folder` to the nearest existing folder, noting what is missing. With only "C:\a"
  // present, "C:\a\b\c" gives the list c, b, which is then created in reverse. A file in the way
  // is found before anything is made.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder;;) {
    // "C:\a\b\" has an empty last name and becomes "C:\a\b"; a root such as "C:\" has no relative
    // part and is left alone.
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // a trailing '\\'
    DWORD code = 0;
    const file_type type = type_of(p, &code);
    if (type == file_type::directory) break;
    if (type == file_type::regular) {
      ec = generic(ENOTDIR);
      return;
    }
    if (type == file_type::none) {
      ec = generic(win::errno_of(code));
      return;
    }
    const std::filesystem::path name = p.filename();
    if (name != L"." && name != L"..") missing.push_back(p);
    std::filesystem::path parent = p.parent_path();
    // A relative path ends here too: the parent of "a" is empty.
    if (parent.empty() || parent == p) break;  // a drive that is not there fails below
    p = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(win::long_path(*it).c_str(), nullptr)) continue;
    const DWORD code = GetLastError();
    DWORD ignored = 0;
    // Made meanwhile by someone else: as good as made here.
    if (code == ERROR_ALREADY_EXISTS && type_of(*it, &ignored) == file_type::directory) continue;
    // Something exists under this name but is not a folder. Folders already made above it stay.
    ec = generic(code == ERROR_ALREADY_EXISTS ? ENOTDIR : win::errno_of(code));
    return;
  }
}

}  // namespace kavrin
