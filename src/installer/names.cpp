/*
 * Maps a mod type code to a package name, and the package name to the manifest and marker file
 * names. It also judges names: whether one belongs to those records, whether Windows would refuse
 * a path, and which key two paths are compared by. Everything here works on text alone, without
 * state or disk access. The record check builds its marker names with marker_file_name, so a
 * change of that scheme reaches it, while the manifest scheme is spelled out a second time there
 * and has to be changed in both places.
 */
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

// Codes outside the three named ones all share one package name, and so one manifest, "Kavrin
// Mod_manifest.json", and one marker.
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

// Expects text already in lower case. Manifests match by their beginning and end, so "kavrin
// x_manifest.json" counts as well, while a marker has to equal one of the four names in full.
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
  // For the twin of "Kavrin Sub.txt" (14 characters) the size is 36: inner is 14, the second dot
  // sits at index 15 and the hex digits run from 16 to 31.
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
  // With the slash left on, parent_path() of "a/b/" would be "a/b" itself and not "a".
  return path_from_utf8(text).parent_path();
}

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// "CON", "nul.txt", "COM1.tar.gz", "LPT9 .log", "COM¹": Windows opens the device, whatever
// follows the first dot (blanks before it are dropped too).
bool is_device_name(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (ascii_equal_ignoring_case(stem, device)) return true;
  }
  // Also keeps substr(3) below from throwing on a stem shorter than three.
  if (stem.size() < 4) return false;
  std::string_view head = stem.substr(0, 3), digit = stem.substr(3);
  if (!ascii_equal_ignoring_case(head, "COM") && !ascii_equal_ignoring_case(head, "LPT"))
    return false;
  // Exactly one digit: "COM10" and "COM0" are ordinary names. A superscript digit takes two bytes
  // in UTF-8, hence the comparison of the whole remainder below.
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // The superscript digits one to three count as well.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool component_refused(std::string_view component) {
  if (component.empty()) return false;
  // Has to come before the check of the last character, which would refuse both for their dot.
  if (component == "." || component == "..") return false;  // the path rules handle those
  if (component.back() == '.' || component.back() == ' ') return true;
  for (char ch : component) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
    // control characters without this cast.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) return true;
    if (std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) return true;
  }
  return is_device_name(component);
}

}  // namespace

bool windows_refuses_name(std::string_view relative) {
  for (std::string_view part : split_components(relative)) {
    if (component_refused(part)) return true;
  }
  return false;
}

std::string path_key(std::string_view path) {
  return lower_case(to_forward_slashes(path));
}

}  // namespace kavrin::installer
