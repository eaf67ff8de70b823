/*
 * Builds the services that the page calls by name. A handler returns false for an operation it
 * does not know; otherwise it answers through `reply` and returns true, including when it rejects.
 * Services that need the host go through host_service, whose attach stores the host pointer that
 * the handler reads on each call, so before attach the file operations and the restart are
 * rejected. The resource table and the worker pool are made on first use and shared by the whole
 * process. The link script and opener_admits work on the same four URL schemes.
 */
#include "platform/services.hpp"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "platform/minisign.hpp"
#include "platform/resources.hpp"

namespace kavrin::platform {

namespace fs = std::filesystem;

namespace {

// 64 MiB (67,108,864 bytes). A file of exactly this size is still read; one byte more is refused.
constexpr std::uintmax_t kMaxReadBytes = 64u << 20;
// Enough for the page's parallel fetches (a list, its images' metadata, an update check).
constexpr std::size_t kServiceWorkers = 8;

// The pointer leads into `args`, so it is good only while `args` lives. A missing key and a value
// of another type both give nullptr.
const std::string* text_arg(const json& args, std::string_view key) {
  const json* v = member(args, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// A missing key or a value that is not a boolean, such as 1 or "true", counts as false.
bool flag_arg(const json& args, std::string_view key) {
  const json* v = member(args, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string forbidden(const fs::path& p) {
  return fmt::format("forbidden path: {}", p.string());
}

}  // namespace

ResourceTable& resource_table() {
  static ResourceTable* table = new ResourceTable;  // never destroyed: workers may hold rids
  return *table;
}

TaskRuntime& service_pool() {
  static TaskRuntime* pool = new TaskRuntime(kServiceWorkers);  // workers may outlive main
  return *pool;
}

PlatformService host_service(std::string name, HostServiceHandler handle) {
  // A shared cell holding the host pointer, not the pointer itself: both lambdas below keep the
  // same cell, so what attach writes later is seen by a handler made earlier. A plain pointer
  // captured here would stay null in the handler.
  auto host = std::make_shared<HostHandle*>(nullptr);
  PlatformService service;
  service.name = std::move(name);
  service.attach = [host](HostHandle& h) { *host = &h; };
  service.handle = [host, handle = std::move(handle)](std::string_view op, const json& args,
                                                      const Reply& reply) {
    return handle(*host, op, args, reply);
  };
  return service;
}

PlatformService resources_service() {
  return {"resources", [](std::string_view op, const json& args, const Reply& reply) {
            if (op != "close") return false;
            const json* rid = member(args, "rid");
            // Negative numbers, fractions and strings are rejected here, before the unsigned
            // conversion below.
            if (rid == nullptr || !rid->is_number_unsigned()) {
              reply.reject(json("close needs `rid`"));
              return true;
            }
            // Whether the rid was found is not passed on, so closing the same one twice answers
            // null both times.
            resource_table().close(rid->get<std::uint64_t>());
            reply.resolve(json(nullptr));
            return true;
          }};
}

// The operations share one path through the handler: known name, `path` argument, folder scope,
// and only then the disk. A new operation has to be added to `known` and placed after the scope
// check; whatever reaches the end of the handler is treated as a file read.
PlatformService fs_service() {
  return host_service(
      "fs", [](HostHandle* host, std::string_view op, const json& args, const Reply& reply) {
        bool known = op == "exists" || op == "read_file" || op == "read_text_file" ||
                     op == "read_dir" || op == "mkdir";
        // Tested before the arguments, so an operation of another name is reported as unknown and
        // not as one lacking its `path`.
        if (!known) return false;
        const std::string* path_text = text_arg(args, "path");
        if (path_text == nullptr) {
          reply.reject(json(fmt::format("{} needs `path`", op)));
          return true;
        }
        const fs::path path(*path_text);
        FolderScope* scope = host ? host->folder_scope() : nullptr;
        // Without a host there is no scope, and then every path is refused.
        if (scope == nullptr || !scope->admits_new(path)) {
          reply.reject(json(forbidden(path)));
          return true;
        }
        std::error_code ec;
        if (op == "exists") {
          // symlink_status does not follow a final link, so a link whose target is gone still
          // exists here. An error, such as a parent folder that may not be searched, leaves the
          // status unknown and answers false.
          reply.resolve(json(fs::exists(fs::symlink_status(path, ec))));
          return true;
        }
        if (op == "mkdir") {
          const json* options = member(args, "options");
          bool recursive = options != nullptr && flag_arg(*options, "recursive");
          // Without `recursive` the parent must already exist. A folder already at `path` is no
          // error for create_directory, so that call resolves too.
          if (recursive)
            make_folder_with_parents(path, ec);
          else
            fs::create_directory(path, ec);
          if (ec)
            reply.reject(json(file_failure_text(ec, path)));
          else
            reply.resolve(json(nullptr));
          return true;
        }
        if (op == "read_dir") {
          json entries = json::array();
          for (const FolderEntry& entry : list_folder(path, ec)) {
            // isDirectory and isFile tell what a link leads to; isSymlink that it is one.
            std::error_code kind;
            // Only links cost a second look at the disk. A dangling link gets not_found, so
            // isDirectory and isFile are both false while isSymlink is true; its error goes to
            // `kind`, because in `ec` it would fail the whole listing below.
            const fs::file_type type = entry.type == fs::file_type::symlink
                                           ? fs::status(path / entry.name, kind).type()
                                           : entry.type;
            json e = json::object();
            e["name"] = entry.name.string();
            e["isDirectory"] = type == fs::file_type::directory;
            e["isFile"] = type == fs::file_type::regular;
            e["isSymlink"] = entry.type == fs::file_type::symlink;
            entries.push_back(std::move(e));
          }
          // Looked at after the loop: if the listing failed, the entries gathered so far are
          // dropped and only the error is sent.
          if (ec)
            reply.reject(json(file_failure_text(ec, path)));
          else
            reply.resolve(entries);
          return true;
        }
        // The size is asked first so that a huge file is refused before it is read into memory. If
        // the size cannot be had, the code goes on to read_file, whose own error text then tells
        // the page why.
        auto size = fs::file_size(path, ec);
        if (!ec && size > kMaxReadBytes) {
          reply.reject(
              json(fmt::format("Dosya bir kerede okunamayacak kadar büyük: {}", path.string())));
          return true;
        }
        std::string error;
        auto bytes = read_file(path, &error);
        if (!bytes) {
          reply.reject(json(fmt::format("Dosya okunamadı: {} ({})", path.string(), error)));
          return true;
        }
        // A JSON string holds text, so read_file sends its bytes as base64, while read_text_file
        // sends them as they are.
        reply.resolve(op == "read_file" ? json(base64_encode(*bytes)) : json(std::move(*bytes)));
        return true;
      });
}

PlatformService process_service() {
  return host_service("process",
                      [](HostHandle* host, std::string_view op, const json&, const Reply& reply) {
                        if (op != "restart") return false;
                        // Null is answered only after relaunch() has reported success; a missing
                        // host and a failed relaunch give the same rejection.
                        if (host == nullptr || !host->relaunch()) {
                          reply.reject(json("the program cannot relaunch itself here"));
                          return true;
                        }
                        reply.resolve(json(nullptr));
                        return true;
                      });
}

PlatformService single_instance_service() {
  // The handler is left empty: this entry carries a name and no operations.
  return {"single-instance", {}};
}

bool opener_admits(std::string_view url) {
  auto lower_starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return lower_starts("mailto:") || lower_starts("tel:") || lower_starts("http://") ||
         lower_starts("https://");
}

// The script acts in the top window only and takes the innermost link on the click's path. A link
// qualifies by target "_blank", Ctrl or Shift; its href is resolved against the link's base URI,
// so "/a" becomes a full URL. The default action is cancelled only once the scheme is known to be
// listed. Keep that list in step with opener_admits: a scheme added only to the script would lose
// its normal click for a URL that opener_admits turns down.
std::string link_interception_script() {
  // Registered on the window at document start, so it runs after every listener of the
  // page's own elements; a click the page handled (default prevented) is left alone. Its
  // request ids count down from the largest safe integer, away from the page's own.
  return R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var bridge = window.__KAVRIN_BRIDGE__;
  if (!bridge) return;
  var nextId = 9007199254740991;
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var path = typeof e.composedPath === "function" ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.nodeType === 1 && (el.localName === "a" || el.localName === "area") &&
          el.hasAttribute("href")) { link = el; break; }
    }
    if (!link) return;
    var blank = (link.getAttribute("target") || "").toLowerCase() === "_blank";
    if (!blank && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(link.getAttribute("href"), link.baseURI); } catch (err) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    bridge.post({ id: nextId--, cmd: "plugin:opener|open_url", args: { url: url.href } });
  });
})();
)JS";
}

}  // namespace kavrin::platform
