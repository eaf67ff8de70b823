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
  // The folders the install created, parents before children; uninstall removes these (when
  // empty) and no others. nullopt in manifests written before this was recorded: their
  // uninstall prunes every folder that became empty, as it always did.
  std::optional<std::vector<std::string>> added_folders;
  // Written while an install runs and after one that failed, so the interface can tell a
  // broken install from a working one; absent (false) after a complete install.
  bool incomplete = false;
};

// The scalar part of a manifest, as get_manifest_info answers it.
struct ManifestInfo {
  std::string installed_at;
  std::string version_name;
  std::uint32_t version_id = 0;
  bool incomplete = false;
};

ManifestInfo manifest_info(const Manifest& manifest);
// {"installed_at": …, "version_name": …, "version_id": …} in that order, then "incomplete":
// true only for an install that did not complete (older readers ignore the key).
json encode_manifest_info(const ManifestInfo& info);

// Two-space pretty JSON in field order, "[]" for an empty list, no final newline; then
// "added_folders" when recorded and "incomplete" when true. Fails only when the text cannot be
// produced.
Result<std::string> serialize_manifest(const Manifest& manifest);

// Strict: one JSON value and nothing after it, no byte-order mark, no key given twice. An
// object is read by key (unknown keys skipped; the two lists required, the rest defaulting to
// "" and 0); an array by position (the first two required, at most six). "added_folders" (a
// list of texts) and "incomplete" (a boolean) are read from an object when present.
Result<Manifest> read_manifest(std::string_view text);

// The manifest of the package that `mod_type` names, in `game_folder`; nullopt when it is
// missing or unreadable for any reason.
std::optional<Manifest> load_install_manifest(const std::filesystem::path& game_folder,
                                              std::string_view mod_type);

// The same, telling a missing manifest (nullopt inside) from one that exists but cannot be
// read (the failure, naming why).
Result<std::optional<Manifest>> load_install_manifest_strict(
    const std::filesystem::path& game_folder, std::string_view mod_type);

// How a manifest entry is compared with an archive's path: exactly, once '\' is '/' and "."
// parts and doubled separators are gone. Letter case counts: on a case-sensitive folder
// "Data/A.txt" and "data/a.txt" are two files.
std::string entry_identity(std::string_view entry);

// The previous install's files as the extraction compares them: the identity of every entry of
// added_files and modified_files. Empty without a manifest.
using PreviousFiles = std::unordered_set<std::string>;
PreviousFiles previous_files_of(const Manifest* manifest);

// A manifest entry that may be joined to the game folder: relative, no drive, root or "..".
bool usable_entry(std::string_view entry);

}  // namespace kavrin::installer
