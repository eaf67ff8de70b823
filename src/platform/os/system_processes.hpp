// This system's answers to the game library's questions about running programs: the /proc
// process table, pidfds, and the X11 foreground window.
#pragma once

#include "core/system_processes.hpp"

namespace kavrin::os {

// One instance for the whole program; safe from any thread.
const SystemProcesses& system_processes();

}  // namespace kavrin::os
