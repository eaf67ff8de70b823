// The process that owns the foreground window, read from the window manager's EWMH
// properties over an X connection of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace kavrin::os {

// One connection per object, used by one thread only. XCB rather than Xlib: a window that
// closes between two requests answers BadWindow, and Xlib would route that to its one
// process-wide error handler (the default one exits; GDK's belongs to the main thread). XCB
// hands the error back with the reply.
class X11Foreground {
 public:
  X11Foreground();  // connects to $DISPLAY lazily; without one every query answers nothing
  ~X11Foreground();
  X11Foreground(const X11Foreground&) = delete;
  X11Foreground& operator=(const X11Foreground&) = delete;

  // The id in _NET_WM_PID of the window in _NET_ACTIVE_WINDOW; nullopt when there is no
  // X display (plain Wayland), no active window, or the window names no process. The claim
  // is checked: against the process that opened the window's connection where the server's
  // X-Resource extension tells it, else the window must be a mapped top-level window and no
  // other connection's may claim the same process. A claim that fails is nullopt.
  std::optional<std::uint32_t> foreground_pid();

 private:
  struct Connection;
  std::unique_ptr<Connection> conn_;
};

}  // namespace kavrin::os
