// Whole files on POSIX systems: the atomic replacement writes a temporary sibling, fsyncs it
// and renames it over the target.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/files_os.hpp"
#include "core/paths.hpp"

namespace kavrin {

std::string path_error(std::string_view message, const std::filesystem::path& path) {
  return fmt::format("{} at path {}", message, utf8_of(path));
}

std::ptrdiff_t detail::write_some(int fd, std::string_view bytes) {
  return ::write(fd, bytes.data(), bytes.size());
}

// The target keeps its old content until the final rename, so a reader sees either the old file or
// the whole new one. Each failure path after the temporary file is created removes it again.
Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned mode, bool durable) {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto failed = [](int err) {
    return Result<Done>::fail(os_message(err), std::error_code(err, std::generic_category()));
  };
  auto dir = target.parent_path();
  // The temporary file sits in the target's own folder because rename cannot cross file systems. A
  // bare "a.txt" has no parent path and gives "./.a.txt." plus 16 hex digits and ".tmp".
  auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
             fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
  // O_EXCL refuses a name that already exists, and 0600 keeps the content private until the
  // requested mode is set.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  // Takes errno by value, since close and unlink may overwrite it before the message is built.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return failed(err);
  };
  if (!write_all(fd, bytes)) return fail(errno);
  // Unlike the mode given to open, this one is not reduced by the umask.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (durable && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(err);
  }
  return Done{};
}

// An empty file gives an empty string and a failure gives nullopt; both error and code may be
// null.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error,
                                     std::error_code* code) {
  auto failed = [&](int err) -> std::optional<std::string> {
    if (error) *error = os_message(err);
    if (code) *code = std::error_code(err, std::generic_category());
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

int make_folder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool remove_empty_folder(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0;
}

// Describes a symlink itself, not what it points to.
std::filesystem::file_type entry_type(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type();
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Returns 0 or an errno value; a target that already exists gives EEXIST on both routes.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    err = errno;
  }
  return err;
}

// Returns a descriptor or the negated errno. A symlink as the last part of the path is refused,
// not written through.
int open_for_writing(const std::filesystem::path& path, bool exclusive) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC), 0666);
  return fd >= 0 ? fd : -errno;
}

std::string path_text(const std::filesystem::path& path) {
  return path.native();
}

int make_folder_at(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int open_for_writing_at(const std::string& path, bool exclusive) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC), 0666);
  return fd >= 0 ? fd : -errno;
}

std::filesystem::file_type entry_type_at(const std::string& path) {
  namespace fs = std::filesystem;
  struct stat st;
  // ENOTDIR means a parent in the path is not a folder, so nothing can exist there; other errors,
  // such as a denied search, leave the type undetermined and give none.
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? fs::file_type::not_found : fs::file_type::none;
  if (S_ISREG(st.st_mode)) return fs::file_type::regular;
  if (S_ISDIR(st.st_mode)) return fs::file_type::directory;
  if (S_ISLNK(st.st_mode)) return fs::file_type::symlink;
  if (S_ISBLK(st.st_mode)) return fs::file_type::block;
  if (S_ISCHR(st.st_mode)) return fs::file_type::character;
  if (S_ISFIFO(st.st_mode)) return fs::file_type::fifo;
  if (S_ISSOCK(st.st_mode)) return fs::file_type::socket;
  return fs::file_type::unknown;
}

std::filesystem::path stored_spelling(const std::filesystem::path& path) {
  return path;
}

// The C++ library has no length limit here: these are its own calls.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& ec) {
  namespace fs = std::filesystem;
  std::vector<FolderEntry> out;
  // A failed step sets ec and ends the loop, so the entries gathered so far are still returned;
  // the caller must check ec to know whether the list is complete.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so one entry whose type cannot be read does not end the listing.
    std::error_code type_ec;
    out.push_back({it->path().filename(), it->symlink_status(type_ec).type()});
  }
  return out;
}

// A folder that already exists is not an error: ec stays clear.
void make_folder_with_parents(const std::filesystem::path& folder, std::error_code& ec) {
  std::filesystem::create_directories(folder, ec);
}

}  // namespace kavrin
