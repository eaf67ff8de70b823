// The small interfaces between the program and its desktop host. The GTK/WebKit host in
// linux/ implements them; a WebView2 host on Windows implements the same ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/call.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/tasks.hpp"
#include "platform/assets.hpp"
#include "platform/folder_scope.hpp"

namespace kavrin::platform {

// One window, driven from the page or from commands. Main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::string label() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_always_on_top(bool on) = 0;
  // Brings the window forward with the keyboard focus, past focus-stealing prevention.
  virtual void set_focus() = 0;
  // set_focus() and keeps the window above the others.
  virtual void force_focus() = 0;
};

// What the host hands to commands and callbacks: the application handle plus its windows.
class HostHandle : public AppHandle {
 public:
  // nullptr when no window has that label (main thread only).
  virtual WindowControl* window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // The local files the page may reach (asset scheme, file-system service); nullptr without
  // a window.
  virtual FolderScope* folder_scope() { return nullptr; }
  // The origin of the application's own pages ("kavrin-app://localhost" here); empty when
  // the host has none the page's fetch bodies could be served to.
  virtual std::string page_origin() const { return ""; }
  // Ends the event loop, gives up the single-instance registration and starts the program
  // again with the same arguments. False when this host cannot.
  virtual bool relaunch() { return false; }
};

// A platform service as registered: a name ("http", "dialog", …) and its operations.
struct PlatformService {
  std::string name;
  // Answers operation `op` through `reply` and returns true; false when it has no such
  // operation. Empty for a service that offers the page nothing.
  std::function<bool(std::string_view op, const json& args, const Reply& reply)> handle;
  // Called once on the main thread when the host is up, before the page's first call.
  std::function<void(HostHandle& host)> attach = {};
  // Runs in the top frame of the application's pages at document start, after the bridge.
  std::string page_script = {};
};

// Runs `inv` if the program knows its name (answering through `reply`, now or later) and
// returns true; false leaves the reply to the host, which rejects the name as unknown.
using CommandHandler =
    std::function<bool(HostHandle& app, TaskRuntime& runtime, Call inv, Reply reply)>;

// A second launch's hand-over, delivered on the main thread: its arguments (its own path
// first) and its working folder.
using SecondInstanceHandler = std::function<void(
    HostHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

// The application as assembled before it runs: services in registration order, the command
// handler, the second-instance callback.
struct AppBuilder {
  std::vector<PlatformService> services;
  CommandHandler command_handler;
  SecondInstanceHandler on_second_instance;

  AppBuilder& plugin(PlatformService service) {
    services.push_back(std::move(service));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) {
    command_handler = std::move(handler);
    return *this;
  }
};

struct WindowDescription {
  std::string label = "main";
  std::string title = "kavrin";
  std::string page = "index.html";  // path in the asset set
  int width = 800;
  int height = 600;
  bool resizable = true;
  std::uint32_t background_rgb = 0x1d1d1f;  // painted before the page's first frame
};

// Built once, on the context thread, and handed to run_app.
struct AppContext {
  AssetSet assets;
  WindowDescription window;
  std::string identifier;  // names the single-instance service and the per-user folders
};

// The program's arguments as the host keeps them; the process's own argument area may no
// longer hold them (see shell::take_command_line).
struct CommandLine {
  std::vector<std::string> args;      // as given, the program's path first
  std::vector<std::string> relaunch;  // what a relaunch passes on, the program's path first
};

// Runs the application on the calling (main) thread until its window has closed. A launch
// while another copy runs hands its arguments over and returns that copy's answer. Fails
// with the host's reason when the application cannot be built or run.
Result<int> run_app(AppBuilder builder, AppContext context, CommandLine command_line);

}  // namespace kavrin::platform
