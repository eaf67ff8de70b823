// What the page may open: navigation policy (our pages and web pages in the view, other links
// to the system), the page's pop-up windows, and downloads into the user's download folder.
#include "platform/downloads.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/user_folders.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace {

void open_in_system(const char* uri) {
  if (uri == nullptr || !opener_admits(uri)) return;
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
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

}  // namespace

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

void LinuxHost::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination),
                   nullptr);
}

}  // namespace kavrin::platform
