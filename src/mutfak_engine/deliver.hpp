// The packer's delivery: an upload URL for the sealed package, the upload, the callback.
#pragma once

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// Each request logs its own outcome; the first that fails ends the delivery with a failure
// text naming the step, and no later request is sent. Empty once the callback succeeded and
// `host-mutfak-done` went out.
Status deliver_package(PackerRun& run);

}  // namespace kavrin::mutfak
