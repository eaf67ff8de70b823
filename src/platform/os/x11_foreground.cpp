#include "platform/os/x11_foreground.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kavrin::os {

struct X11Foreground::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t active_window = 0;
  xcb_atom_t wm_pid = 0;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }
};

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// A single 32-bit value of a window property; nullopt when absent, of another type, or the
// window has gone (the error is freed here, never reported elsewhere).
std::optional<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                        xcb_atom_t type) {
  auto cookie = xcb_get_property(c, 0, w, prop, type, 0, 1);
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::uint32_t> out;
  if (reply->type == type && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    std::uint32_t v;
    std::memcpy(&v, xcb_get_property_value(reply), sizeof v);
    out = v;
  }
  std::free(reply);
  return out;
}

}  // namespace

X11Foreground::X11Foreground() = default;
X11Foreground::~X11Foreground() = default;

std::optional<std::uint32_t> X11Foreground::foreground_pid() {
  if (conn_ && xcb_connection_has_error(conn_->xcb)) conn_.reset();  // the server went away
  if (!conn_) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    auto c = std::make_unique<Connection>();
    int screen_number = 0;
    c->xcb = xcb_connect(display, &screen_number);
    if (xcb_connection_has_error(c->xcb)) return std::nullopt;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c->xcb));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::nullopt;
    c->root = it.data->root;
    c->active_window = intern(c->xcb, "_NET_ACTIVE_WINDOW");
    c->wm_pid = intern(c->xcb, "_NET_WM_PID");
    if (c->active_window == XCB_ATOM_NONE || c->wm_pid == XCB_ATOM_NONE) return std::nullopt;
    conn_ = std::move(c);
  }
  auto window = property32(conn_->xcb, conn_->root, conn_->active_window, XCB_ATOM_WINDOW);
  if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
  return property32(conn_->xcb, *window, conn_->wm_pid, XCB_ATOM_CARDINAL);
}

}  // namespace kavrin::os
