/*
 * Copies the translated images and the leftover assets from the input folder into the package.
 * Both stages take the same route: find the source by id and path, map the game path through the
 * recipe to a package file, then copy with place(). A copy that fails is recorded in the run and
 * the loop goes on, so both stages return an empty Status even then.
 */
#include "mutfak_engine/art.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/log.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

// Empty without metadata; unlike process_art, it does not fall back to the asset's name.
std::string relative_path_of(const sorted_json& asset) {
  const sorted_json* metadata = member(asset, "metadata");
  if (metadata == nullptr) return {};
  return text_field(*metadata, "relativePath");
}

// A copy that fails is a failure of that file, named in the line and counted.
void place(PackerRun& run, const fs::path& source, const fs::path& target,
           const std::string& path) {
  std::error_code ec;
  // The folder must exist first: the copy opens its partial file beside the target.
  make_folder_with_parents(target.parent_path(), ec);
  Status err = ec ? file_failure_text(ec, target.parent_path()) : copy_into_package(source, target);
  if (!err.empty())
    report_failed_file(run, fmt::format("  ❌ Dosya pakete yazılamadı ({}): {}", path, err), path);
}

}  // namespace

Status process_art(PackerRun& run) {
  const sorted_json* art = member(*run.view.database_dump, "localizedArtAssets");
  if (art == nullptr || !art->is_array() || art->empty()) return {};
  emit_kitchen_log(run.app, "🎨 Görseller işleniyor...");
  for (const sorted_json& asset : *art) {
    const auto id = integer_field(asset, "id").value_or(0);
    const sorted_json* metadata = member(asset, "metadata");
    const sorted_json* rel = metadata ? member(*metadata, "relativePath") : nullptr;
    // The choice goes by type, not content: an empty relativePath string is kept and the name is
    // not tried.
    const std::string path =
        rel && rel->is_string() ? rel->get<std::string>() : text_field(asset, "name");
    auto source = find_asset_file(id, path, run.input_folder);
    // An image without a source is passed over with no line and no failure counted.
    if (!source) continue;
    auto target = package_file_for(path, run.recipe, run.output_folder);
    if (!target) continue;
    place(run, *source, *target, path);
  }
  return {};
}

Status process_other_files(PackerRun& run) {
  if (run.scan.other_assets.empty()) return {};
  emit_kitchen_log(run.app, "⚙️ Diğer dosyalar işleniyor...");
  for (const sorted_json* entry : run.scan.other_assets) {
    const sorted_json& asset = *entry;
    const auto id = integer_field(asset, "id").value_or(0);
    const std::string path = relative_path_of(asset);
    auto source = find_asset_file(id, path, run.input_folder);
    if (!source) continue;
    auto target = package_file_for(path, run.recipe, run.output_folder);
    // Checked per entry, so of two assets mapped to one file the first copied stays; in
    // process_art the last wins.
    if (!target || exists_no_follow(*target)) continue;  // files already packed stay
    place(run, *source, *target, path);
  }
  return {};
}

}  // namespace kavrin::mutfak
