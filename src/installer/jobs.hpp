// One job per game folder: an install, or an uninstall, claims its folder for as long as it
// works there, so two workers never interleave their renames and lose each other's backups.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace kavrin::installer {

enum class FolderJob { Install, Uninstall };

// Held while the job runs; the folder is free again when the last copy goes.
class FolderClaim {
 public:
  FolderClaim() = default;
  bool held() const { return key_ != nullptr; }
  void release() { key_.reset(); }

 private:
  friend Result<FolderClaim> claim_game_folder(const std::filesystem::path&, FolderJob);
  std::shared_ptr<const std::string> key_;
};

// Claims `game_folder` (compared after resolving links and "..") or refuses with the text
// the interface shows: "Bu oyun klasöründe zaten bir kurulum sürüyor." while an install works
// there, "Bu oyun klasöründe şu an bir mod kaldırılıyor." while an uninstall does.
Result<FolderClaim> claim_game_folder(const std::filesystem::path& game_folder, FolderJob job);

}  // namespace kavrin::installer
