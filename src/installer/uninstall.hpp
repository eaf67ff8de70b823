// Inspection and removal of installed packages: the marker files say what is installed, the
// manifest says what to delete and which backups to put back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "installer/manifest.hpp"

namespace kavrin::installer {

// Why a package with a manifest that cannot be read is left in place.
inline constexpr std::string_view kUnreadableManifest =
    "Kurulum kaydı okunamadı; mod kaldırılamadı.";

// Deletes what the package added, puts its backups back, removes the folders its install
// created (a manifest of an older program, which has no such record: every folder that became
// empty), then deletes its manifest and marker. A manifest that exists but cannot be read stops
// it with kUnreadableManifest before anything changes, the marker included; without a manifest
// only the marker goes. Entries that are absolute, carry a drive or climb with ".." are skipped.
// File-system failures are ignored.
Status uninstall_package(const std::filesystem::path& game_folder, const std::string& package,
                         const std::filesystem::path& game_exe_path);

// Removes `start` and its parents while they are empty, stopping at `game_folder` (never
// removed) or at the first folder outside it. Paths are compared by components, '/' and '\'
// both separators, letter case significant.
void prune_empty_folders(const std::filesystem::path& start,
                         const std::filesystem::path& game_folder);

// Removes the recorded folders (relative to `game_folder`) that are empty, deepest first;
// entries that are absolute, carry a drive or climb are skipped. Nothing else is removed.
void remove_recorded_folders(const std::filesystem::path& game_folder,
                             const std::vector<std::string>& folders);

// The name a backup file goes back to: the inverse of the backup rule for "*.kavrin.bak"
// ("a.assets.kavrin.bak" -> "a.assets", "Game..kavrin.bak" -> "Game"), else the name less
// ".bak" for any other name whose extension is "bak"; nullopt for every other name.
std::optional<std::string> restore_name_for(std::string_view backup_name);

// Where the backup of `target` goes back to: `target`, or on a volume that ignores letter case
// the game file's own name as the backup's stored name keeps it (the manifest may spell it in
// another case).
std::filesystem::path original_spelling(const std::filesystem::path& backup,
                                        const std::filesystem::path& target);

// Renames every backup under `folder` (depth first) over the file it backs up. Links to
// folders are not followed, so the walk always ends.
void restore_backups(const std::filesystem::path& folder);

// The mod type codes whose marker files exist beside the game executable, in the order
// FULL_TR, VOICE_ONLY_TR, TEXT_ONLY_TR.
std::vector<std::string> check_installed_mods(std::string_view game_exe_path);

// The manifest's scalars, or nullopt when there is no readable manifest.
std::optional<ManifestInfo> get_manifest_info(std::string_view game_exe_path,
                                              std::string_view mod_type);

// "Invalid path" without a game folder, "Invalid" for a code outside the three named ones, the
// folder claim's text while an install works there, kUnreadableManifest.
Status uninstall_mod(std::string_view game_exe_path, std::string_view mod_type);

}  // namespace kavrin::installer
