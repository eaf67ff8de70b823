// The platform services start-up registers, beside the fetch (page_fetch.hpp) and the updater
// (updater.hpp). Operations and their answers: bridge_protocol.hpp. The dialog, opener and
// path services speak to the desktop and live with the host (linux/ here).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace kavrin::platform {

// Answers as PlatformService::handle does, given the host the service was attached to
// (nullptr until the host is up).
using HostServiceHandler = std::function<bool(HostHandle* host, std::string_view op,
                                              const json& args, const Reply& reply)>;

// A service whose operations reach the host: `handle` behind an attach that keeps the host.
PlatformService host_service(std::string name, HostServiceHandler handle);

// "fs": exists, read_file, read_text_file, read_dir, mkdir, reaching only the host's folder
// scope (nothing at start; project sync and the dialogs widen it).
PlatformService fs_service();

// "dialog": open, save, ask, confirm, message, through the desktop's own dialogs. What the
// user picks joins the folder scope.
PlatformService dialog_service();

// "opener": open_url, open_path, reveal_item_in_dir through the desktop's default handlers,
// never a shell. With `intercept_links`, primary clicks on links that open a new window (or
// are made with Ctrl or Shift) go to the default handler too.
PlatformService opener_service(bool intercept_links);

// "process": restart.
PlatformService process_service();

// "single-instance": its work is the host's (second launches hand over to the first); it
// offers the page nothing.
PlatformService single_instance_service();

// "path" (the host adds it beside app and window): the user's folders and path arithmetic
// in this platform's form.
PlatformService path_service();

// URLs the opener may hand to the system: "mailto:", "tel:", "http:" and "https:" ones.
bool opener_admits(std::string_view url);

// The page script of the link interception: a click listener on the window that runs after
// the page's own handlers and sends qualifying links to "plugin:opener|open_url".
std::string link_interception_script();

}  // namespace kavrin::platform
