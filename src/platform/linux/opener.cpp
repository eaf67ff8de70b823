// The opener on Linux: URLs and files go to the desktop's default handler through GIO (the
// handler's own program is started directly, never through a shell).
#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/glib_handles.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace {

// Completes the request begun in `launch`. GIO calls this once per launch, so taking the heap copy
// of the reply into a unique_ptr at the top frees it on both the success and the failure branch.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, ErrorOut(error))) {
    reply->resolve(json(nullptr));
  } else {
    // The message is read only when an error object was set, so a failure without one still
    // rejects instead of dereferencing null.
    reply->reject(json(fmt::format("no program could open it: {}", error ? error->message : "")));
  }
}

// Returns before the outcome is known; `on_launched` answers later from the main loop. The
// callback can outlive the caller's `reply` reference, so a copy goes on the heap and its
// ownership passes through the user data pointer.
void launch(const std::string& uri, const Reply& reply) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                          new Reply(reply));
}

// The file manager shows the item selected; without one, its folder is opened.
void reveal(const std::string& path, const Reply& reply) {
  // GLib converts only absolute paths and escapes special characters on the way, so a space
  // becomes %20. A relative path yields null and is rejected below.
  GTextPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    reply.reject(json(fmt::format("not a local path: {}", path)));
    return;
  }
  bool shown = false;
  // Without a session bus the pointer is null, the block is skipped and `shown` stays false, which
  // leads to opening the folder.
  if (GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)}) {
    // The ^as part of the format string reads a C array up to its null entry, so the terminator
    // must stay.
    const gchar* uris[] = {uri.get(), nullptr};
    // Blocks the calling thread for up to 3000 ms. The error is not collected, because a missing
    // file manager, a refusal and a timeout all lead to the same fallback.
    GVariantPtr answer(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr));
    shown = answer != nullptr;
  }
  if (shown) {
    reply.resolve(json(nullptr));
    return;
  }
  // For "/home/u/a.txt" this is "/home/u". The outcome of opening it is reported by `launch`, so
  // this function must not answer the reply itself after that call.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  GTextPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!folder_uri) {
    reply.reject(json(fmt::format("not a local path: {}", path)));
    return;
  }
  launch(folder_uri.get(), reply);
}

}  // namespace

// The handler returns false only for operations that are not its own. Once it returns true the
// reply has been answered or handed to `launch`, so each new branch has to do one of the two.
PlatformService opener_service(bool intercept_links) {
  PlatformService service = host_service(
      "opener", [](HostHandle* host, std::string_view op, const json& args, const Reply& reply) {
        if (op != "open_url" && op != "open_path" && op != "reveal_item_in_dir") return false;
        // A program of the page's choosing is never started.
        if (const json* with = member(args, "with"); with != nullptr && !with->is_null()) {
          reply.reject(json("opening with a chosen program is not offered"));
          return true;
        }
        if (op == "open_url") {
          const json* url = member(args, "url");
          if (url == nullptr || !url->is_string()) {
            reply.reject(json("open_url needs `url`"));
            return true;
          }
          const std::string& text = url->get_ref<const std::string&>();
          // The check must come before `launch`, which passes on whatever URI it is given.
          if (!opener_admits(text)) {
            reply.reject(json(fmt::format("not allowed to open url: {}", text)));
            return true;
          }
          launch(text, reply);
          return true;
        }
        if (op == "open_path") {
          const json* path = member(args, "path");
          if (path == nullptr || !path->is_string()) {
            reply.reject(json("open_path needs `path`"));
            return true;
          }
          const std::string& text = path->get_ref<const std::string&>();
          // Without a host there is no folder scope, and then every path is refused rather than
          // admitted.
          FolderScope* scope = host ? host->folder_scope() : nullptr;
          if (scope == nullptr || !scope->admits(text)) {
            reply.reject(json(fmt::format("forbidden path: {}", text)));
            return true;
          }
          GTextPtr uri(g_filename_to_uri(text.c_str(), nullptr, nullptr));
          if (!uri) {
            reply.reject(json(fmt::format("not a local path: {}", text)));
            return true;
          }
          launch(uri.get(), reply);
          return true;
        }
        // reveal_item_in_dir: {path} or {paths: [...]}; the first item is shown.
        std::string item;
        // `path` wins over `paths`: with {path: "/a", paths: ["/b"]} the item is "/a". The list is
        // consulted only while `item` is still empty.
        if (const json* p = member(args, "path"); p != nullptr && p->is_string())
          item = p->get<std::string>();
        if (const json* ps = member(args, "paths");
            item.empty() && ps != nullptr && ps->is_array() && !ps->empty() && (*ps)[0].is_string())
          item = (*ps)[0].get<std::string>();
        // The error_code overload keeps `exists` from throwing; a failed lookup gives false and
        // ends in the same rejection as a missing item.
        std::error_code ec;
        if (item.empty() || !std::filesystem::path(item).is_absolute() ||
            !std::filesystem::exists(item, ec)) {
          reply.reject(json(fmt::format("no such item: {}", item)));
          return true;
        }
        reveal(item, reply);
        return true;
      });
  if (intercept_links) service.page_script = link_interception_script();
  return service;
}

}  // namespace kavrin::platform
