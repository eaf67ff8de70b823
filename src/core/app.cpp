#include "core/app.hpp"

#include <cstdlib>
#include <string_view>

#include "core/config.hpp"
#include "core/process.hpp"

namespace kavrin {

#ifndef _WIN32  // Windows: platform/win/app_data.cpp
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
#endif

HeadlessApp::HeadlessApp(EventSink& sink, std::vector<std::string> command_line)
    : app_data_dir_(default_app_data_dir()),
      resource_dir_(resource_folder()),
      sink_(sink),
      command_line_(std::move(command_line)) {}

}  // namespace kavrin
