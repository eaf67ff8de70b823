// The desktop host on Linux: the script bridge over a script message handler and the event
// loop's run; the window, its schemes, navigation, dialogs, the single instance and relaunch
// are in the gtk_host_*.cpp files beside it. Every
// GTK and WebKit call runs on the main thread; workers reach it through the bridge's queue
// and g_idle_add.
#include "platform/linux/gtk_host.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/process.hpp"
#include "platform/resources.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace {

TestSwitches read_switches(const std::vector<std::string>& args) {
  TestSwitches s;
#ifdef KAVRIN_TEST_BUILD
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--automation") s.automation = true;
    if (a == "--print-ready") s.print_ready = true;
    if (a == "--console") s.console = true;
  }
#endif
  return s;
}

std::string no_display_message() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string tried;
  if (x11 != nullptr && *x11 != '\0') tried += fmt::format("X11 ekranı {} açılamadı", x11);
  if (wayland != nullptr && *wayland != '\0')
    tried +=
        fmt::format("{}Wayland oturumu {} (XWayland gerekir)", tried.empty() ? "" : ", ", wayland);
  if (tried.empty()) tried = "DISPLAY ve WAYLAND_DISPLAY tanımlı değil";
  return fmt::format(
      "Ekran bulunamadı: program bir masaüstü oturumunda (ya da xvfb-run -a ile) çalışır ({})",
      tried);
}

// The folders the page's file access never covers: the home folder (itself and above) and
// the program's own data, configuration and cache folders.
FolderRules folder_rules(const std::filesystem::path& data_dir, const std::string& identifier) {
  FolderRules rules;
  rules.home = g_get_home_dir();
  rules.program_folders = {data_dir, std::filesystem::path(g_get_user_config_dir()) / identifier,
                           std::filesystem::path(g_get_user_cache_dir()) / identifier};
  return rules;
}

void log_refused_folder(const std::filesystem::path& folder, const std::string& why) {
  std::fprintf(stderr, "kavrin: %s klasörü sayfanın erişimine açılmadı: %s\n", folder.c_str(),
               why.c_str());
  std::fflush(stderr);
}

std::filesystem::path own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace

LinuxHost::LinuxHost(AppBuilder builder, AppContext context, CommandLine command_line,
                     TestSwitches switches)
    : builder_(std::move(builder)),
      context_(std::move(context)),
      argv_(std::move(command_line.args)),
      relaunch_args_(std::move(command_line.relaunch)),
      switches_(switches),
      app_data_dir_(default_app_data_dir()),
      executable_(own_executable()),
      asset_token_(new_bridge_token()),
      folder_scope_(folder_rules(app_data_dir_, context_.identifier), log_refused_folder) {}

void LinuxHost::make_bridge() {
  std::vector<PlatformService> services = builder_.services;
  services.push_back(app_service());
  services.push_back(window_service([this](std::string_view label) { return window(label); },
                                    [this] { return window_labels(); }));
  services.push_back(path_service());
  services.push_back(resources_service());
  for (auto& service : services) {
    if (service.attach) pending_attach_.push_back(service.attach);
    if (!service.page_script.empty()) page_scripts_.push_back(service.page_script);
  }
  token_ = new_bridge_token();
  bridge_ = std::make_unique<Bridge>(
      BridgeSettings{token_, kAppOrigin, context_.window.label},
      [this](Call inv, Reply reply) {
        return builder_.command_handler &&
               builder_.command_handler(*this, *runtime_, std::move(inv), std::move(reply));
      },
      std::move(services));
  bridge_->set_wake([this] { g_idle_add(&LinuxHost::flush, this); });
}

// What the page's calls need but its loading does not: the services (some start servers and
// workers when attached) and the task pool. Done once the page has been set loading, or by
// whatever needs it first.
void LinuxHost::finish_start() {
  make_page();  // a hand-over may come before the window's first frame
  if (runtime_ || !bridge_) return;
  for (auto& attach : pending_attach_) attach(*this);
  pending_attach_.clear();
  runtime_ = std::make_unique<TaskRuntime>();
}

gboolean LinuxHost::flush(gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  std::vector<json> batch = host->bridge_->take_outgoing();
  if (batch.empty() || host->view_ == nullptr) return G_SOURCE_REMOVE;
  // Answers and events are for our own page only, never for a document that replaced it.
  const char* uri = webkit_web_view_get_uri(host->view_);
  if (!host->bridge_->is_app_page(uri ? uri : "")) return G_SOURCE_REMOVE;
  std::string script = delivery_script(batch);
  webkit_web_view_evaluate_javascript(host->view_, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void LinuxHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  host->finish_start();
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (host->view_ == nullptr || !jsc_value_is_string(value)) return;
  GTextPtr text(jsc_value_to_string(value));
  const char* uri = webkit_web_view_get_uri(host->view_);
  Admission admission = host->bridge_->receive(text ? text.get() : "", uri ? uri : "");
  if (admission == Admission::Refused && host->switches_.print_ready) {
    std::fputs("kavrin: bridge message refused\n", stderr);
    std::fflush(stderr);
  }
  if (admission == Admission::Accepted && host->switches_.print_ready && !host->ready_reported_) {
    host->ready_reported_ = true;
    std::fputs("kavrin: page ready\n", stderr);
    std::fflush(stderr);
  }
}

Result<int> LinuxHost::run() {
  // The web process paints by the processor, its canvases and filters too. Each of the
  // engine's GPU painting threads keeps a GL context with caches of its own, some 60 MB with
  // the store open under a software renderer; tiles by the processor with canvases still on
  // the GPU (no GPU painting threads) crashed the web process under load, in the engine's
  // GPU resource cache. The web process inherits this before any of our threads reads the
  // environment; a value set from outside wins.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // Focus and window placement speak X11; under Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("kavrin");
  g_set_application_name("kavrin");

  // Nothing goes to the session bus on the way to the window: a bare web view does not
  // either, and the bus's round trips come before the first frame under load.
  if (!gtk_init_check(nullptr, nullptr)) return Result<int>::fail(no_display_message());
  if (!claim_single_instance()) return 0;  // handed over to the running copy
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (auto err = create_window(); !err.empty()) return Result<int>::fail(err);
  g_main_loop_run(loop_);
  if (!fatal_.empty()) return Result<int>::fail(fatal_);
  if (relaunch_requested_) start_again();
  return 0;
}

Result<int> run_app(AppBuilder builder, AppContext context, CommandLine command_line) {
  TestSwitches switches = read_switches(command_line.args);
  // The host outlives the event loop on purpose: workers started by commands are never
  // joined and may still post to it while the process ends.
  auto* host =
      new LinuxHost(std::move(builder), std::move(context), std::move(command_line), switches);
  return host->run();
}

}  // namespace kavrin::platform
