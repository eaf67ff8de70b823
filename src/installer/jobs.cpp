/*
 * Makes a single attempt to claim the lock file derived from a game folder, passing along a record
 * whose first line is the job's kind, so a refused caller can be told which job is running.
 */
#include "installer/jobs.hpp"

#include <fmt/format.h>

#include "core/files.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallRunning = "Bu oyun klasöründe zaten bir kurulum sürüyor.";
constexpr std::string_view kUninstallRunning = "Bu oyun klasöründe şu an bir mod kaldırılıyor.";

}  // namespace

Result<FolderClaim> claim_game_folder(const fs::path& game_folder, FolderJob job) {
  auto file = folder_lock_file("folder", game_folder);
  if (!file) return Result<FolderClaim>::fail(file.error());
  // What holds it, for the refusal text of the next one; the folder, for whoever looks.
  const std::string record = fmt::format(
      "{}\n{}\n", job == FolderJob::Install ? "install" : "uninstall", folder_key(game_folder));
  ClaimAttempt attempt = try_claim(*file, record);
  // Only the first letter counts: "uninstall\n..." picks the uninstall text, while an empty or
  // unfamiliar record falls back to the install one.
  if (attempt.busy)
    return Result<FolderClaim>::fail(
        std::string(attempt.holder.starts_with('u') ? kUninstallRunning : kInstallRunning));
  // Neither busy nor held means the attempt itself failed, so its own error goes back.
  if (!attempt.claim.held()) return Result<FolderClaim>::fail(attempt.error);
  return std::move(attempt.claim);
}

}  // namespace kavrin::installer
