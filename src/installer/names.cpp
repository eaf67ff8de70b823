#include "installer/names.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

namespace kavrin::installer {

std::optional<std::string> named_package_for_mod_type(std::string_view mod_type) {
  if (mod_type == "FULL_TR") return "Kavrin Dub-Sub";
  if (mod_type == "VOICE_ONLY_TR") return "Kavrin Dub";
  if (mod_type == "TEXT_ONLY_TR") return "Kavrin Sub";
  return std::nullopt;
}

std::string package_name_for_mod_type(std::string_view mod_type) {
  return named_package_for_mod_type(mod_type).value_or("Kavrin Mod");
}

std::string manifest_file_name(std::string_view package) {
  return std::string(package) + "_manifest.json";
}

std::string marker_file_name(std::string_view package) {
  return std::string(package) + ".txt";
}

namespace {

bool is_plain_record_name(std::string_view lowered) {
  if (lowered.starts_with("kavrin") && lowered.ends_with("_manifest.json")) return true;
  for (const char* package : {"Kavrin Dub-Sub", "Kavrin Dub", "Kavrin Sub", "Kavrin Mod"}) {
    if (lowered == lower_case(marker_file_name(package))) return true;
  }
  return false;
}

}  // namespace

bool is_record_name(std::string_view name) {
  std::string lowered = lower_case(name);
  while (!lowered.empty() && (lowered.back() == '.' || lowered.back() == ' ')) lowered.pop_back();
  if (is_plain_record_name(lowered)) return true;
  // The atomic write's twin: "." + name + "." + 16 hex digits + ".tmp".
  constexpr std::size_t kTwinExtra = 1 + 1 + 16 + 4;
  if (lowered.size() <= kTwinExtra || lowered[0] != '.' || !lowered.ends_with(".tmp")) return false;
  const std::size_t inner = lowered.size() - kTwinExtra;
  if (lowered[1 + inner] != '.') return false;
  for (std::size_t i = 2 + inner; i < lowered.size() - 4; ++i) {
    const char c = lowered[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return is_plain_record_name(std::string_view(lowered).substr(1, inner));
}

std::optional<std::filesystem::path> game_folder_of(std::string_view game_exe_path) {
  auto parts = split_components(game_exe_path);
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1 && is_absolute_like(game_exe_path) && parts[0].size() == 2 &&
      parts[0][1] == ':') {
    return std::nullopt;  // "C:" or "C:\"
  }
  // "a/b/" names b, as "a/b" does.
  std::string_view text = game_exe_path;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return std::filesystem::path(text).parent_path();
}

std::string path_key(std::string_view path) {
  return lower_case(to_forward_slashes(path));
}

}  // namespace kavrin::installer
