// The desktop host on Linux: GtkApplication for the single instance on the session bus, one
// GtkWindow with a WebKitWebView, the application's own URI scheme serving the embedded
// assets, a second scheme serving local files of the folder scope, pop-up windows for the
// page's window.open, downloads, and the script bridge over a script message handler. Every
// GTK and WebKit call runs on the main thread; workers reach it through the bridge's queue
// and g_idle_add.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/process.hpp"
#include "platform/bridge.hpp"
#include "platform/downloads.hpp"
#include "platform/host.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/handover.hpp"
#include "platform/linux/user_folders.hpp"
#include "platform/linux/x11_activation.hpp"
#include "platform/local_files.hpp"
#include "platform/local_server.hpp"
#include "platform/resources.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace {

constexpr const char* kAppScheme = "kavrin-app";
constexpr const char* kAppHost = "localhost";
constexpr const char* kAppOrigin = "kavrin-app://localhost";
constexpr const char* kAssetOrigin = "kavrin-asset://localhost";
// A web process that crashes this often in a row is not reloaded again.
constexpr int kMaxCrashesInRow = 3;
constexpr gint64 kCrashesApartUs = 60 * G_USEC_PER_SEC;
constexpr const char* kChannel = "window.webkit.messageHandlers.kavrin";

using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Handle<WebKitApplicationInfo, webkit_application_info_unref>;
using ScriptDialogPtr = Handle<WebKitScriptDialog, webkit_script_dialog_unref>;

// Test builds take a few switches for automation and checks; release builds ignore them.
struct TestSwitches {
  bool automation = false;   // WebDriver drives the window
  bool print_ready = false;  // one line on stderr when the page's first bridge call arrives
  bool console = false;      // the page's console messages on stdout
};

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

void open_in_system(const char* uri) {
  if (uri == nullptr || !opener_admits(uri)) return;
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

// A window of an open file: `remaining` bytes from `offset`, read with pread so the answer
// streams from disk however large the file is.
struct RangeStream {
  GInputStream parent;
  int fd;
  guint64 offset;
  guint64 remaining;
};
struct RangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                         GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->remaining == 0 || self->fd < 0) return 0;
  gsize want = count < self->remaining ? count : static_cast<gsize>(self->remaining);
  ssize_t n;
  do {
    n = ::pread(self->fd, buffer, want, static_cast<off_t>(self->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int err = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
    return -1;
  }
  if (n == 0) self->remaining = 0;  // the file shrank meanwhile
  self->offset += static_cast<guint64>(n);
  self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<RangeStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
}

void range_stream_init(RangeStream* self) {
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

GInputStream* new_range_stream(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd;
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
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

class LinuxHost : public HostHandle {
 public:
  LinuxHost(AppBuilder builder, AppContext context, CommandLine command_line, TestSwitches switches)
      : builder_(std::move(builder)),
        context_(std::move(context)),
        argv_(std::move(command_line.args)),
        relaunch_args_(std::move(command_line.relaunch)),
        switches_(switches),
        app_data_dir_(default_app_data_dir()),
        executable_(own_executable()),
        asset_token_(new_bridge_token()),
        folder_scope_(folder_rules(app_data_dir_, context_.identifier), log_refused_folder) {}

  Result<int> run();

  // AppHandle
  void emit(std::string_view event, const json& payload) override {
    if (bridge_) bridge_->emit(event, payload);
  }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  std::filesystem::path resource_dir() const override { return resource_folder(); }
  std::vector<std::string> command_line() const override { return argv_; }
  void allow_fs_path(const std::filesystem::path& dir, bool recursive) override {
    folder_scope_.allow(dir, recursive);  // a refusal is logged by the scope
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
  FolderScope* folder_scope() override { return &folder_scope_; }
  std::string page_origin() const override { return kAppOrigin; }
  bool relaunch() override;

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self);
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static GtkWidget* on_popup_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_popup_ready(WebKitWebView* popup, gpointer self);
  static void on_popup_title(WebKitWebView* popup, GParamSpec*, gpointer window);
  static void on_popup_destroyed(GtkWidget* window, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean reload_after_crash(gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static gboolean flush(gpointer self);

  Status create_window(GApplication* app);
  // Without a session bus: the private socket; false when this copy handed over and ends.
  bool single_instance_without_bus();
  static gboolean on_hand_over(gint fd, GIOCondition, gpointer self);
  void make_bridge();
  bool may_load_local_files(WebKitWebView* view) const;
  void start_again();

  AppBuilder builder_;
  AppContext context_;
  std::vector<std::string> argv_;
  std::vector<std::string> relaunch_args_;
  TestSwitches switches_;
  std::filesystem::path app_data_dir_;
  std::filesystem::path executable_;  // as started: an update may replace the file later
  std::string asset_token_;           // the asset scheme answers paths under it only

  std::unique_ptr<TaskRuntime> runtime_;
  std::string token_;
  std::unique_ptr<Bridge> bridge_;
  std::vector<std::string> page_scripts_;
  std::unique_ptr<GtkWindowControl> window_;
  GtkWindow* gtk_window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GApplication* app_ = nullptr;
  std::set<WebKitWebView*> popups_;
  std::string followed_link_;  // the plain link the user just followed in the main view
  bool started_ = false;
  bool ready_reported_ = false;
  bool relaunch_requested_ = false;
  std::string fatal_;
  std::filesystem::path handover_socket_;
  int handover_fd_ = -1;
  int crashes_in_row_ = 0;
  gint64 last_crash_us_ = 0;

  FolderScope folder_scope_;
  std::unique_ptr<LocalFileServer> file_server_;
};

void LinuxHost::make_bridge() {
  std::vector<PlatformService> services = builder_.services;
  services.push_back(app_service());
  services.push_back(window_service([this](std::string_view label) { return window(label); },
                                    [this] { return window_labels(); }));
  services.push_back(path_service());
  services.push_back(resources_service());
  for (auto& service : services) {
    if (service.attach) service.attach(*this);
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
  GUriPtr uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
  bool ours = uri && g_strcmp0(g_uri_get_host(uri.get()), kAppHost) == 0;
  std::string path = uri ? g_uri_get_path(uri.get()) : "";
  std::optional<AssetAnswer> answer;
  if (ours) answer = answer_request(host->context_.assets, path);
  if (!answer) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* bytes = new std::string(std::move(answer->bytes));
  GBytesPtr data(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(data.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  std::string type(answer->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Our own page, or a pop-up it opened and still shows its blank document.
bool LinuxHost::may_load_local_files(WebKitWebView* view) const {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view);
  std::string_view shown = uri ? uri : "";
  if (view == view_) return bridge_->is_app_page(shown);
  return popups_.count(view) > 0 && (shown.empty() || shown == "about:blank");
}

void LinuxHost::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  FileAnswer answer;
  answer.status = 403;
  GUriPtr uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
  // Only our page knows the run's secret that leads every path; a frame of another origin
  // inside it cannot name a file.
  const std::string prefix = "/" + host->asset_token_ + "/";
  std::string_view path = uri ? g_uri_get_path(uri.get()) : "";
  bool ours = uri && g_strcmp0(g_uri_get_host(uri.get()), kAppHost) == 0 &&
              path.size() > prefix.size() && same_secret(path.substr(0, prefix.size()), prefix) &&
              host->may_load_local_files(webkit_uri_scheme_request_get_web_view(request));
  if (ours) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    answer = answer_local_file(host->folder_scope_, method ? method : "GET",
                               path.substr(prefix.size() - 1), range ? range : "", kAppOrigin);
  } else {
    answer.headers.push_back({"Content-Length", "0"});
  }
  uri.reset();

  GObjectPtr<GInputStream> stream(answer.fd >= 0
                                      ? new_range_stream(answer.fd, answer.offset, answer.length)
                                      : g_memory_input_stream_new());
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), answer.fd >= 0 ? static_cast<gint64>(answer.length) : 0));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        std::string(reason_phrase(answer.status)).c_str());
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : answer.headers) {
    if (h.name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response.get(), h.value.c_str());
    soup_message_headers_append(out, h.name.c_str(), h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void LinuxHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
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

gboolean LinuxHost::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A main document of another origin replaces the interface only when the user followed a
    // plain link to it; one a script or a redirect brings is shown by the system browser.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (view != host->view_ ||
        !webkit_response_policy_decision_is_main_frame_main_resource(response))
      return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    std::string target = uri ? uri : "";
    bool followed = !host->followed_link_.empty() && target == host->followed_link_;
    host->followed_link_.clear();
    if (!target.empty() && !host->bridge_->is_app_page(target) && !followed) {
      webkit_policy_decision_ignore(decision);
      open_in_system(uri);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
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
  // The view shows our pages and web pages (which get no bridge); local files and other
  // schemes are not opened in it.
  bool shown = host->bridge_->is_app_page(target) || target.starts_with("http:") ||
               target.starts_with("https:") || target.starts_with("about:") ||
               target.starts_with("blob:") || target.starts_with("data:");
  if (!shown) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (view == host->view_ && webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    host->followed_link_ = std::string(target);
  return FALSE;
}

// The page's window.open: a real second window, related to the opener so it can script the
// new document. It gets no bridge: the bridge script goes to our origin's pages only, and
// the pop-up shows a blank document the opener fills.
GtkWidget* LinuxHost::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (view != host->view_ || host->view_ == nullptr) return nullptr;
  const char* shown = webkit_web_view_get_uri(view);
  if (!host->bridge_->is_app_page(shown ? shown : "")) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // A link that asks for a new window: a real left click (also one the page's script never
  // saw, its propagation stopped) on a link the opener takes goes to the system's handler;
  // any other opens nothing. A script's window.open gets its window.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      !target.empty() && target != "about:blank") {
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool plain_click = webkit_navigation_action_is_user_gesture(action) &&
                             webkit_navigation_action_get_mouse_button(action) == 1 &&
                             (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) == 0;
    if (plain_click) open_in_system(uri);
    return nullptr;
  }

  auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
  host->popups_.insert(popup);
  g_signal_connect(popup, "decide-policy", G_CALLBACK(&LinuxHost::on_decide_policy), host);
  g_signal_connect(popup, "create", G_CALLBACK(&LinuxHost::on_popup_create), host);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(&LinuxHost::on_popup_ready), host);
  g_signal_connect(popup, "script-dialog", G_CALLBACK(&LinuxHost::on_script_dialog), host);
  return GTK_WIDGET(popup);
}

GtkWidget* LinuxHost::on_popup_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no pop-ups of pop-ups
}

void LinuxHost::on_popup_title(WebKitWebView* popup, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(popup);
  if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
}

void LinuxHost::on_popup_ready(WebKitWebView* popup, gpointer self) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
  gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  gtk_window_set_icon_name(GTK_WINDOW(window), "kavrin");
  gtk_window_set_title(GTK_WINDOW(window), "kavrin");
  on_popup_title(popup, nullptr, window);
  g_signal_connect(popup, "notify::title", G_CALLBACK(&LinuxHost::on_popup_title), window);
  // window.close() from either page closes the window; closing the window ends the view,
  // and the opener sees `closed`.
  g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_object_set_data(G_OBJECT(window), "kavrin-popup", popup);
  g_signal_connect(window, "destroy", G_CALLBACK(&LinuxHost::on_popup_destroyed), self);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
  gtk_widget_show_all(window);
}

void LinuxHost::on_popup_destroyed(GtkWidget* window, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  host->popups_.erase(
      static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "kavrin-popup")));
}

// A download the page started is saved under its base name in the user's download folder,
// never over a file that is there.
gboolean decide_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto dir = linux_host::user_folder("download").value_or(g_get_home_dir());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto target = unique_download_path(dir, download_file_name(suggested ? suggested : ""));
  GTextPtr uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void LinuxHost::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination),
                   nullptr);
}

void LinuxHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (event != WEBKIT_LOAD_COMMITTED || view != host->view_) return;
  host->bridge_->page_loaded();
  host->ready_reported_ = false;  // --print-ready tells of every page load
  // A new page starts with the window in its usual place among the others.
  if (host->gtk_window_ != nullptr) gtk_window_set_keep_above(host->gtk_window_, FALSE);
}

gboolean LinuxHost::reload_after_crash(gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (host->view_ != nullptr) webkit_web_view_reload(host->view_);
  return G_SOURCE_REMOVE;
}

void LinuxHost::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (view != host->view_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The page's process died (crash or memory): show the interface again, later each time,
  // and not at all once it keeps dying.
  const gint64 now = g_get_monotonic_time();
  host->crashes_in_row_ =
      now - host->last_crash_us_ > kCrashesApartUs ? 1 : host->crashes_in_row_ + 1;
  host->last_crash_us_ = now;
  std::fprintf(stderr, "kavrin: the web process ended (%s), crash %d in a row\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash",
               host->crashes_in_row_);
  if (host->crashes_in_row_ > kMaxCrashesInRow) {
    webkit_web_view_load_html(
        view,
        "<!doctype html><html lang=\"tr\"><meta charset=\"utf-8\"><title>kavrin</title>"
        "<body style=\"background:#1d1d1f;color:#f5f5f5;font-family:sans-serif;padding:2em\">"
        "<h1>Arayüz açılamıyor</h1><p>Sayfayı gösteren süreç üst üste çöktü, yeniden "
        "denenmeyecek. Programı kapatıp yeniden başlatın.</p>"
        "<p style=\"color:#9a99b0\">(WebKit web süreci sonlandı)</p></body></html>",
        "about:blank");
    return;
  }
  g_timeout_add(500u << (host->crashes_in_row_ - 1), &LinuxHost::reload_after_crash, host);
}

// alert, confirm, prompt and the leave-page question in the program's own words: titled
// with its name, Turkish buttons, whatever the system's language.
struct ScriptDialogCall {
  ScriptDialogPtr dialog;
  GtkWidget* entry;
};

gboolean LinuxHost::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : host->gtk_window_;
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                            ? "Bu sayfadan ayrılmak istiyor musunuz? Yaptığınız değişiklikler "
                              "kaydedilmemiş olabilir."
                            : webkit_script_dialog_get_message(dialog);
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), "kavrin");
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Hayır", GTK_RESPONSE_NO, "_Evet", GTK_RESPONSE_YES,
                           nullptr);
  else if (question)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_İptal", GTK_RESPONSE_CANCEL, "_Tamam",
                           GTK_RESPONSE_OK, nullptr);
  else
    gtk_dialog_add_button(GTK_DIALOG(box), "_Tamam", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    const char* value = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(entry), value ? value : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry, FALSE, FALSE, 6);
  }
  // Answered when the user closes it; the page waits meanwhile.
  auto* call = new ScriptDialogCall{ScriptDialogPtr(webkit_script_dialog_ref(dialog)), entry};
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                     std::unique_ptr<ScriptDialogCall> call(static_cast<ScriptDialogCall*>(data));
                     const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     WebKitScriptDialog* dialog = call->dialog.get();
                     switch (webkit_script_dialog_get_dialog_type(dialog)) {
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                       case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                         webkit_script_dialog_confirm_set_confirmed(dialog, yes);
                         break;
                       case WEBKIT_SCRIPT_DIALOG_PROMPT:
                         // Without a text the prompt answers null, as cancelling does.
                         if (yes && call->entry != nullptr)
                           webkit_script_dialog_prompt_set_text(
                               dialog, gtk_entry_get_text(GTK_ENTRY(call->entry)));
                         break;
                       default:
                         break;
                     }
                     webkit_script_dialog_close(dialog);
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }),
                   call);
  gtk_widget_show_all(box);
  return TRUE;
}

void LinuxHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) {
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "kavrin");
  webkit_application_info_set_version(info.get(), 0, 1, 0);
  webkit_automation_session_set_application_info(session, info.get());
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
  // under the application's own folder; without one (no usable home) they last this run.
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  if (app_data_dir_.empty()) {
    data_manager.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    auto web_data = app_data_dir_ / "webview";
    for (const auto& dir : {web_data / "data", web_data / "cache"})
      if (auto err = create_private_dir(dir); !err.empty()) return err;
    data_manager.reset(webkit_website_data_manager_new(
        "base-data-directory", (web_data / "data").c_str(), "base-cache-directory",
        (web_data / "cache").c_str(), nullptr));
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(data_manager.get());
    webkit_cookie_manager_set_persistent_storage(cookies,
                                                 (web_data / "data" / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  GObjectPtr<WebKitWebContext> context_ref(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  data_manager.reset();
  WebKitWebContext* web_context = context_ref.get();

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, &LinuxHost::on_app_request, this,
                                         nullptr);
  std::string asset_scheme(kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context, asset_scheme.c_str(),
                                         &LinuxHost::on_asset_request, this, nullptr);
  g_signal_connect(web_context, "download-started", G_CALLBACK(&LinuxHost::on_download_started),
                   this);
  if (switches_.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started",
                     G_CALLBACK(&LinuxHost::on_automation_started), this);
  }

  // The bridge script (and the services' page scripts after it) go into our own origin's
  // top frame only.
  GObjectPtr<WebKitUserContentManager> content_ref(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_ref.get();
  std::string handler_signal = fmt::format("script-message-received::{}", kMessageHandlerName);
  g_signal_connect(content, handler_signal.c_str(), G_CALLBACK(&LinuxHost::on_script_message),
                   this);
  // The channel exists in the bridge's own script world only, where nothing of the page and
  // no frame inside it runs: a message can only come from our script in the top frame.
  std::string handler_name(kMessageHandlerName);
  const std::string world(kBridgeWorld);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          content, handler_name.c_str(), world.c_str()))
    return "the bridge's message handler could not be registered";
  std::string allow = fmt::format("{}/*", kAppOrigin);
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // Local files reach the page through the loopback server, which media elements can load
  // from; the asset scheme stays for everything else and for when the server cannot start.
  file_server_ = std::make_unique<LocalFileServer>(folder_scope_, kAppOrigin);
  const std::string scheme_base = fmt::format("{}/{}/", kAssetOrigin, asset_token_);
  const std::string asset_base = file_server_->base().empty() ? scheme_base : file_server_->base();
  {
    std::string source = bridge_channel_script(token_, kChannel);
    UserScriptPtr script(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  std::vector<std::string> sources{bridge_script(desc.label, asset_base, scheme_base)};
  sources.insert(sources.end(), page_scripts_.begin(), page_scripts_.end());
  for (const auto& source : sources) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }

  GObjectPtr<WebKitSettings> settings_ref(webkit_settings_new());
  WebKitSettings* settings = settings_ref.get();
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The workshop pops panels out from an effect, after the click that asked for it; the
  // create handler admits pop-ups of our own page only.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
#ifdef KAVRIN_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, switches_.console);
#endif

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", switches_.automation, nullptr));
  if (view_ == nullptr) return "the web view could not be created";

  GdkRGBA background{((desc.background_rgb >> 16) & 0xff) / 255.0,
                     ((desc.background_rgb >> 8) & 0xff) / 255.0,
                     (desc.background_rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxHost::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&LinuxHost::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&LinuxHost::on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&LinuxHost::on_script_dialog), this);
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
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", desc.background_rgb);
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* host = static_cast<LinuxHost*>(self);
                     host->window_.reset();
                     host->gtk_window_ = nullptr;
                     host->view_ = nullptr;
                     // Pop-ups go with the window that opened them.
                     std::vector<GtkWidget*> windows;
                     for (WebKitWebView* popup : host->popups_)
                       if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(popup));
                           GTK_IS_WINDOW(top))
                         windows.push_back(top);
                     for (GtkWidget* w : windows) gtk_widget_destroy(w);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  window_ = std::make_unique<GtkWindowControl>(gtk_window_, desc.label);
  gtk_widget_show_all(window);

  std::string page = fmt::format("{}/{}", kAppOrigin, desc.page);
  webkit_web_view_load_uri(view_, page.c_str());
  return "";
}

bool LinuxHost::relaunch() {
  if (app_ == nullptr || executable_.empty()) return false;
  relaunch_requested_ = true;
  // After the current call's answer has gone out: close the windows and end the loop; run()
  // then gives up the registration and starts the new copy.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* host = static_cast<LinuxHost*>(self);
        if (host->gtk_window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(host->gtk_window_));
        g_application_quit(host->app_);
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

// The program again, from the path it was started from (an update replaced the file there),
// with our arguments but the links (this copy's page had them), in a session of its own; it
// keeps our output streams.
void LinuxHost::start_again() {
  ProcessSpec spec;
  spec.program = executable_;
  if (relaunch_args_.size() > 1) spec.args.assign(relaunch_args_.begin() + 1, relaunch_args_.end());
  spec.keep_output = true;
  if (auto err = spawn_detached(spec); !err.empty())
    std::fprintf(stderr, "kavrin: the program could not be started again: %s\n", err.c_str());
}

int LinuxHost::on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  if (!host->started_) {
    // Our own launch: open the window. Our command line is the one run() was given.
    host->started_ = true;
    if (auto err = host->create_window(app); !err.empty()) {
      host->fatal_ = err;
      g_application_quit(app);
      return 101;
    }
    return 0;
  }
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(cl, &argc));
  std::vector<std::string> args(argv.get(), argv.get() + argc);
  const gchar* cwd = g_application_command_line_get_cwd(cl);
  if (host->builder_.on_second_instance)
    host->builder_.on_second_instance(*host, args, cwd ? cwd : "");
  return 0;
}

// Gives the bus name up now, so a copy started next becomes the first instance instead of
// handing over to this one.
void release_registration(GApplication* app, const char* identifier) {
  // An application that has shut down has given its name up already.
  if (!g_application_get_is_registered(app)) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) return;
  GVariantPtr answer(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", identifier), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

bool LinuxHost::single_instance_without_bus() {
  std::fputs(
      "kavrin: uyarı: oturum veri yolu (D-Bus session bus) yok, oturum üzerinden tek kopya devri "
      "kapalı\n",
      stderr);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  auto socket = linux_host::handover_socket_path(runtime ? runtime : "", context_.identifier);
  Result<linux_host::HandOverRole> role = Result<linux_host::HandOverRole>::fail("");
  if (socket) {
    GTextPtr cwd(g_get_current_dir());
    role = linux_host::claim_or_hand_over(*socket, {argv_, cwd ? cwd.get() : ""});
  }
  if (!socket || !role) {
    std::fprintf(stderr,
                 "kavrin: uyarı: tek kopya devri yapılamıyor (%s); ikinci bir kopya kendi "
                 "penceresini açar\n",
                 socket ? role.error().c_str() : socket.error().c_str());
    std::fflush(stderr);
    return true;
  }
  if (!role->first) {
    std::fputs("kavrin: bağlantı çalışan kopyaya özel soket üzerinden devredildi\n", stderr);
    return false;
  }
  std::fprintf(stderr, "kavrin: tek kopya devri özel soket üzerinden: %s\n", socket->c_str());
  std::fflush(stderr);
  handover_socket_ = *socket;
  handover_fd_ = role->listen_fd;
  g_unix_fd_add(handover_fd_, G_IO_IN, &LinuxHost::on_hand_over, this);
  return true;
}

gboolean LinuxHost::on_hand_over(gint fd, GIOCondition, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  auto given = linux_host::accept_hand_over(fd);
  if (given && host->builder_.on_second_instance)
    host->builder_.on_second_instance(*host, given->args, given->cwd);
  return G_SOURCE_CONTINUE;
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

Result<int> LinuxHost::run() {
  // Focus and window placement speak X11; under Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("kavrin");
  g_set_application_name("kavrin");

  GtkApplication* app =
      gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  if (app == nullptr) return Result<int>::fail("the application could not be created");
  app_ = G_APPLICATION(app);
  g_signal_connect(app, "command-line", G_CALLBACK(&LinuxHost::on_command_line), this);

  // The session bus connection the registration needs is set up on GDBus's own thread while
  // the display opens; registering then finds it shared and ready.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  // Registering runs the toolkit's start-up, which ends the process in its own words when
  // there is no display: look for one first.
  if (!gtk_init_check(nullptr, nullptr)) return Result<int>::fail(no_display_message());

  GErrorPtr error;
  if (!g_application_register(G_APPLICATION(app), nullptr, ErrorOut(error))) {
    std::string why = error ? error->message : "unknown error";
    return Result<int>::fail(fmt::format("the single-instance service failed: {}", why));
  }
  if (g_application_get_dbus_connection(G_APPLICATION(app)) == nullptr &&
      !single_instance_without_bus())
    return 0;
  // Our copies of the arguments: the links are gone from the process's own by now, and a
  // second launch hands them over to the first copy through the application.
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(app), static_cast<int>(argv_.size()), args.data());
  if (!fatal_.empty()) return Result<int>::fail(fatal_);
  if (relaunch_requested_) {
    release_registration(app_, context_.identifier.c_str());
    if (handover_fd_ >= 0) {
      ::close(handover_fd_);
      ::unlink(handover_socket_.c_str());
    }
    start_again();
    return 0;
  }
  return status;
}

}  // namespace

Result<int> run_app(AppBuilder builder, AppContext context, CommandLine command_line) {
  TestSwitches switches = read_switches(command_line.args);
  // The host outlives the event loop on purpose: workers started by commands are never
  // joined and may still post to it while the process ends.
  auto* host =
      new LinuxHost(std::move(builder), std::move(context), std::move(command_line), switches);
  return host->run();
}

}  // namespace kavrin::platform
