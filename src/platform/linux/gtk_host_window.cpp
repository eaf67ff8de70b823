// The host's main window and its web view: the web context with its data folders and schemes,
// the bridge's scripts, the view's settings and signals, and the web process's crashes.
#include <sys/stat.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/files.hpp"
#include "platform/linux/gtk_host.hpp"

namespace kavrin::platform {

namespace {

constexpr const char* kAssetOrigin = "kavrin-asset://localhost";
// A web process that crashes this often in a row is not reloaded again.
constexpr int kMaxCrashesInRow = 3;
constexpr gint64 kCrashesApartUs = 60 * G_USEC_PER_SEC;
constexpr const char* kChannel = "window.webkit.messageHandlers.kavrin";

using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Handle<WebKitApplicationInfo, webkit_application_info_unref>;

Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return file_failure_text(ec, dir);
  ::chmod(dir.c_str(), 0700);
  return "";
}

}  // namespace

// A window that has not drawn itself by then (minimised, or a display server that does not map
// it) gets its page anyway.
constexpr guint kFirstDrawWaitMs = 250;

// The window comes first, painted in the page's background colour: starting the web engine is
// the longest step of all, and the window need not wait for it. The page follows once the
// window has drawn its first frame.
Status LinuxHost::create_window() {
  make_main_window();
  page_wait_ = g_timeout_add(kFirstDrawWaitMs, &LinuxHost::make_page_now, this);
  return "";
}

gboolean LinuxHost::make_page_now(gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  host->page_wait_ = 0;
  host->make_page();
  return G_SOURCE_REMOVE;
}

void LinuxHost::make_page() {
  if (page_made_ || gtk_window_ == nullptr) return;  // made already, or closed before it came
  page_made_ = true;
  if (page_wait_ != 0) g_source_remove(page_wait_);
  page_wait_ = 0;
  if (first_draw_ != 0) g_signal_handler_disconnect(gtk_window_, first_draw_);
  first_draw_ = 0;
  auto fail = [this](const std::string& why) {
    // A start-up failure leaves no window open; run() reports it once the loop has ended.
    fatal_ = why;
    gtk_widget_destroy(GTK_WIDGET(gtk_window_));
  };
  make_bridge();
  auto web_context = make_web_context();
  if (!web_context) return fail(web_context.error());
  auto content = make_content_manager();
  if (!content) return fail(content.error());
  GObjectPtr<WebKitSettings> settings = make_settings();
  if (auto err = make_view(web_context->get(), content->get(), settings.get()); !err.empty())
    return fail(err);
  gtk_container_add(GTK_CONTAINER(gtk_window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // The window was shown with nothing to focus; keys go to the page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // Giving the cookies their file starts the network process and waits for it. No request
  // has been made before this point.
  keep_cookies(web_context->get());
  std::string page = fmt::format("{}/{}", kAppOrigin, context_.window.page);
  webkit_web_view_load_uri(view_, page.c_str());
  // What the page's calls need but its loading does not, once this has gone out; the icon
  // too (finding it reads the icon themes).
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* host = static_cast<LinuxHost*>(self);
        host->finish_start();
        if (host->gtk_window_ != nullptr) gtk_window_set_icon_name(host->gtk_window_, "kavrin");
        return G_SOURCE_REMOVE;
      },
      this);
}

Result<GObjectPtr<WebKitWebContext>> LinuxHost::make_web_context() {
  using R = Result<GObjectPtr<WebKitWebContext>>;
  // A persistent data manager keeps the page's local storage and cookies between runs,
  // under the application's own folder; without one (no usable home) they last this run.
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  if (app_data_dir_.empty()) {
    data_manager.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    auto web_data = app_data_dir_ / "webview";
    for (const auto& dir : {web_data / "data", web_data / "cache"})
      if (auto err = create_private_dir(dir); !err.empty()) return R::fail(err);
    data_manager.reset(webkit_website_data_manager_new(
        "base-data-directory", (web_data / "data").c_str(), "base-cache-directory",
        (web_data / "cache").c_str(), nullptr));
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
  return context_ref;
}

void LinuxHost::keep_cookies(WebKitWebContext* web_context) {
  if (app_data_dir_.empty()) return;  // an ephemeral store: cookies last this run
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(web_context));
  const auto file = app_data_dir_ / "webview" / "data" / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// The bridge script (and the services' page scripts after it) go into our own origin's
// top frame only.
Result<GObjectPtr<WebKitUserContentManager>> LinuxHost::make_content_manager() {
  using R = Result<GObjectPtr<WebKitUserContentManager>>;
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
    return R::fail("the bridge's message handler could not be registered");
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
  std::vector<std::string> sources{bridge_script(context_.window.label, asset_base, scheme_base)};
  sources.insert(sources.end(), page_scripts_.begin(), page_scripts_.end());
  for (const auto& source : sources) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  return content_ref;
}

GObjectPtr<WebKitSettings> LinuxHost::make_settings() const {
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
  return settings_ref;
}

Status LinuxHost::make_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                            WebKitSettings* settings) {
  const WindowDescription& desc = context_.window;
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
  return "";
}

void LinuxHost::make_main_window() {
  const WindowDescription& desc = context_.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_ = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window_, desc.title.c_str());
  gtk_window_set_default_size(gtk_window_, desc.width, desc.height);
  gtk_window_set_resizable(gtk_window_, desc.resizable);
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
                     // The one window is the program: closing it ends the run.
                     if (host->loop_ != nullptr) g_main_loop_quit(host->loop_);
                   }),
                   this);
  window_ = std::make_unique<GtkWindowControl>(gtk_window_, desc.label);
  gtk_widget_show_all(window);
  // The map request goes out now, not when the loop next runs.
  gdk_display_flush(gtk_widget_get_display(window));
  // The page once this first frame has gone out, not inside its drawing.
  first_draw_ = g_signal_connect_after(
      window, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer self) -> gboolean {
        auto* host = static_cast<LinuxHost*>(self);
        g_signal_handler_disconnect(w, host->first_draw_);
        host->first_draw_ = 0;
        if (host->page_wait_ != 0) g_source_remove(host->page_wait_);
        host->page_wait_ = g_idle_add(&LinuxHost::make_page_now, self);
        return FALSE;
      }),
      this);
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

}  // namespace kavrin::platform
