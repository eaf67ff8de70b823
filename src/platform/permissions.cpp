/*
 * Decides whether a window of the app may call a named operation. The rules are one fixed table
 * built at compile time, so nothing here changes at run time and the functions share no mutable
 * state. A check looks the key up by binary search, then tests the page's origin and the window's
 * label; a key without an entry is denied. The refusal text is built separately, from the key
 * alone.
 */
#include "platform/permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace kavrin::platform {

namespace {

// The one capability: window "main", local pages, these operations. Only the five fetch
// operations carry a scope (ids 1 to 5, all alike); "reveal_item_in_dir" is granted twice.
// No deny entries. Sorted by key.
constexpr std::array<PermissionEntry, 120> kTable{{
    {"plugin:app|bundle_type", 0, 1},
    {"plugin:app|host_version", 0, 1},
    {"plugin:app|identifier", 0, 1},
    {"plugin:app|name", 0, 1},
    {"plugin:app|register_listener", 0, 1},
    {"plugin:app|remove_listener", 0, 1},
    {"plugin:app|version", 0, 1},
    {"plugin:dialog|ask", 0, 1},
    {"plugin:dialog|confirm", 0, 1},
    {"plugin:dialog|message", 0, 1},
    {"plugin:dialog|open", 0, 1},
    {"plugin:dialog|save", 0, 1},
    {"plugin:event|emit", 0, 1},
    {"plugin:event|emit_to", 0, 1},
    {"plugin:event|listen", 0, 1},
    {"plugin:event|unlisten", 0, 1},
    {"plugin:fs|exists", 0, 1},
    {"plugin:fs|mkdir", 0, 1},
    {"plugin:fs|read_dir", 0, 1},
    {"plugin:fs|read_file", 0, 1},
    {"plugin:fs|read_text_file", 0, 1},
    {"plugin:fs|read_text_file_lines", 0, 1},
    {"plugin:fs|read_text_file_lines_next", 0, 1},
    {"plugin:fs|scope-app-index", 0, 1},
    {"plugin:fs|scope-app-recursive", 0, 1},
    {"plugin:http|fetch", 1, 1},
    {"plugin:http|fetch_cancel", 2, 1},
    {"plugin:http|fetch_cancel_body", 5, 1},
    {"plugin:http|fetch_read_body", 4, 1},
    {"plugin:http|fetch_send", 3, 1},
    {"plugin:image|from_bytes", 0, 1},
    {"plugin:image|from_path", 0, 1},
    {"plugin:image|new", 0, 1},
    {"plugin:image|rgba", 0, 1},
    {"plugin:image|size", 0, 1},
    {"plugin:menu|append", 0, 1},
    {"plugin:menu|create_default", 0, 1},
    {"plugin:menu|get", 0, 1},
    {"plugin:menu|insert", 0, 1},
    {"plugin:menu|is_checked", 0, 1},
    {"plugin:menu|is_enabled", 0, 1},
    {"plugin:menu|items", 0, 1},
    {"plugin:menu|new", 0, 1},
    {"plugin:menu|popup", 0, 1},
    {"plugin:menu|prepend", 0, 1},
    {"plugin:menu|remove", 0, 1},
    {"plugin:menu|remove_at", 0, 1},
    {"plugin:menu|set_accelerator", 0, 1},
    {"plugin:menu|set_as_app_menu", 0, 1},
    {"plugin:menu|set_as_help_menu_for_nsapp", 0, 1},
    {"plugin:menu|set_as_window_menu", 0, 1},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 0, 1},
    {"plugin:menu|set_checked", 0, 1},
    {"plugin:menu|set_enabled", 0, 1},
    {"plugin:menu|set_icon", 0, 1},
    {"plugin:menu|set_text", 0, 1},
    {"plugin:menu|text", 0, 1},
    {"plugin:opener|open_path", 0, 1},
    {"plugin:opener|open_url", 0, 1},
    {"plugin:opener|reveal_item_in_dir", 0, 2},
    {"plugin:path|basename", 0, 1},
    {"plugin:path|dirname", 0, 1},
    {"plugin:path|extname", 0, 1},
    {"plugin:path|is_absolute", 0, 1},
    {"plugin:path|join", 0, 1},
    {"plugin:path|normalize", 0, 1},
    {"plugin:path|resolve", 0, 1},
    {"plugin:path|resolve_directory", 0, 1},
    {"plugin:process|restart", 0, 1},
    {"plugin:resources|close", 0, 1},
    {"plugin:tray|get_by_id", 0, 1},
    {"plugin:tray|new", 0, 1},
    {"plugin:tray|remove_by_id", 0, 1},
    {"plugin:tray|set_icon", 0, 1},
    {"plugin:tray|set_icon_as_template", 0, 1},
    {"plugin:tray|set_menu", 0, 1},
    {"plugin:tray|set_show_menu_on_left_click", 0, 1},
    {"plugin:tray|set_temp_dir_path", 0, 1},
    {"plugin:tray|set_title", 0, 1},
    {"plugin:tray|set_tooltip", 0, 1},
    {"plugin:tray|set_visible", 0, 1},
    {"plugin:updater|check", 0, 1},
    {"plugin:updater|download", 0, 1},
    {"plugin:updater|download_and_install", 0, 1},
    {"plugin:updater|install", 0, 1},
    {"plugin:webview|create_webview_window", 0, 1},
    {"plugin:webview|get_all_webviews", 0, 1},
    {"plugin:webview|internal_toggle_devtools", 0, 1},
    {"plugin:webview|webview_position", 0, 1},
    {"plugin:webview|webview_size", 0, 1},
    {"plugin:window|available_monitors", 0, 1},
    {"plugin:window|create", 0, 1},
    {"plugin:window|current_monitor", 0, 1},
    {"plugin:window|cursor_position", 0, 1},
    {"plugin:window|get_all_windows", 0, 1},
    {"plugin:window|inner_position", 0, 1},
    {"plugin:window|inner_size", 0, 1},
    {"plugin:window|internal_toggle_maximize", 0, 1},
    {"plugin:window|is_always_on_top", 0, 1},
    {"plugin:window|is_closable", 0, 1},
    {"plugin:window|is_decorated", 0, 1},
    {"plugin:window|is_enabled", 0, 1},
    {"plugin:window|is_focused", 0, 1},
    {"plugin:window|is_fullscreen", 0, 1},
    {"plugin:window|is_maximizable", 0, 1},
    {"plugin:window|is_maximized", 0, 1},
    {"plugin:window|is_minimizable", 0, 1},
    {"plugin:window|is_minimized", 0, 1},
    {"plugin:window|is_resizable", 0, 1},
    {"plugin:window|is_visible", 0, 1},
    {"plugin:window|monitor_from_point", 0, 1},
    {"plugin:window|outer_position", 0, 1},
    {"plugin:window|outer_size", 0, 1},
    {"plugin:window|primary_monitor", 0, 1},
    {"plugin:window|scale_factor", 0, 1},
    {"plugin:window|set_always_on_top", 0, 1},
    {"plugin:window|set_focus", 0, 1},
    {"plugin:window|set_fullscreen", 0, 1},
    {"plugin:window|theme", 0, 1},
    {"plugin:window|title", 0, 1},
}};

// Holds for every key in the table: the entries themselves name no window. It is used as a
// pattern, but without a "*" it matches only the exact label "main".
constexpr std::string_view kGrantedWindow = "main";

}  // namespace

// The span views static storage, so it stays valid for the life of the program.
std::span<const PermissionEntry> permission_table() {
  return kTable;
}

// Exact, case-sensitive lookup; null when the key has no entry. The binary search relies on the
// table's byte order by key: an entry added out of place could make itself or others impossible to
// find. The returned pointer refers to the static table, so the caller never frees it.
const PermissionEntry* find_permission(std::string_view key) {
  auto it =
      std::lower_bound(kTable.begin(), kTable.end(), key,
                       [](const PermissionEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not less than the one sought, which may be another key:
  // "plugin:fs|write" lands on "plugin:http|fetch". The end test comes first because a key past
  // the last entry leaves nothing to dereference.
  if (it == kTable.end() || it->key != key) return nullptr;
  return &*it;
}

// The whole label must match, not just a part of it. An empty pattern matches only an empty label,
// and "*" matches any label, even an empty one.
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Glob with "*" only; backtracks to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    // Tested before the literal comparison, so a star in the pattern is a wildcard even where the
    // label has a "*" too. It first stands for nothing; mark records where its run began.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let the star take one more character and retry from there. With
      // "a*c" and "abcc" it first takes "b", matches the first "c", finds a "c" left over, then
      // takes "bc" and matches the last one.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up; what remains of the pattern may only be stars, so "main*" matches "main"
  // but "main*x" does not.
  return p == pattern.size();
}

// All three must hold: the key is in the table, the caller is local, and the label matches.
// Anything else gives false, without saying which test failed.
bool permitted(std::string_view key, std::string_view window_label, bool local_origin) {
  const PermissionEntry* entry = find_permission(key);
  if (entry == nullptr) return false;
  const PermissionGrant grant{kGrantedWindow, true, entry->scope};
  if (grant.local_only && !local_origin) return false;
  return window_pattern_matches(grant.window, window_label);
}

// Does not consult the table, so it works for unknown keys too. The key is passed as an argument,
// not as the format string, so braces in it stay plain text.
std::string refusal(std::string_view key) {
  return fmt::format("{} not allowed", key);
}

}  // namespace kavrin::platform
