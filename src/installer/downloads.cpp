#include "installer/downloads.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/claim.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "installer/jobs.hpp"

namespace kavrin::installer {
namespace {

// The sweep takes this exclusively and a new download shared, from its creation until its own
// lock is in place: the sweep never meets a live file that is not locked yet.
constexpr std::string_view kSweepLock = "downloads.lock";

bool is_download_name(std::string_view name) {
  if (name.size() != 4 + 6 + 4 || !name.starts_with(".tmp") || !name.ends_with(".zip"))
    return false;
  for (char c : name.substr(4, 6)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Taken when the lock file can be had; the sweep and the downloads go on without it otherwise.
std::optional<FileClaim> sweep_lock(bool shared) {
  auto file = lock_file(kSweepLock);
  if (!file) return std::nullopt;
  auto claim = shared ? wait_shared_claim(*file) : wait_claim(*file, {});
  if (!claim) return std::nullopt;
  return std::move(*claim);
}

}  // namespace

Result<TempFile> make_download_file() {
  auto shared = sweep_lock(true);
  auto file = make_temp_file(".tmp", ".zip");
  if (!file) return file;
  mark_in_use(*file);  // a fresh file: nobody else can hold it
  return file;
}

void remove_leftover_downloads() {
  auto base = private_work_base();
  if (!base) return;
  auto exclusive = sweep_lock(false);
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const FolderEntry& entry : list_folder(*base, ec)) {
    if (is_download_name(lossy_utf8_of(entry.name))) found.push_back(*base / entry.name);
  }
  for (const auto& path : found) remove_if_unused(path);
}

}  // namespace kavrin::installer
