#include "platform/os/x11_foreground.hpp"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kavrin::os {

struct X11Foreground::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  std::uint32_t resource_mask = 0;  // the bits of an id that a client picks; the rest name it
  xcb_atom_t active_window = 0;
  xcb_atom_t wm_pid = 0;
  xcb_atom_t client_list = 0;
  bool has_client_pids = false;  // X-Resource 1.2 or later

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

// The 32-bit values of a window property, at most `max` of them; empty when absent, of
// another type, or the window has gone (the error is freed here, never reported elsewhere).
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                      xcb_atom_t type, std::uint32_t max = 1) {
  std::vector<std::uint32_t> out;
  if (prop == XCB_ATOM_NONE) return out;
  auto cookie = xcb_get_property(c, 0, w, prop, type, 0, max);
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (reply == nullptr) return out;
  if (reply->type == type && reply->format == 32) {
    const int n = xcb_get_property_value_length(reply) / 4;
    out.resize(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(out.data(), xcb_get_property_value(reply), out.size() * 4);
  }
  std::free(reply);
  return out;
}

std::optional<std::uint32_t> one32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                   xcb_atom_t type) {
  auto values = property32(c, w, prop, type);
  if (values.empty()) return std::nullopt;
  return values.front();
}

bool probe_client_pids(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (ext == nullptr || !ext->present) return false;
  xcb_res_query_version_reply_t* v =
      xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr);
  if (v == nullptr) return false;
  const bool ok = v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2);
  std::free(v);
  return ok;
}

// The process id of the connection that created `w`, as the X server saw it connect;
// nullopt when it cannot tell (a remote client, or the window has gone).
std::optional<std::uint32_t> owner_pid(xcb_connection_t* c, xcb_window_t w) {
  xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb_generic_error_t* error = nullptr;
  xcb_res_query_client_ids_reply_t* reply =
      xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), &error);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::uint32_t> pid;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0;
       xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    pid = *xcb_res_client_id_value_value(it.data);
    break;
  }
  std::free(reply);
  return pid;
}

bool is_viewable(xcb_connection_t* c, xcb_window_t w) {
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  if (a == nullptr) return false;
  const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return viewable;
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
    const xcb_setup_t* setup = xcb_get_setup(c->xcb);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::nullopt;
    c->root = it.data->root;
    c->resource_mask = setup->resource_id_mask;
    c->active_window = intern(c->xcb, "_NET_ACTIVE_WINDOW");
    c->wm_pid = intern(c->xcb, "_NET_WM_PID");
    c->client_list = intern(c->xcb, "_NET_CLIENT_LIST");
    if (c->active_window == XCB_ATOM_NONE || c->wm_pid == XCB_ATOM_NONE) return std::nullopt;
    c->has_client_pids = probe_client_pids(c->xcb);
    conn_ = std::move(c);
  }
  xcb_connection_t* c = conn_->xcb;
  auto window = one32(c, conn_->root, conn_->active_window, XCB_ATOM_WINDOW);
  if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
  auto claimed = one32(c, *window, conn_->wm_pid, XCB_ATOM_CARDINAL);
  if (!claimed) return std::nullopt;

  // Any client may write any pid into its window: where the server knows which process
  // opened the window's connection, that process is the answer or nothing is.
  if (conn_->has_client_pids) {
    if (auto owner = owner_pid(c, *window)) {
      if (*owner == *claimed) return claimed;
      return std::nullopt;
    }
  }
  // Otherwise the window must be a mapped top-level one, and no other connection's top-level
  // window may claim the same process.
  if (!is_viewable(c, *window)) return std::nullopt;
  auto clients = property32(c, conn_->root, conn_->client_list, XCB_ATOM_WINDOW, 4096);
  if (clients.empty()) return claimed;  // no window manager's list to compare with
  bool listed = false;
  const std::uint32_t owner = *window & ~conn_->resource_mask;
  for (std::uint32_t w : clients) {
    if (w == *window) {
      listed = true;
      continue;
    }
    if ((w & ~conn_->resource_mask) == owner) continue;
    if (one32(c, w, conn_->wm_pid, XCB_ATOM_CARDINAL) == claimed && is_viewable(c, w))
      return std::nullopt;
  }
  if (!listed) return std::nullopt;
  return claimed;
}

}  // namespace kavrin::os
