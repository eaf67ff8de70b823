// Starting a game in its own folder, detached from the program.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace kavrin::games {

// Starts `game_exe_path` with no arguments in its parent folder and returns without waiting.
// "Invalid path" when the path has no parent folder (empty, "/", a bare file name); else the
// OS's message when the start fails.
Status launch_game(std::string_view game_exe_path);

}  // namespace kavrin::games
