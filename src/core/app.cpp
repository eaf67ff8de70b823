#include "core/app.hpp"

#include "core/process.hpp"

namespace kavrin {

// default_app_data_dir is the OS half's: platform/posix/app_data.cpp, platform/win/app_data.cpp.
HeadlessApp::HeadlessApp(EventSink& sink, std::vector<std::string> command_line)
    : app_data_dir_(default_app_data_dir()),
      resource_dir_(resource_folder()),
      sink_(sink),
      command_line_(std::move(command_line)) {}

}  // namespace kavrin
