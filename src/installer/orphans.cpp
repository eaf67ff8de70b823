/*
 * Holds the previous manifest's two lists against the path_key of every file in the new inventory.
 * An added file missing from the inventory is deleted, along with folders this leaves empty; a
 * modified one is replaced by its backup. Without a previous manifest only the opening and closing
 * log lines are sent. Results of deletions and renames are not looked at, so the returned list
 * tells what was attempted.
 */
#include "installer/orphans.hpp"

#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "installer/log.hpp"
#include "installer/manifest.hpp"
#include "installer/names.hpp"
#include "installer/uninstall.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

// Removes the deleted file's parent folders that the previous install made, deepest first,
// while they are empty; a folder it did not make ends the climb.
void remove_made_parents(const fs::path& game_folder, const std::string& file,
                         const std::unordered_set<std::string>& made) {
  std::string folder = file;
  for (;;) {
    // Relies on the entry_identity form, where '/' is the separator, for both the file and the
    // set. "a/b/c.txt" tries "a/b", then "a", and ends there, before the game folder.
    auto slash = folder.rfind('/');
    if (slash == std::string::npos) return;
    folder.resize(slash);
    if (made.count(folder) == 0 || !remove_empty_folder(game_folder / path_from_utf8(folder)))
      return;
  }
}

}  // namespace

std::vector<std::string> collect_orphan_files(EventSink& events, const fs::path& game_folder,
                                              const std::vector<InventoryFile>& inventory,
                                              const Manifest* previous) {
  log_line(events, "[ÇÖP TOPLAMA] Önceki sürüme ait yetim dosyalar temizleniyor...");
  std::vector<std::string> acted;
  if (previous != nullptr) {
    std::unordered_set<std::string> current;
    current.reserve(inventory.size());
    for (const auto& item : inventory) current.insert(path_key(item.path));
    std::unordered_set<std::string> made;
    // A list that is recorded but empty still counts as recorded: made stays empty and no folder
    // is removed.
    if (previous->added_folders) {
      for (const auto& f : *previous->added_folders) made.insert(entry_identity(f));
    }

    for (const auto& entry : previous->added_files) {
      if (!usable_entry(entry)) continue;
      std::string key = path_key(entry);
      // Both sides went through path_key, so a file whose spelling changed only in letter case
      // between versions is kept.
      if (current.count(key) != 0) continue;
      const fs::path file = game_folder / path_from_utf8(entry);
      if (!exists_no_follow(file)) continue;
      log_line(events, fmt::format(" 🗑️ Siliniyor (Eklenti): {}", entry));
      remove_file(file);
      if (previous->added_folders) {
        remove_made_parents(game_folder, entry_identity(entry), made);
      } else {
        prune_empty_folders(file.parent_path(), game_folder);
      }
      acted.push_back(entry_identity(entry));
    }
    for (const auto& entry : previous->modified_files) {
      if (entry == kPackerModified || !usable_entry(entry)) continue;
      std::string key = path_key(entry);
      if (current.count(key) != 0) continue;
      const fs::path target = game_folder / path_from_utf8(entry);
      const fs::path backup = backup_path_for(target);
      // Checked before the target is touched: without a backup, deleting the target would lose the
      // game's file with nothing to put in its place.
      if (backup.empty() || !exists_no_follow(backup)) continue;
      log_line(events, fmt::format(" ♻️ Orijinale Döndürülüyor: {}", entry));
      if (exists_no_follow(target)) remove_file(target);
      rename_replacing(backup, original_spelling(backup, target));
      acted.push_back(entry_identity(entry));
    }
  }
  log_line(events, "[ÇÖP TOPLAMA] Temizlik tamamlandı ✅");
  return acted;
}

}  // namespace kavrin::installer
