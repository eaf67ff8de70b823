/*
 * Takes a package out of the game folder by following its manifest. uninstall_mod finds the folder
 * and the package name and claims the folder; uninstall_package then deletes added files, puts
 * backups back, removes folders and finally drops the manifest, the marker and cut-short writes. A
 * manifest that exists but cannot be read ends the run before anything changes, while a missing
 * one leaves only the marker and the leftovers to remove. Results of deletions and renames are not
 * looked at, so success means the steps were carried out. The backup naming and folder pruning
 * helpers also serve the orphan clean-up.
 */
#include "installer/uninstall.hpp"

#include <algorithm>
#include <system_error>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "installer/jobs.hpp"
#include "installer/manifest.hpp"
#include "installer/names.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupSuffix = ".kavrin.bak";

// A file's extension as the backup rule sees it: after the last '.', unless that is the first.
bool has_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}

// "Game.exe" gives "Game_Data" inside the game folder. The result is empty when the path does not
// end in a file name, and the caller then restores nothing.
fs::path data_folder_of(const fs::path& game_folder, const fs::path& game_exe_path) {
  fs::path name = game_exe_path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return game_folder / path_from_utf8(utf8_of(game_exe_path.stem()) + "_Data");
}

// Leftovers of an atomic write cut short: ".<name>.<16 hex digits>.tmp" beside the file.
bool is_write_leftover(std::string_view file, std::string_view own_name) {
  // 22 is the two dots, 16 digits and ".tmp". With the length fixed, rest is 21 characters long,
  // so reading rest[0] is in range and exactly 16 characters are left to test as digits.
  if (file.size() != own_name.size() + 22 || file[0] != '.') return false;
  if (file.substr(1, own_name.size()) != own_name) return false;
  std::string_view rest = file.substr(1 + own_name.size());
  if (rest[0] != '.' || !rest.ends_with(".tmp")) return false;
  return std::all_of(rest.begin() + 1, rest.end() - 4,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_write_leftovers(const fs::path& game_folder, const std::string& package) {
  const std::string manifest = manifest_file_name(package), marker = marker_file_name(package);
  std::error_code ec;
  const fs::path folder = game_folder.empty() ? fs::path(".") : game_folder;
  // Gathered first, so that nothing is deleted while the folder is being listed. Only twins of
  // this package's two files qualify; those of other packages stay.
  std::vector<fs::path> leftovers;
  for (const FolderEntry& entry : list_folder(folder, ec)) {
    const std::string name = utf8_of(entry.name);
    if (is_write_leftover(name, manifest) || is_write_leftover(name, marker))
      leftovers.push_back(folder / entry.name);
  }
  for (const auto& p : leftovers) remove_file(p);
}

}  // namespace

fs::path original_spelling(const fs::path& backup, const fs::path& target) {
  if (!kCaseInsensitiveNames) return target;
  auto name = restore_name_for(utf8_of(stored_spelling(backup).filename()));
  // Only a difference in letter case is accepted. With a target "data/a.txt" and a backup stored
  // as "A.txt.kavrin.bak" the result is "data/A.txt": the folder part stays as the target has it.
  if (!name || path_key(*name) != path_key(utf8_of(target.filename()))) return target;
  return target.parent_path() / path_from_utf8(*name);
}

void prune_empty_folders(const fs::path& start, const fs::path& game_folder) {
  const std::string base_text = utf8_of(game_folder);  // the components below are views
  const auto base = split_components(base_text);
  const bool base_rooted = is_absolute_like(base_text);
  fs::path current = start;
  for (;;) {
    const std::string text = utf8_of(current);
    const auto parts = split_components(text);
    // "/a" and "a" split into the same components, so whether each is rooted has to be compared
    // apart from them.
    if (is_absolute_like(text) != base_rooted) return;
    // Reaching the game folder ends the climb, so it is never removed itself: from "/g/a/b" with
    // game folder "/g", b goes, then a, and then this returns.
    if (parts == base) return;
    // Outside the game folder nothing is removed. Comparing components and not text keeps "/game2"
    // from passing for a folder inside "/game".
    if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return;
    if (current.empty() || !remove_empty_folder(current)) return;
    fs::path parent = current.parent_path();
    // A root is its own parent; without this the loop could not end there.
    if (parent == current) return;
    current = std::move(parent);
  }
}

void remove_recorded_folders(const fs::path& game_folder, const std::vector<std::string>& folders) {
  std::vector<std::pair<std::size_t, const std::string*>> order;
  for (const auto& f : folders) {
    if (!usable_entry(f)) continue;
    order.emplace_back(split_components(f).size(), &f);
  }
  // Deepest first, since only empty folders go: "a/b" (depth 2) has to be removed before "a"
  // (depth 1) can be empty.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, f] : order)
    remove_empty_folder(game_folder / path_from_utf8(*f));  // only when empty
}

std::optional<std::string> restore_name_for(std::string_view backup_name) {
  if (backup_name.ends_with(kBackupSuffix)) {
    std::string_view stem = backup_name.substr(0, backup_name.size() - kBackupSuffix.size());
    // "x..kavrin.bak" is the backup of "x" when "x" has no extension of its own.
    std::string_view original = stem;
    if (stem.ends_with('.') && !has_extension(stem.substr(0, stem.size() - 1)))
      original = stem.substr(0, stem.size() - 1);
    // The candidate counts only if backup_path_for leads from it back to this very name.
    // "foo.kavrin.bak" fails that, as the backup of "foo" has two dots, so it falls to the rule
    // below and becomes "foo.kavrin".
    if (!original.empty() && original != "." && original != ".." &&
        utf8_of(backup_path_for(path_from_utf8(original))) == backup_name) {
      return std::string(original);
    }
  }
  // Backups of other tools and older versions: "name.bak" goes back to "name".
  auto dot = backup_name.rfind('.');
  // A file named just ".bak" is left out because nothing would remain as its name.
  if (dot == std::string_view::npos || dot == 0 || backup_name.substr(dot + 1) != "bak")
    return std::nullopt;
  return std::string(backup_name.substr(0, dot));
}

void restore_backups(const fs::path& folder) {
  std::error_code ec;
  // Listed first: a restored "a.bak" must not be met again and restored to "a".
  std::vector<fs::path> entries;
  for (const FolderEntry& entry : list_folder(folder, ec)) entries.push_back(folder / entry.name);
  // Listing order is not guaranteed. Sorting makes the outcome the same on each run when two
  // backups lead to one name: the later one replaces the earlier.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    const fs::file_type type = entry_type(entry);
    if (type == fs::file_type::directory) {
      restore_backups(entry);
      continue;
    }
    // An entry can have disappeared since the listing was taken.
    if (type == fs::file_type::not_found || type == fs::file_type::none) continue;
    auto name = restore_name_for(utf8_of(entry.filename()));
    if (!name) continue;
    const fs::path target = entry.parent_path() / path_from_utf8(*name);
    if (exists_no_follow(target)) remove_file(target);
    rename_replacing(entry, target);
  }
}

Status uninstall_package(const fs::path& game_folder, const std::string& package,
                         const fs::path& game_exe_path) {
  const fs::path manifest_path = game_folder / path_from_utf8(manifest_file_name(package));
  std::error_code ec;
  const bool has_manifest = fs::exists(manifest_path, ec);
  if (ec) return std::string(kUnreadableManifest);  // cannot even tell whether it is there
  if (has_manifest) {
    auto text = read_file(manifest_path);
    // Reading and parsing are finished before the first deletion, so each of these failures leaves
    // the game folder as it was.
    if (!text || !is_valid_utf8(*text)) return std::string(kUnreadableManifest);
    auto manifest = read_manifest(*text);
    if (!manifest) return std::string(kUnreadableManifest);

    for (const auto& entry : manifest->added_files) {
      if (!usable_entry(entry)) continue;
      const fs::path file = game_folder / path_from_utf8(entry);
      remove_file(file);  // a file only: never a folder
      // Without recorded folders, each deleted file prunes its own emptied parents. With them,
      // removal waits until all files are handled.
      if (!manifest->added_folders) prune_empty_folders(file.parent_path(), game_folder);
    }
    for (const auto& entry : manifest->modified_files) {
      if (entry == kPackerModified) {
        fs::path data = data_folder_of(game_folder, game_exe_path);
        // The marker entry names no single file, so every backup found below the data folder is
        // restored.
        if (!data.empty() && entry_type(data) == fs::file_type::directory) restore_backups(data);
        continue;
      }
      if (!usable_entry(entry)) continue;
      const fs::path target = game_folder / path_from_utf8(entry);
      const fs::path backup = backup_path_for(target);
      // Has to come before the removal: a modified file without a backup stays in place, since
      // there is no original to return.
      if (backup.empty() || !exists_no_follow(backup)) continue;
      remove_file(target);
      rename_replacing(backup, original_spelling(backup, target));
    }
    if (manifest->added_folders) remove_recorded_folders(game_folder, *manifest->added_folders);
    // Goes after the work it describes, so a run cut short before this point still has the
    // manifest to follow when started again.
    remove_file(manifest_path);
  }
  // Done with or without a manifest. check_installed_mods goes by this file, so the package counts
  // as installed until it is gone.
  remove_file(game_folder / path_from_utf8(marker_file_name(package)));
  remove_write_leftovers(game_folder, package);
  return {};
}

std::vector<std::string> check_installed_mods(std::string_view game_exe_path) {
  const fs::path folder = game_folder_of(game_exe_path).value_or(fs::path());
  std::vector<std::string> out;
  // Looks for markers only, so a package whose manifest is missing or broken is still reported.
  // The codes come out in this fixed order.
  for (const char* code : {"FULL_TR", "VOICE_ONLY_TR", "TEXT_ONLY_TR"}) {
    if (exists_no_follow(folder /
                         path_from_utf8(marker_file_name(package_name_for_mod_type(code)))))
      out.push_back(code);
  }
  return out;
}

std::optional<ManifestInfo> get_manifest_info(std::string_view game_exe_path,
                                              std::string_view mod_type) {
  auto folder = game_folder_of(game_exe_path);
  if (!folder) return std::nullopt;
  // A missing manifest and an unreadable one give the same nullopt here;
  // load_install_manifest_strict tells them apart.
  auto manifest = load_install_manifest(*folder, mod_type);
  if (!manifest) return std::nullopt;
  return manifest_info(*manifest);
}

Status uninstall_mod(std::string_view game_exe_path, std::string_view mod_type) {
  auto folder = game_folder_of(game_exe_path);
  if (!folder) return "Invalid path";
  // package_name_for_mod_type would not do here: its fallback would make any unknown code
  // uninstall "Kavrin Mod".
  auto package = named_package_for_mod_type(mod_type);
  if (!package) return "Invalid";
  // Held in a local so that it lives until uninstall_package has returned. A refused claim ends
  // the call before any file is touched.
  auto claim = claim_game_folder(*folder, FolderJob::Uninstall);
  if (!claim) return claim.error();
  return uninstall_package(*folder, *package, path_from_utf8(game_exe_path));
}

}  // namespace kavrin::installer
