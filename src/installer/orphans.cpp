#include "installer/orphans.hpp"

#include <unistd.h>

#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "installer/names.hpp"
#include "installer/uninstall.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

void log(EventSink& events, std::string_view line) {
  events.emit("packer-log", json(std::string(line)));
}

bool exists_at(const fs::path& p) {
  std::error_code ec;
  auto t = fs::symlink_status(p, ec).type();
  return t != fs::file_type::not_found && t != fs::file_type::none;
}

bool usable_entry(std::string_view entry) {
  return !has_unsafe_component(entry) && normalize_relative(entry).has_value();
}

}  // namespace

std::vector<std::string> collect_orphan_files(EventSink& events, const fs::path& game_folder,
                                              const std::vector<InventoryFile>& inventory,
                                              const Manifest* previous) {
  log(events, "[ÇÖP TOPLAMA] Önceki sürüme ait yetim dosyalar temizleniyor...");
  std::vector<std::string> acted;
  if (previous != nullptr) {
    std::unordered_set<std::string> current;
    current.reserve(inventory.size());
    for (const auto& item : inventory) current.insert(path_key(item.path));

    for (const auto& entry : previous->added_files) {
      if (!usable_entry(entry)) continue;
      std::string key = path_key(entry);
      if (current.count(key) != 0) continue;
      const fs::path file = game_folder / entry;
      if (!exists_at(file)) continue;
      log(events, fmt::format(" 🗑️ Siliniyor (Eklenti): {}", entry));
      ::unlink(file.c_str());
      prune_empty_folders(file.parent_path(), game_folder);
      acted.push_back(std::move(key));
    }
    for (const auto& entry : previous->modified_files) {
      if (entry == kPackerModified || !usable_entry(entry)) continue;
      std::string key = path_key(entry);
      if (current.count(key) != 0) continue;
      const fs::path target = game_folder / entry;
      const fs::path backup = backup_path_for(target);
      if (backup.empty() || !exists_at(backup)) continue;
      log(events, fmt::format(" ♻️ Orijinale Döndürülüyor: {}", entry));
      if (exists_at(target)) ::unlink(target.c_str());
      std::error_code ec;
      fs::rename(backup, target, ec);
      acted.push_back(std::move(key));
    }
  }
  log(events, "[ÇÖP TOPLAMA] Temizlik tamamlandı ✅");
  return acted;
}

}  // namespace kavrin::installer
