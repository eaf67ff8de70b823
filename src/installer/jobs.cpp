#include "installer/jobs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/workdir.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallRunning = "Bu oyun klasöründe zaten bir kurulum sürüyor.";
constexpr std::string_view kUninstallRunning = "Bu oyun klasöründe şu an bir mod kaldırılıyor.";

std::string folder_key(const fs::path& game_folder) {
  std::error_code ec;
  fs::path base = game_folder.empty() ? fs::path(".") : game_folder;
  fs::path absolute = fs::absolute(base, ec);
  if (ec) absolute = base;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  std::string key = resolved.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// FNV-1a, 64 bits: the same name for the same folder in every process and every version.
std::string hashed_name(std::string_view key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("folder-{:016x}.lock", h);
}

}  // namespace

Result<int> open_lock_file(std::string_view name) {
  auto base = private_work_base();
  if (!base) return Result<int>::fail(base.error());
  const fs::path locks = *base / "locks";
  if (::mkdir(locks.c_str(), 0700) != 0 && errno != EEXIST)
    return Result<int>::fail(path_error(errno, locks));
  struct stat st {};
  if (::lstat(locks.c_str(), &st) != 0) return Result<int>::fail(path_error(errno, locks));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return Result<int>::fail(path_error(ENOTDIR, locks));
  const fs::path file = locks / std::string(name);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result<int>::fail(path_error(errno, file));
  return fd;
}

Result<FolderClaim> claim_game_folder(const fs::path& game_folder, FolderJob job) {
  const std::string key = folder_key(game_folder);
  auto fd = open_lock_file(hashed_name(key));
  if (!fd) return Result<FolderClaim>::fail(fd.error());
  // Each open is a lock of its own: a second job in this process is refused like one beside it.
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    char kind = 0;
    const bool read = ::pread(*fd, &kind, 1, 0) == 1;
    ::close(*fd);
    if (err != EWOULDBLOCK) return Result<FolderClaim>::fail(os_message(err));
    return Result<FolderClaim>::fail(
        std::string(read && kind == 'u' ? kUninstallRunning : kInstallRunning));
  }
  // What holds it, for the refusal text of the next one; the folder, for whoever looks.
  const std::string record =
      fmt::format("{}\n{}\n", job == FolderJob::Install ? "install" : "uninstall", key);
  if (::ftruncate(*fd, 0) == 0) (void)!::pwrite(*fd, record.data(), record.size(), 0);
  FolderClaim claim;
  claim.lock_ = std::shared_ptr<const int>(new int(*fd), [](const int* held) {
    ::close(*held);  // drops the lock
    delete held;
  });
  return claim;
}

}  // namespace kavrin::installer
