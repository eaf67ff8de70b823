// The archives of an install are downloaded into the private work base as ".tmp??????.zip".
// A run killed midway leaves its file behind; the next install removes such leftovers. A live
// download holds an advisory lock (flock) on its own file for as long as the file is in use,
// so the sweep can tell a leftover (nobody holds it) from another install's download.
#pragma once

#include "core/result.hpp"
#include "core/workdir.hpp"

namespace kavrin::installer {

// A new ".tmp??????.zip" in the private work base, locked by its descriptor, which stays open
// (and the lock held) until the object goes.
Result<TempFile> make_download_file();

// Removes every ".tmp??????.zip" of ours in the private work base that no live download holds.
// Nothing else there is touched; failures are ignored.
void remove_leftover_downloads();

}  // namespace kavrin::installer
