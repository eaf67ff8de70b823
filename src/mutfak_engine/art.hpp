// The kitchen's last file stages: translated images, which replace whatever an earlier stage
// wrote, and the remaining assets, which only fill places still empty.
#pragma once

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

Status process_art(PackerRun& run);
Status process_other_files(PackerRun& run);

}  // namespace kavrin::mutfak
