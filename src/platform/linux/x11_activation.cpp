#include "platform/linux/x11_activation.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kavrin::platform::linux_host {

void activate_window(GtkWindow* window, bool keep_above) {
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_show(widget);
  gtk_window_deiconify(window);
  if (keep_above) gtk_window_set_keep_above(window, TRUE);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_window_present(window);
    return;
  }
  // A request stamped with the server's own time is never older than the last user input,
  // so the window manager's focus-stealing prevention lets it through.
  guint32 now = gdk_x11_get_server_time(gdk_window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = display;
  event.xclient.window = GDK_WINDOW_XID(gdk_window);
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source indication: a pager, i.e. on the user's behalf
  event.xclient.data.l[1] = static_cast<long>(now);
  event.xclient.data.l[2] = 0;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XRaiseWindow(display, GDK_WINDOW_XID(gdk_window));
  XFlush(display);
  gdk_window_focus(gdk_window, now);
}

}  // namespace kavrin::platform::linux_host
