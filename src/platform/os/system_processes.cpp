/*
 * Hands out one shared set of process queries with X11 foreground probing, built on first call.
 */
#include "platform/os/system_processes.hpp"

#include "platform/os/table_processes.hpp"
#include "platform/os/x11_foreground.hpp"

namespace kavrin::os {

const SystemProcesses& system_processes() {
  static const detail::TableProcesses<X11Foreground> instance;
  return instance;
}

}  // namespace kavrin::os
