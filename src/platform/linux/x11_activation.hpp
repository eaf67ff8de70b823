// Window activation on X11 through the window manager (EWMH), which plain gtk_window_present
// does not get past focus-stealing prevention.
#pragma once

#include <gtk/gtk.h>

namespace kavrin::platform::linux_host {

// Shows `window`, optionally keeps it above the others, and asks the window manager to make
// it the active window as a pager would (source indication 2, the X server's current time).
// Falls back to gtk_window_present off X11.
void activate_window(GtkWindow* window, bool keep_above);

}  // namespace kavrin::platform::linux_host
