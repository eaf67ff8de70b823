// The kitchen's videos: the dub muxed in beside the untouched picture, or the source copied.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// FFmpeg's arguments after its name: the picture of `video` copied, the sound of `dub` as AAC
// at 192k (the recipe's rate does not apply), written to `output`.
std::vector<std::string> video_mux_args(const std::filesystem::path& video,
                                        const std::filesystem::path& dub,
                                        const std::filesystem::path& output);

Status process_videos(PackerRun& run);

}  // namespace kavrin::mutfak
