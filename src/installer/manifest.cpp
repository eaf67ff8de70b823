/*
 * Turns the record of an install into JSON text and back, and finds that record in a game folder.
 * Loading runs one way: locate the file by mod type, read it, check its UTF-8, parse it strictly,
 * then decode the members, and the first failure ends the chain with its text. Paths taken from a
 * loaded record are reduced to one spelling, so that extraction can compare them with archive
 * entries.
 */
#include "installer/manifest.hpp"

#include <exception>

#include "core/decode.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "installer/names.hpp"

namespace kavrin::installer {
ManifestInfo manifest_info(const Manifest& manifest) {
  return {manifest.installed_at, manifest.version_name, manifest.version_id, manifest.incomplete};
}

json encode_manifest_info(const ManifestInfo& info) {
  json j = json::object();
  j["installed_at"] = info.installed_at;
  j["version_name"] = info.version_name;
  j["version_id"] = info.version_id;
  // Written only when true, so a finished install has no such member.
  if (info.incomplete) j["incomplete"] = true;
  return j;
}

// An exception thrown while building or dumping the JSON comes back as a failure text and does not
// reach the caller.
Result<std::string> serialize_manifest(const Manifest& manifest) {
  try {
    json j = json::object();
    j["added_files"] = manifest.added_files;
    j["modified_files"] = manifest.modified_files;
    j["installed_at"] = manifest.installed_at;
    j["version_name"] = manifest.version_name;
    j["version_id"] = manifest.version_id;
    j["mod_type"] = manifest.mod_type;
    // An empty list is still written; only an unset one is left out, so the two stay distinct when
    // read back.
    if (manifest.added_folders) j["added_folders"] = *manifest.added_folders;
    if (manifest.incomplete) j["incomplete"] = true;
    return dump_pretty(j);
  } catch (const std::exception& e) {
    return Result<std::string>::fail(e.what());
  }
}

Result<Manifest> read_manifest(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return Result<Manifest>::fail(parsed.error);
  Manifest m;
  const FieldSpec fields[] = {
      {"added_files", store_into(m.added_files, decode_string_list), false, false},
      {"modified_files", store_into(m.modified_files, decode_string_list), false, false},
      {"installed_at", store_into(m.installed_at, decode_string), true, true},
      {"version_name", store_into(m.version_name, decode_string), true, true},
      {"version_id", store_into(m.version_id, decode_u32), true, true},
      {"mod_type", store_into(m.mod_type, decode_string), true, true},
  };
  std::string err =
      decode_record(*parsed.value, "Manifest", fields, MemberOrder::TextOrderNoDuplicates);
  if (!err.empty()) return Result<Manifest>::fail(err);
  // These two members may be absent, as serialize_manifest omits them, and then keep their initial
  // values. One that is present but does not decode fails the whole manifest.
  if (parsed.value->is_object()) {
    const json& obj = *parsed.value;
    if (auto it = obj.find("added_folders"); it != obj.end()) {
      auto folders = decode_string_list(*it);
      if (!folders) return Result<Manifest>::fail(folders.error());
      m.added_folders = std::move(*folders);
    }
    if (auto it = obj.find("incomplete"); it != obj.end()) {
      auto flag = decode_bool(*it);
      if (!flag) return Result<Manifest>::fail(flag.error());
      m.incomplete = *flag;
    }
  }
  return m;
}

// Folds a missing manifest and an unreadable one into the same empty result; callers that must
// tell them apart need the strict form.
std::optional<Manifest> load_install_manifest(const std::filesystem::path& game_folder,
                                              std::string_view mod_type) {
  auto loaded = load_install_manifest_strict(game_folder, mod_type);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

Result<std::optional<Manifest>> load_install_manifest_strict(
    const std::filesystem::path& game_folder, std::string_view mod_type) {
  using R = Result<std::optional<Manifest>>;
  auto file = game_folder / manifest_file_name(package_name_for_mod_type(mod_type));
  // A missing file is a success holding no manifest, not a failure.
  if (entry_type(file) == std::filesystem::file_type::not_found) return std::optional<Manifest>();
  std::string error;
  auto text = read_file(file, &error);
  if (!text) return R::fail(error);
  if (!is_valid_utf8(*text)) return R::fail("invalid UTF-8");
  auto m = read_manifest(*text);
  if (!m) return R::fail(m.error());
  return std::optional<Manifest>(std::move(*m));
}

// A path that cannot be normalised still gets a key, its own text with forward slashes, so no
// entry is dropped.
std::string entry_identity(std::string_view entry) {
  auto normal = normalize_relative(entry);
  return normal ? *normal : to_forward_slashes(entry);
}

PreviousFiles previous_files_of(const Manifest* manifest) {
  PreviousFiles out;
  if (manifest == nullptr) return out;
  // An upper bound: 3 added and 2 modified paths reserve 5, but a path in both lists is stored
  // once.
  out.reserve(manifest->added_files.size() + manifest->modified_files.size());
  for (const auto& f : manifest->added_files) out.insert(entry_identity(f));
  for (const auto& f : manifest->modified_files) out.insert(entry_identity(f));
  return out;
}

bool usable_entry(std::string_view entry) {
  return !has_unsafe_component(entry) && normalize_relative(entry).has_value();
}

}  // namespace kavrin::installer
