// The stages of a packer run after the source downloads, in the order the run calls them:
// locate_ffmpeg, process_texts, process_audio, process_videos, process_art,
// process_other_files, seal_package, deliver_package. Each returns an empty text to let the run
// go on; a text ends the run as its failure. The file stages log what failed, skip it and go
// on; sealing and delivery end the run with their failure.
#pragma once

#include "mutfak_engine/art.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/deliver.hpp"
#include "mutfak_engine/hotfix.hpp"
#include "mutfak_engine/seal.hpp"
#include "mutfak_engine/texts.hpp"
#include "mutfak_engine/video.hpp"
