// Where FFmpeg and ffprobe are found: a copy shipped in the resource folder first, then the
// program search path. One rule for the sync's audio conversion and the package kitchen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavrin {

// The absolute path of the program, or nullopt when neither place has an executable file.
std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& resource_dir);
std::optional<std::filesystem::path> find_ffprobe(const std::filesystem::path& resource_dir);

// The channel count ffprobe reports for the file's first audio stream: nullopt when ffprobe
// cannot be started, prints no JSON document, or names no integer count. Its exit status and
// standard error say nothing a caller needs.
std::optional<int> probe_audio_channels(const std::filesystem::path& ffprobe,
                                        const std::filesystem::path& file);

}  // namespace kavrin
