#include "installer/jobs.hpp"

#include <fcntl.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/files.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallRunning = "Bu oyun klasöründe zaten bir kurulum sürüyor.";
constexpr std::string_view kUninstallRunning = "Bu oyun klasöründe şu an bir mod kaldırılıyor.";

}  // namespace

Result<int> open_lock_file(std::string_view name) {
  auto file = lock_file(name);
  if (!file) return Result<int>::fail(file.error());
  int fd = ::open(file->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result<int>::fail(path_error(errno, *file));
  return fd;
}

Result<FolderClaim> claim_game_folder(const fs::path& game_folder, FolderJob job) {
  auto file = folder_lock_file("folder", game_folder);
  if (!file) return Result<FolderClaim>::fail(file.error());
  // What holds it, for the refusal text of the next one; the folder, for whoever looks.
  const std::string record = fmt::format(
      "{}\n{}\n", job == FolderJob::Install ? "install" : "uninstall", folder_key(game_folder));
  ClaimAttempt attempt = try_claim(*file, record);
  if (attempt.busy)
    return Result<FolderClaim>::fail(
        std::string(attempt.holder.starts_with('u') ? kUninstallRunning : kInstallRunning));
  if (!attempt.claim.held()) return Result<FolderClaim>::fail(attempt.error);
  return std::move(attempt.claim);
}

}  // namespace kavrin::installer
