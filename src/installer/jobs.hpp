// One job per game folder, across processes: an install, or an uninstall, holds the claim of
// its folder for as long as it works there, so two workers never interleave their renames and
// lose each other's backups.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/claim.hpp"
#include "core/result.hpp"

namespace kavrin::installer {

enum class FolderJob { Install, Uninstall };

// Held while the job runs; the folder is free again when the last copy goes.
using FolderClaim = FileClaim;

// Claims `game_folder` (compared by its real path: links and ".." resolved) or refuses with
// the text the interface shows: "Bu oyun klasöründe zaten bir kurulum sürüyor." while an
// install works there, "Bu oyun klasöründe şu an bir mod kaldırılıyor." while an uninstall
// does. The lock files live in "locks/" of the private work base, one per folder, named by a
// hash of its real path, holding the kind of job; they stay (removing a lock file races with
// its next user).
Result<FolderClaim> claim_game_folder(const std::filesystem::path& game_folder, FolderJob job);

}  // namespace kavrin::installer
