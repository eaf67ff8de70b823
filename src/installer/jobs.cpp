#include "installer/jobs.hpp"

#include <map>
#include <mutex>
#include <system_error>

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

std::mutex claims_mu;
std::map<std::string, FolderJob>& claims() {
  static auto* held = new std::map<std::string, FolderJob>();  // outlives detached workers
  return *held;
}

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

}  // namespace

Result<FolderClaim> claim_game_folder(const fs::path& game_folder, FolderJob job) {
  std::string key = folder_key(game_folder);
  std::lock_guard lock(claims_mu);
  auto [at, inserted] = claims().emplace(key, job);
  if (!inserted) {
    return Result<FolderClaim>::fail(at->second == FolderJob::Install
                                         ? "Bu oyun klasöründe zaten bir kurulum sürüyor."
                                         : "Bu oyun klasöründe şu an bir mod kaldırılıyor.");
  }
  FolderClaim claim;
  claim.key_ = std::shared_ptr<const std::string>(new std::string(key), [](const std::string* k) {
    {
      std::lock_guard lock(claims_mu);
      claims().erase(*k);
    }
    delete k;
  });
  return claim;
}

}  // namespace kavrin::installer
