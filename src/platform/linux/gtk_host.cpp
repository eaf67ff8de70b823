// The desktop host on Linux: GtkApplication for the single instance on the session bus, one
// GtkWindow with a WebKitWebView, the application's own URI scheme serving the embedded
// assets, and the script bridge over a script message handler. Every GTK and WebKit call
// runs on the main thread; workers reach it through the bridge's queue and g_idle_add.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/process.hpp"
#include "platform/bridge.hpp"
#include "platform/host.hpp"
#include "platform/linux/x11_activation.hpp"

namespace kavrin::platform {

namespace {

constexpr const char* kAppScheme = "kavrin-app";
constexpr const char* kAppHost = "localhost";
constexpr const char* kAppOrigin = "kavrin-app://localhost";
constexpr const char* kAssetBase = "kavrin-asset://localhost/";
constexpr const char* kChannel = "window.webkit.messageHandlers.kavrin";

// Test builds take a few switches for automation and checks; release builds ignore them.
struct TestSwitches {
  bool automation = false;   // WebDriver drives the window
  bool print_ready = false;  // one line on stderr when the page's first bridge call arrives
  bool console = false;      // the page's console messages on stdout
};

TestSwitches read_switches(int argc, char** argv) {
  TestSwitches s;
#ifdef KAVRIN_TEST_BUILD
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--automation") s.automation = true;
    if (a == "--print-ready") s.print_ready = true;
    if (a == "--console") s.console = true;
  }
#endif
  return s;
}

bool is_external_scheme(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

void open_in_system(const char* uri) {
  if (!is_external_scheme(uri)) return;
  g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

class GtkWindowControl : public WindowControl {
 public:
  GtkWindowControl(GtkWindow* window, std::string label) : window_(window), label_(label) {}
  std::string label() const override { return label_; }
  void set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(window_);
    else
      gtk_window_unfullscreen(window_);
  }
  void set_always_on_top(bool on) override { gtk_window_set_keep_above(window_, on); }
  void set_focus() override { linux_host::activate_window(window_, false); }
  void force_focus() override { linux_host::activate_window(window_, true); }

 private:
  GtkWindow* window_;
  std::string label_;
};

class LinuxHost : public HostHandle {
 public:
  LinuxHost(AppBuilder builder, AppContext context, std::vector<std::string> argv,
            TestSwitches switches)
      : builder_(std::move(builder)),
        context_(std::move(context)),
        argv_(std::move(argv)),
        switches_(switches),
        app_data_dir_(default_app_data_dir()) {}

  Result<int> run(int argc, char** argv);

  // AppHandle
  void emit(std::string_view event, const json& payload) override {
    if (bridge_) bridge_->emit(event, payload);
  }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  std::filesystem::path resource_dir() const override { return resource_folder(); }
  std::vector<std::string> command_line() const override { return argv_; }
  void allow_fs_path(const std::filesystem::path& dir, bool recursive) override {
    std::lock_guard lock(fs_mu_);
    fs_scope_.push_back({dir, recursive});
  }
  void force_focus() override {
    if (g_main_context_is_owner(g_main_context_default())) {
      if (window_) window_->force_focus();
      return;
    }
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* host = static_cast<LinuxHost*>(self);
          if (host->window_) host->window_->force_focus();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // HostHandle
  WindowControl* window(std::string_view label) override {
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }
  std::vector<std::string> window_labels() const override {
    if (!window_) return {};
    return {window_->label()};
  }

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self);
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static gboolean flush(gpointer self);

  Status create_window(GApplication* app);
  void make_bridge();

  AppBuilder builder_;
  AppContext context_;
  std::vector<std::string> argv_;
  TestSwitches switches_;
  std::filesystem::path app_data_dir_;

  std::unique_ptr<TaskRuntime> runtime_;
  std::string token_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<GtkWindowControl> window_;
  GtkWindow* gtk_window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool started_ = false;
  bool ready_reported_ = false;
  std::string fatal_;

  std::mutex fs_mu_;
  std::vector<std::pair<std::filesystem::path, bool>> fs_scope_;
};

void LinuxHost::make_bridge() {
  std::vector<PlatformService> services = builder_.services;
  services.push_back(app_service());
  services.push_back(window_service([this](std::string_view label) { return window(label); },
                                    [this] { return window_labels(); }));
  token_ = new_bridge_token();
  bridge_ = std::make_unique<Bridge>(
      BridgeSettings{token_, kAppOrigin, context_.window.label},
      [this](Invocation inv, Reply reply) {
        return builder_.command_handler &&
               builder_.command_handler(*this, *runtime_, std::move(inv), std::move(reply));
      },
      std::move(services));
  bridge_->set_wake([this] { g_idle_add(&LinuxHost::flush, this); });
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

void LinuxHost::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  bool ours = uri != nullptr && g_strcmp0(g_uri_get_host(uri), kAppHost) == 0;
  std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  std::optional<AssetAnswer> answer;
  if (ours) answer = answer_request(host->context_.assets, path);
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(answer->bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type(answer->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void LinuxHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (host->view_ == nullptr || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(host->view_);
  Admission admission = host->bridge_->receive(text ? text : "", uri ? uri : "");
  g_free(text);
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

gboolean LinuxHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A main document of another origin would replace the interface: the system browser
    // shows it instead. (A navigation action does not say which frame it loads; a response
    // does.)
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri != nullptr && !host->bridge_->is_app_page(uri)) {
      webkit_policy_decision_ignore(decision);
      open_in_system(uri);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    // Links the web view cannot show go to their system handler, and only when the user
    // followed them.
    if (target.starts_with("mailto:") || target.starts_with("tel:")) {
      webkit_policy_decision_ignore(decision);
      if (webkit_navigation_action_is_user_gesture(action)) open_in_system(uri);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

void LinuxHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) host->bridge_->page_loaded();
}

void LinuxHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                          gpointer) {
  // The page's process died (crash or memory); show the interface again.
  webkit_web_view_reload(view);
}

void LinuxHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kavrin");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<LinuxHost*>(self)->view_;
                   }),
                   self);
}

Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fmt::format("cannot create {}: {}", dir.string(), ec.message());
  ::chmod(dir.c_str(), 0700);
  return "";
}

Status LinuxHost::create_window(GApplication* app) {
  const WindowDescription& desc = context_.window;
  runtime_ = std::make_unique<TaskRuntime>();
  make_bridge();

  // A persistent data manager keeps the page's local storage and cookies between runs,
  // under the application's own folder.
  auto web_data = app_data_dir_ / "webview";
  for (const auto& dir : {web_data / "data", web_data / "cache"})
    if (auto err = create_private_dir(dir); !err.empty()) return err;
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (web_data / "data").c_str(), "base-cache-directory",
      (web_data / "cache").c_str(), nullptr);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data_manager);
  webkit_cookie_manager_set_persistent_storage(cookies,
                                               (web_data / "data" / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, &LinuxHost::on_app_request, this,
                                         nullptr);
  if (switches_.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started",
                     G_CALLBACK(&LinuxHost::on_automation_started), this);
  }

  // The bridge script goes into our own origin's top frame only.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string handler_signal = fmt::format("script-message-received::{}", kMessageHandlerName);
  g_signal_connect(content, handler_signal.c_str(), G_CALLBACK(&LinuxHost::on_script_message),
                   this);
  std::string handler_name(kMessageHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler(content, handler_name.c_str()))
    return "the bridge's message handler could not be registered";
  std::string allow = fmt::format("{}/*", kAppOrigin);
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string source = bridge_script(token_, desc.label, kAssetBase, kChannel);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifdef KAVRIN_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, switches_.console);
#endif

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", switches_.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  if (view_ == nullptr) return "the web view could not be created";

  GdkRGBA background{((desc.background_rgb >> 16) & 0xff) / 255.0,
                     ((desc.background_rgb >> 8) & 0xff) / 255.0,
                     (desc.background_rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxHost::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&LinuxHost::on_load_changed), this);
  if (switches_.print_ready)
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                    gpointer) -> gboolean {
                       std::fprintf(stderr, "kavrin: page load failed: %s\n", error->message);
                       return FALSE;
                     }),
                     nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&LinuxHost::on_web_process_terminated), this);

  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  gtk_window_ = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window_, desc.title.c_str());
  gtk_window_set_default_size(gtk_window_, desc.width, desc.height);
  gtk_window_set_resizable(gtk_window_, desc.resizable);
  gtk_window_set_icon_name(gtk_window_, "kavrin");
  // The window paints the page's background colour too, so nothing light flashes before
  // the web view's first frame.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", desc.background_rgb);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* host = static_cast<LinuxHost*>(self);
                     host->window_.reset();
                     host->gtk_window_ = nullptr;
                     host->view_ = nullptr;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  window_ = std::make_unique<GtkWindowControl>(gtk_window_, desc.label);
  gtk_widget_show_all(window);

  std::string page = fmt::format("{}/{}", kAppOrigin, desc.page);
  webkit_web_view_load_uri(view_, page.c_str());
  return "";
}

int LinuxHost::on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (!host->started_) {
    // Our own launch: open the window. Our command line is the process's own argv.
    host->started_ = true;
    if (auto err = host->create_window(app); !err.empty()) {
      host->fatal_ = err;
      g_application_quit(app);
      return 101;
    }
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cl);
  if (host->builder_.on_second_instance)
    host->builder_.on_second_instance(*host, args, cwd ? cwd : "");
  return 0;
}

Result<int> LinuxHost::run(int argc, char** argv) {
  // Focus and window placement speak X11; under Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("kavrin");
  g_set_application_name("kavrin");

  GtkApplication* app =
      gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  if (app == nullptr) return Result<int>::fail("the application could not be created");
  g_signal_connect(app, "command-line", G_CALLBACK(&LinuxHost::on_command_line), this);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Result<int>::fail(fmt::format("the single-instance service failed: {}", why));
  }
  if (!g_application_get_is_remote(G_APPLICATION(app))) {
    // Only the copy that opens the window needs a display.
    if (!gtk_init_check(nullptr, nullptr)) return Result<int>::fail("cannot open the display");
  }
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  if (!fatal_.empty()) return Result<int>::fail(fatal_);
  return status;
}

}  // namespace

Result<int> run_app(AppBuilder builder, AppContext context, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The host outlives the event loop on purpose: workers started by commands are never
  // joined and may still post to it while the process ends.
  auto* host = new LinuxHost(std::move(builder), std::move(context), std::move(args),
                             read_switches(argc, argv));
  return host->run(argc, argv);
}

}  // namespace kavrin::platform
