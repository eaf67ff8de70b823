#include "core/app.hpp"

#include <cstdlib>

#include "core/config.hpp"
#include "core/process.hpp"

namespace kavrin {

std::filesystem::path default_app_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return base / config::kIdentifier;
}

HeadlessApp::HeadlessApp(EventSink& sink, std::vector<std::string> command_line)
    : app_data_dir_(default_app_data_dir()),
      resource_dir_(resource_folder()),
      sink_(sink),
      command_line_(std::move(command_line)) {}

}  // namespace kavrin
