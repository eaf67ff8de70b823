/*
 * Looks up the process behind the foreground window, treating a missing window, a failed lookup
 * and process id 0 alike as nullopt.
 */
#include "platform/win/foreground.hpp"

#include <windows.h>

namespace kavrin::os {

std::optional<std::uint32_t> Win32Foreground::foreground_pid() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  DWORD pid = 0;
  if (GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace kavrin::os
