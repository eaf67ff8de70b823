// The private work base on POSIX systems: a folder of our own under $TMPDIR or /tmp, checked
// with lstat and the effective user, and the files and folders made in it.
#include "core/workdir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/workdir_os.hpp"

namespace kavrin {

namespace {

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

// Empty when `base` is a real folder of ours that nobody else can enter, else why not.
std::string refusal(const std::filesystem::path& base) {
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0)
    return fmt::format("Geçici çalışma klasörüne bakılamadı: {} ({})", base.string(),
                       os_message(errno));
  if (S_ISLNK(st.st_mode))
    return fmt::format("Geçici çalışma klasörü bir sembolik bağ olduğu için kullanılmadı: {}",
                       base.string());
  if (!S_ISDIR(st.st_mode))
    return fmt::format("Geçici çalışma klasörü bir klasör olmadığı için kullanılmadı: {}",
                       base.string());
  if (st.st_uid != ::geteuid())
    return fmt::format(
        "Geçici çalışma klasörü başka bir kullanıcının (uid {}) olduğu için kullanılmadı: {}",
        st.st_uid, base.string());
  if ((st.st_mode & 077) != 0)
    return fmt::format(
        "Geçici çalışma klasörü başka kullanıcılara da açık olduğu için (izinler {:03o}) "
        "kullanılmadı: {}",
        st.st_mode & 0777, base.string());
  return {};
}

// "kavrin-<uid>-" and the six characters mkdtemp fills in.
bool is_fallback_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// Our earlier fallback base, the first by name, so that the program and kavrin-invoke beside
// it meet in one base (and so in one set of lock files). Names of other users' folders are
// skipped: nobody else can make a folder that is ours.
std::optional<std::filesystem::path> find_fallback(const std::filesystem::path& tmp,
                                                   std::string_view prefix) {
  std::optional<std::string> first;
  if (DIR* dir = ::opendir(tmp.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (!is_fallback_name(name, prefix) || (first && name >= *first)) continue;
      if (refusal(tmp / name).empty()) first = std::string(name);
    }
    ::closedir(dir);
  }
  if (!first) return std::nullopt;
  return tmp / *first;
}

}  // namespace

Result<std::filesystem::path> private_work_base() {
  const auto tmp = system_temp_folder();
  const auto base = tmp / fmt::format("kavrin-{}", ::geteuid());
  int made = ::mkdir(base.c_str(), 0700) == 0 ? 0 : errno;
  if (made != 0 && made != EEXIST) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "Geçici çalışma klasörü oluşturulamadı: {} ({})", base.string(), os_message(made)));
  }
  std::string why = refusal(base);
  if (why.empty()) return base;

  // The fixed name is taken (another user made it first, or planted a link there): a fresh
  // folder of a name nobody can guess, left alone as the fixed one is.
  const std::string prefix = fmt::format("kavrin-{}-", ::geteuid());
  if (auto found = find_fallback(tmp, prefix)) return *found;
  std::string pattern = (tmp / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Result<std::filesystem::path>::fail(
        fmt::format("{}; yanında özel bir klasör de oluşturulamadı ({})", why, os_message(errno)));
  }
  // Two copies starting at once may each have made one: both go on in the first by name.
  if (auto found = find_fallback(tmp, prefix)) {
    if (*found != pattern) ::rmdir(pattern.c_str());
    return *found;
  }
  return Result<std::filesystem::path>::fail(why);
}

int detail::create_temp_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd >= 0 ? fd : -errno;
}

int detail::create_temp_folder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

void detail::close_temp_file(int fd) {
  ::close(fd);
}

void detail::remove_temp_file(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

// An exclusive flock: it goes with the descriptor, and a fresh file has no other holder.
void detail::mark_in_use(int fd) {
  ::flock(fd, LOCK_EX | LOCK_NB);
}

bool detail::remove_if_unused(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  const bool removed = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace kavrin
