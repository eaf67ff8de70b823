// Start-up: assembles the application (platform services, then the command handler), builds
// the application context on a thread of its own, and runs the event loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"
#include "shell/commands/table.hpp"  // is_deep_link

namespace kavrin::shell {

// The services in registration order, the command handler and the second-instance
// callback; nothing runs yet.
platform::AppBuilder assemble_application();

// Copies the program's arguments, then wipes the links among them from the process's own
// argument area, which every local user can read (/proc/<pid>/cmdline): a link may carry the
// session token the website hands over. A relaunch is given the arguments without the links.
platform::CommandLine take_command_line(int argc, char** argv);

// The whole program: returns the exit status (101 when start-up fails).
int run(int argc, char** argv, platform::AssetSet (*assets)());

// A second launch: the window comes forward and every deep link among its arguments is
// broadcast as `deep-link`, in order. The working folder is not used.
void on_second_instance(platform::HostHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// The program's commands behind the bridge; false for a name outside the table.
bool handle_command(platform::HostHandle& app, TaskRuntime& runtime, Call call, Reply reply);

}  // namespace kavrin::shell
