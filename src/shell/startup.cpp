/*
 * Carries the program from its raw arguments to an exit status. run() first copies and wipes the
 * command line, then collects the services' settings into a builder, lets a second thread fill a
 * ContextJob that lives on run()'s own stack, joins that thread, and moves builder, context and
 * arguments into the event loop. The settings helpers run while the builder is assembled; the
 * second-instance callback, the command handler and the folder source are only registered there
 * and called by the platform. A start-up failure prints one line to stderr and yields status 101.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "games/path_store.hpp"
#include "platform/cookie_jar.hpp"
#include "platform/page_fetch.hpp"
#include "platform/services.hpp"
#include "platform/updater.hpp"
#include "shell/commands/table.hpp"
#include "shell/context.hpp"

namespace kavrin::shell {

namespace {

// The failure message in run() spells this size out as 8MiB; change both together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kStartupFailed = 101;

constexpr std::string_view kProjectKeyPrefix = "project-";

// Test builds may point the program at a local service with its own certificate and keys;
// release builds read nothing from the environment here.
std::string test_override(const char* name, std::string fallback) {
#ifdef KAVRIN_TEST_BUILD
  // A variable that is set but empty counts as unset, so the fallback stays in force.
  if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
#endif
  (void)name;
  return fallback;
}

HttpClientSettings client_settings() {
  HttpClientSettings settings;
  settings.user_agent = std::string(config::kProductName) + "/" + config::kVersion;
#ifdef KAVRIN_TEST_BUILD
  settings.extra_ca_file = test_override("KAVRIN_TEST_CA_FILE", "");
#endif
  return settings;
}

// The project workspace folders the path store remembers: the page plays their media.
std::vector<std::filesystem::path> project_folders(const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> out;
  if (data_dir.empty()) return out;  // no data folder: no store, not one in the working folder
  auto text = read_file(data_dir / games::kGamePathsFile);
  if (!text) return out;
  auto parsed = parse_strict(*text);
  if (!parsed || !parsed.value->is_object()) return out;
  // Other keys and values that are not strings are passed over, while a store that cannot be read
  // or parsed gives an empty list, so a damaged store adds no folders and raises no error.
  for (const auto& [key, value] : parsed.value->items())
    if (key.starts_with(kProjectKeyPrefix) && value.is_string())
      out.emplace_back(value.get<std::string>());
  return out;
}

platform::PlatformService file_system_service() {
  platform::PlatformService fs = platform::fs_service();
  // The capture copies the service's original attach step before the assignment replaces it, so
  // the wrapper calls that step and not itself.
  fs.attach = [inner = fs.attach](platform::HostHandle& host) {
    if (inner) inner(host);
    // What is registered is a function, not a list: each call reads the path store again, so
    // projects remembered after start-up are found too. The data folder is captured by value and
    // does not depend on the host reference.
    if (platform::FolderScope* scope = host.folder_scope())
      scope->add_source([dir = host.app_data_dir()] { return project_folders(dir); });
  };
  return fs;
}

platform::PageFetchSettings page_fetch_settings() {
  platform::PageFetchSettings settings;
  settings.scope = platform::configured_fetch_scope();
#ifdef KAVRIN_TEST_BUILD
  // End-to-end runs serve their fakes on free ports, so several runs can share a machine.
  std::string ports = test_override("KAVRIN_TEST_FETCH_PORTS", "");
  // Walks a comma-separated list. For "8081,x,70000" only 8081 is added: "x" converts to 0 and
  // 70000 lies outside 1 to 65535. When no comma is left, end becomes the text's length, and the
  // step past it ends the loop.
  for (std::size_t at = 0; at < ports.size();) {
    std::size_t end = std::min(ports.find(',', at), ports.size());
    int port = std::atoi(ports.substr(at, end - at).c_str());
    if (port > 0 && port < 65536) settings.scope.allow.push_back({"http", "localhost", port});
    at = end + 1;
  }
#endif
  // Without a data folder the session lasts for this run only.
  if (auto dir = default_app_data_dir(); !dir.empty())
    settings.cookie_file = dir / platform::kCookieJarFile;
  settings.client = client_settings();
  // Bodies go on to the web view in the pieces curl hands over: big ones, fewer wake-ups.
  settings.client.receive_buffer = 512 * 1024;
  return settings;
}

platform::UpdaterSettings updater_settings() {
  platform::UpdaterSettings settings;
  settings.endpoint = test_override("KAVRIN_UPDATE_ENDPOINT", config::kUpdateEndpoint);
  settings.public_key = test_override("KAVRIN_UPDATER_PUBLIC_KEY", config::kUpdaterPublicKey);
  settings.current_version = config::kVersion;
  settings.target = std::string(platform::update_target());
  std::error_code ec;
  // With an error code, a link that cannot be read leaves an empty path instead of throwing during
  // start-up.
  settings.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  settings.client = client_settings();
  return settings;
}

// Shared between run() and the context thread without a lock: run() fills in `assets` before the
// thread starts and reads the results only after the join. An empty `context` means failure, and
// `error` then says why.
struct ContextJob {
  platform::AssetSet (*assets)();
  std::optional<platform::AppContext> context;
  std::string error;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception leaving a thread's entry function would end the process, so both handlers turn it
  // into text for run() to print.
  try {
    job->context = build_context(job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

void on_second_instance(platform::HostHandle& app, const std::vector<std::string>& args,
                        const std::string&) {
  // The label must match the one build_context() gives the window. Without such a window the links
  // are still broadcast.
  if (platform::WindowControl* main = app.window("main")) main->set_focus();
  for (const auto& arg : args)
    if (is_deep_link(arg)) app.emit("deep-link", json(arg));
}

bool handle_command(platform::HostHandle& app, TaskRuntime& runtime, Call call, Reply reply) {
  return dispatch_command(CommandContext{app, runtime}, std::move(call), std::move(reply));
}

platform::AppBuilder assemble_application() {
  platform::AppBuilder builder;
  builder.plugin(file_system_service())
      .plugin(platform::http_service(page_fetch_settings()))
      .plugin(platform::dialog_service())
      .plugin(platform::opener_service(/*intercept_links=*/true))
      .plugin(platform::updater_service(updater_settings()))
      .plugin(platform::process_service())
      .plugin(platform::single_instance_service());
  builder.on_second_instance = on_second_instance;
  builder.invoke_handler(handle_command);
  return builder;
}

platform::CommandLine take_command_line(int argc, char** argv) {
  platform::CommandLine line;
  for (int i = 0; i < argc; ++i) {
    // The copy comes before the wipe; afterwards line.args is where the link's text remains for
    // this run.
    line.args.emplace_back(argv[i]);
    // Index 0 is the program's own name and is kept whatever it looks like.
    if (i > 0 && is_deep_link(argv[i])) {
      // Overwrites exactly the argument's length, so its terminator and the neighbouring arguments
      // stay untouched.
      std::memset(argv[i], 0, line.args.back().size());
      continue;
    }
    line.relaunch.push_back(line.args.back());
  }
  return line;
}

int run(int argc, char** argv, platform::AssetSet (*assets)()) {
  // Comes before all other work, so that links stay in the process's argument area as briefly as
  // possible.
  platform::CommandLine command_line = take_command_line(argc, argv);
  platform::AppBuilder builder = assemble_application();

  // The context holds every embedded asset; it is built on a thread with a large stack,
  // and start-up waits for it.
  ContextJob job{assets, std::nullopt, ""};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread functions return the error number rather than setting errno, hence strerror(rc).
  if (rc != 0) {
    std::fprintf(stderr, "kavrin: unable to create thread with 8MiB stack: %s\n",
                 std::strerror(rc));
    return kStartupFailed;
  }
  // The handle stays valid until the join even if the thread has already finished, so naming it
  // here is allowed.
  pthread_setname_np(thread, "generated-ctx");
  // The job is a local variable the thread writes to; returning before this join would leave the
  // thread with a dangling pointer.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "kavrin: building the generated context failed during creation: %s\n",
                 job.error.c_str());
    return kStartupFailed;
  }

  auto status =
      platform::run_app(std::move(builder), std::move(*job.context), std::move(command_line));
  if (!status) {
    std::fprintf(stderr,
                 "kavrin: uygulama çalıştırılamadı (the application could not be run): %s\n",
                 status.error().c_str());
    return kStartupFailed;
  }
  return *status;
}

}  // namespace kavrin::shell
