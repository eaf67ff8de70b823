// Clean-up between versions: files the previous version added that the new one no longer
// ships are deleted, and game files it overwrote that the new one no longer touches get their
// originals back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "installer/manifest.hpp"
#include "installer/payload.hpp"

namespace kavrin::installer {

// Logs its "[ÇÖP TOPLAMA]" lines and the line of each file it deletes or restores. Returns the
// entry_identity of every entry it acted on, so the layers after it no longer take those files
// for the package's own. The new inventory is matched without regard to letter case. Failures
// are ignored.
std::vector<std::string> collect_orphan_files(EventSink& events,
                                              const std::filesystem::path& game_folder,
                                              const std::vector<InventoryFile>& inventory,
                                              const Manifest* previous);

}  // namespace kavrin::installer
