// The Linux host's class, shared by the files that make up the host: its life and bridge
// (gtk_host.cpp), the window and view (gtk_host_window.cpp), navigation and pop-ups
// (gtk_host_navigation.cpp), script dialogs (gtk_host_script_dialogs.cpp), the URI schemes
// (gtk_host_schemes.cpp) and the single instance and relaunch (gtk_host_relaunch.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"
#include "core/tasks.hpp"
#include "platform/bridge.hpp"
#include "platform/folder_scope.hpp"
#include "platform/host.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/x11_activation.hpp"
#include "platform/local_files.hpp"
#include "platform/local_server.hpp"

namespace kavrin::platform {

inline constexpr const char* kAppScheme = "kavrin-app";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "kavrin-app://localhost";

// Test builds take a few switches for automation and checks; release builds ignore them.
struct TestSwitches {
  bool automation = false;   // WebDriver drives the window
  bool print_ready = false;  // one line on stderr when the page's first bridge call arrives
  bool console = false;      // the page's console messages on stdout
};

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
  LinuxHost(AppBuilder builder, AppContext context, CommandLine command_line,
            TestSwitches switches);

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

  // The window first, in the page's background colour; the page's side (bridge, web engine,
  // view and page) once the window has drawn its first frame.
  Status create_window();
  static gboolean make_page_now(gpointer self);
  void make_page();
  Result<GObjectPtr<WebKitWebContext>> make_web_context();
  // The web view's cookies in their file under the data folder, before the page's first load.
  void keep_cookies(WebKitWebContext* web_context);
  Result<GObjectPtr<WebKitUserContentManager>> make_content_manager();
  GObjectPtr<WebKitSettings> make_settings() const;
  Status make_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                   WebKitSettings* settings);
  void make_main_window();
  // The private socket of the single instance; false when this copy handed over and ends.
  bool claim_single_instance();
  static gboolean on_hand_over(gint fd, GIOCondition, gpointer self);
  void make_bridge();
  void finish_start();
  bool may_load_local_files(WebKitWebView* view) const;
  // After the loop ended for a relaunch: gives this copy's claims up and starts the new one.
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
  std::vector<std::function<void(HostHandle&)>> pending_attach_;
  gulong first_draw_ = 0;
  guint page_wait_ = 0;
  bool page_made_ = false;
  std::string fatal_;  // why the page could not be made; the run ends with it
  std::unique_ptr<GtkWindowControl> window_;
  GtkWindow* gtk_window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::set<WebKitWebView*> popups_;
  std::string followed_link_;  // the plain link the user just followed in the main view
  bool ready_reported_ = false;
  bool relaunch_requested_ = false;
  std::filesystem::path handover_socket_;
  int handover_fd_ = -1;
  int crashes_in_row_ = 0;
  gint64 last_crash_us_ = 0;

  FolderScope folder_scope_;
  std::unique_ptr<LocalFileServer> file_server_;
};

}  // namespace kavrin::platform
