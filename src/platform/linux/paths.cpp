// The path service on Linux: the user's folders and path arithmetic with "/" paths.
#include <glib.h>

#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/user_folders.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace fs = std::filesystem;

namespace linux_host {

// The result is not checked for existence, so a caller may get a folder that has yet to be
// created.
std::optional<fs::path> user_folder(std::string_view kind) {
  const fs::path home = g_get_home_dir();
  if (kind == "home") return home;
  if (kind == "temp") return fs::path(g_get_tmp_dir());
  struct Special {
    std::string_view kind;
    GUserDirectory dir;
    const char* fallback;
  };
  static constexpr Special kSpecial[] = {
      {"document", G_USER_DIRECTORY_DOCUMENTS, "Documents"},
      {"download", G_USER_DIRECTORY_DOWNLOAD, "Downloads"},
      {"desktop", G_USER_DIRECTORY_DESKTOP, "Desktop"},
      {"picture", G_USER_DIRECTORY_PICTURES, "Pictures"},
      {"audio", G_USER_DIRECTORY_MUSIC, "Music"},
      {"video", G_USER_DIRECTORY_VIDEOS, "Videos"},
  };
  for (const auto& s : kSpecial) {
    if (s.kind != kind) continue;
    // Without a configured folder GLib answers nothing or the home folder itself.
    const gchar* dir = g_get_user_special_dir(s.dir);
    // With home "/home/u", a "download" answer of "/home/u" is passed over and "/home/u/Downloads"
    // is returned instead.
    if (dir != nullptr && fs::path(dir) != home) return fs::path(dir);
    return home / s.fallback;
  }
  return std::nullopt;
}

}  // namespace linux_host

namespace {

// All or nothing: one element that is not a string discards the whole list. An empty array is
// valid and gives an empty vector, which is different from nullopt.
std::optional<std::vector<std::string>> paths_arg(const json& args) {
  const json* paths = member(args, "paths");
  if (paths == nullptr || !paths->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& p : *paths) {
    if (!p.is_string()) return std::nullopt;
    out.push_back(p.get<std::string>());
  }
  return out;
}

// A path as text without a trailing separator (except the root itself).
std::string text_of(const fs::path& p) {
  // "/a/b//" becomes "/a/b", while the length test in the loop keeps "/" from shrinking to
  // nothing.
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Apart from `resolve_directory` and `resolve`, the operations work on the text of the path alone,
// so the paths need not exist. Unknown operations return false without touching the reply.
PlatformService path_service() {
  return host_service(
      "path", [](HostHandle* host, std::string_view op, const json& args, const Reply& reply) {
        if (op == "resolve_directory") {
          const json* dir = member(args, "directory");
          std::string kind = dir != nullptr && dir->is_string() ? dir->get<std::string>() : "";
          std::optional<fs::path> found = linux_host::user_folder(kind);
          // The host is asked only for names `user_folder` does not know. Without a host those
          // names are rejected as unknown.
          if (!found && host != nullptr) {
            if (kind == "appData" || kind == "appLocalData") found = host->app_data_dir();
            if (kind == "resource") found = host->resource_dir();
          }
          if (!found) {
            reply.reject(json(fmt::format("unknown directory: {}", kind)));
            return true;
          }
          reply.resolve(json(text_of(*found)));
          return true;
        }
        if (op == "join" || op == "resolve") {
          auto parts = paths_arg(args);
          if (!parts) {
            reply.reject(json(fmt::format("{} needs `paths`", op)));
            return true;
          }
          fs::path joined;
          // Appending an absolute part discards what came before: "/a", "b", "/c" gives "/c",
          // whereas "/a", "b", "c" gives "/a/b/c".
          for (const auto& p : *parts) joined /= p;
          if (op == "resolve") {
            std::error_code ec;
            // A relative result is placed under the process's current directory; this is the one
            // difference from `join`.
            joined = fs::absolute(joined, ec);
          }
          // Dots are folded by text, without following symlinks: "/a/link/../b" becomes "/a/b"
          // wherever the link points.
          reply.resolve(json(text_of(joined.lexically_normal())));
          return true;
        }
        bool single = op == "normalize" || op == "dirname" || op == "basename" || op == "extname" ||
                      op == "is_absolute";
        // Has to precede the `path` check, or an operation belonging to nobody here would be
        // rejected for a missing argument instead of being declined.
        if (!single) return false;
        const json* path = member(args, "path");
        if (path == nullptr || !path->is_string()) {
          reply.reject(json(fmt::format("{} needs `path`", op)));
          return true;
        }
        fs::path p(path->get<std::string>());
        if (op == "normalize") {
          reply.resolve(json(text_of(p.lexically_normal())));
        } else if (op == "dirname") {
          // The trailing separator goes first because parent_path of "/a/b/" is "/a/b"; stripped,
          // the answer is "/a".
          reply.resolve(json(text_of(fs::path(text_of(p)).parent_path())));
        } else if (op == "basename") {
          // Stripping matters here too: the filename of "/a/b/" is empty, but that of "/a/b" is
          // "b".
          std::string name = fs::path(text_of(p)).filename().string();
          if (const json* ext = member(args, "ext"); ext != nullptr && ext->is_string()) {
            const std::string& e = ext->get_ref<const std::string&>();
            // The name must be strictly longer than the suffix, so "a.txt" without ".txt" gives
            // "a", but a file named just ".txt" keeps its name.
            if (!e.empty() && name.size() > e.size() && name.ends_with(e))
              name.resize(name.size() - e.size());
          }
          reply.resolve(json(name));
        } else if (op == "extname") {
          std::string ext = fs::path(text_of(p)).extension().string();
          // Drops the leading dot: "a.tar.gz" gives "gz". A name such as ".bashrc" has no
          // extension, and substr(1) on an empty string would throw, hence the test.
          reply.resolve(json(ext.empty() ? ext : ext.substr(1)));
        } else {
          reply.resolve(json(p.is_absolute()));
        }
        return true;
      });
}

}  // namespace kavrin::platform
