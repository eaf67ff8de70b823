// The install manifest a package leaves in the game folder: what the install added and what it
// overwrote (each of those has a backup), plus the facts of the installed version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin::installer {

struct Manifest {
  std::vector<std::string> added_files;
  std::vector<std::string> modified_files;  // may hold kPackerModified
  std::string installed_at;
  std::string version_name;
  std::uint32_t version_id = 0;
  std::string mod_type;
};

// The scalar part of a manifest, as get_manifest_info answers it.
struct ManifestInfo {
  std::string installed_at;
  std::string version_name;
  std::uint32_t version_id = 0;
};

ManifestInfo manifest_info(const Manifest& manifest);
// {"installed_at": …, "version_name": …, "version_id": …} in that order.
json encode_manifest_info(const ManifestInfo& info);

// Two-space pretty JSON in field order, "[]" for an empty list, no final newline. Fails only
// when the text cannot be produced.
Result<std::string> serialize_manifest(const Manifest& manifest);

// Strict: one JSON value and nothing after it, no byte-order mark, no key given twice. An
// object is read by key (unknown keys skipped; the two lists required, the rest defaulting to
// "" and 0); an array by position (the first two required, at most six).
Result<Manifest> read_manifest(std::string_view text);

// The manifest of the package that `mod_type` names, in `game_folder`; nullopt when it is
// missing or unreadable for any reason.
std::optional<Manifest> load_install_manifest(const std::filesystem::path& game_folder,
                                              std::string_view mod_type);

// The previous install's files as the extraction compares them: every entry of added_files,
// then of modified_files, lower-cased. Empty without a manifest.
using PreviousFiles = std::unordered_set<std::string>;
PreviousFiles previous_files_of(const Manifest* manifest);

// A manifest entry that may be joined to the game folder: relative, no drive, root or "..".
bool usable_entry(std::string_view entry);

}  // namespace kavrin::installer
