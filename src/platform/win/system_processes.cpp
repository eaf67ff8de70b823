// This system's answers to the game library's questions about running programs on Windows:
// the Toolhelp32 process table, process handles, and the foreground window's owner.
#include "platform/os/system_processes.hpp"

#include "platform/os/table_processes.hpp"
#include "platform/win/foreground.hpp"

namespace kavrin::os {

const SystemProcesses& system_processes() {
  static const detail::TableProcesses<Win32Foreground> instance;
  return instance;
}

}  // namespace kavrin::os
