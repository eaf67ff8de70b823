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

std::string path_key(std::string_view path) {
  return lower_case(to_forward_slashes(path));
}

}  // namespace kavrin::installer
