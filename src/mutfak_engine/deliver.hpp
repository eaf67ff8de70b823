// The packer's delivery: an upload URL for the sealed package, the upload, the callback.
#pragma once

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// Each request logs its own outcome; a failed one ends the delivery early. Never fails the
// run itself: whether `host-mutfak-done` went out (run.done_sent) tells how it ended.
Status deliver_run_package(PackerRun& run);

}  // namespace kavrin::mutfak
