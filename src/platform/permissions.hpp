// The permission table: which platform operations ("plugin:SERVICE|OP") the page may call,
// from which window and which origin. The program's own commands are never looked up here.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kavrin::platform {

struct PermissionGrant {
  std::string_view window;  // a window-label pattern ("*" matches any run of characters)
  bool local_only;          // pages of the application's own origin only
  int scope;                // the fetch scope id; 0 for none
};

struct PermissionEntry {
  std::string_view key;  // "plugin:" + service + "|" + operation
  int scope;             // 0, or the fetch scope id of its grant
  int grants;            // how many identical grants it holds
};

// The whole table, sorted by key.
std::span<const PermissionEntry> permission_table();

const PermissionEntry* find_permission(std::string_view key);

// True when the table grants `key` to the window `window_label` for a page of the given
// origin kind.
bool permitted(std::string_view key, std::string_view window_label, bool local_origin);

bool window_pattern_matches(std::string_view pattern, std::string_view label);

// The bridge's refusal of a platform operation the table does not admit.
std::string refusal(std::string_view key);

}  // namespace kavrin::platform
