// The kitchen's last file stages: translated images, which replace whatever an earlier stage
// wrote, and the remaining assets, which only fill places still empty.
#pragma once

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

Status process_art_stage(PackerRun& run);
Status process_other_files_stage(PackerRun& run);

}  // namespace kavrin::mutfak
