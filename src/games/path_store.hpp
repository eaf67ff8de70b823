// The game path store: one remembered path per key (a game's executable under its catalogue
// slug, a mixing workspace under "project-<id>"), kept only in "game_paths.json" in the
// per-user data folder. Nothing is cached; every call reads the file again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavrin::games {

inline constexpr std::string_view kGamePathsFile = "game_paths.json";
// A store that exists but cannot be read as one is kept under this name before the next
// write replaces it, so one damaged file never silently loses every saved game.
inline constexpr std::string_view kCorruptGamePathsFile = "game_paths.json.corrupt";

// Each takes the per-user data folder; an empty one fails with "unknown path".

// Sets `slug` to `path`, creating the folder when needed.
Status save_game_path(const std::filesystem::path& data_dir, std::string_view slug,
                      std::string_view path);

// Removes `slug` (absent is fine). Does not create the folder: without it the write fails.
Status remove_game_path(const std::filesystem::path& data_dir, std::string_view slug);

// The path under `slug`, or nullopt. Never writes.
Result<std::optional<std::string>> get_saved_game_path(const std::filesystem::path& data_dir,
                                                       std::string_view slug);

}  // namespace kavrin::games
