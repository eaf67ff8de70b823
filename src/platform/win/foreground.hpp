// The process that owns the foreground window on Windows: GetForegroundWindow, then
// GetWindowThreadProcessId. The same shape as the X11 probe on Linux.
#pragma once

#include <cstdint>
#include <optional>

namespace kavrin::os {

class Win32Foreground {
 public:
  // nullopt when no window has the foreground (a desktop switch, a locked session) or its
  // owner is not known.
  std::optional<std::uint32_t> foreground_pid();
};

}  // namespace kavrin::os
