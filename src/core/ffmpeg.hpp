// Where FFmpeg and ffprobe are found: a copy shipped in the resource folder first, then the
// program search path. One rule for the sync's audio conversion and the package kitchen.
#pragma once

#include <filesystem>
#include <optional>

namespace kavrin {

// The absolute path of the program, or nullopt when neither place has an executable file.
std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& resource_dir);
std::optional<std::filesystem::path> find_ffprobe(const std::filesystem::path& resource_dir);

}  // namespace kavrin
