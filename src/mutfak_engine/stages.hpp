// The stages of a packer run after the source downloads, in the order the run calls them.
// Each returns an empty text to let the run go on; a text ends the run as its failure, and
// only a sealing failure gives one: the file stages log what failed, skip it and go on, and
// the delivery logs its failed request and stops there (the run then ends undelivered).
#pragma once

#include <string>

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

Status locate_ffmpeg(PackerRun& run);  // sets ffmpeg_path, ffmpeg_available
Status process_texts(PackerRun& run);  // sets recipe; texts into the output folder
Status process_audio(PackerRun& run);
Status process_videos(PackerRun& run);
Status process_art(PackerRun& run);
Status process_other_files(PackerRun& run);
Status seal_package(PackerRun& run);     // the package archive in the run folder
Status deliver_package(PackerRun& run);  // upload URL, upload, callback (requests.hpp)

// The merge job's body after its start line and claim.
Status run_hotfix_merge(AppHandle& app, const MergeJob& job);

}  // namespace kavrin::mutfak
