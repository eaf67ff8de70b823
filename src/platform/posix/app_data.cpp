// The per-user data folder on POSIX systems: $XDG_DATA_HOME or ~/.local/share, joined with
// the application identifier.
#include <cstdlib>
#include <string_view>

#include "core/app.hpp"
#include "core/config.hpp"

namespace kavrin {

std::filesystem::path default_app_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    // No usable home: no data folder at all, never one under the file-system root.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/' ||
        std::string_view(home).find_first_not_of('/') == std::string_view::npos)
      return {};
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / config::kIdentifier;
}

}  // namespace kavrin
