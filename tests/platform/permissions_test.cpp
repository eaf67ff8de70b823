#include "platform/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace kavrin::platform {
namespace {

TEST(Permissions, TheTableHolds120KeysByService) {
  auto table = permission_table();
  ASSERT_EQ(table.size(), 120u);
  std::map<std::string, int> per_service;
  std::set<std::string_view> keys;
  for (const auto& e : table) {
    ASSERT_TRUE(e.key.starts_with("plugin:")) << e.key;
    auto bar = e.key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << e.key;
    ++per_service[std::string(e.key.substr(7, bar - 7))];
    keys.insert(e.key);
  }
  EXPECT_EQ(keys.size(), 120u);
  const std::map<std::string, int> expected{
      {"app", 7},       {"dialog", 5}, {"event", 4},   {"fs", 9},      {"http", 5},
      {"image", 5},     {"menu", 22},  {"opener", 3},  {"path", 8},    {"process", 1},
      {"resources", 1}, {"tray", 11},  {"updater", 4}, {"webview", 5}, {"window", 30}};
  EXPECT_EQ(per_service, expected);
}

TEST(Permissions, ScopesAndGrants) {
  for (const auto& e : permission_table()) {
    bool fetch = e.key.starts_with("plugin:http|");
    EXPECT_EQ(e.scope != 0, fetch) << e.key;
    EXPECT_EQ(e.grants, e.key == "plugin:opener|reveal_item_in_dir" ? 2 : 1) << e.key;
  }
  std::set<int> scopes;
  for (auto op : {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"})
    scopes.insert(find_permission(std::string("plugin:http|") + op)->scope);
  EXPECT_EQ(scopes, (std::set<int>{1, 2, 3, 4, 5}));
}

TEST(Permissions, MainWindowOfTheLocalOriginOnly) {
  const char* admitted[] = {"plugin:window|set_fullscreen",
                            "plugin:window|set_always_on_top",
                            "plugin:window|set_focus",
                            "plugin:window|get_all_windows",
                            "plugin:event|listen",
                            "plugin:event|unlisten",
                            "plugin:app|version",
                            "plugin:process|restart",
                            "plugin:http|fetch",
                            "plugin:dialog|open",
                            "plugin:dialog|ask",
                            "plugin:updater|check",
                            "plugin:resources|close",
                            "plugin:fs|scope-app-index"};
  for (auto key : admitted) {
    EXPECT_TRUE(permitted(key, "main", true)) << key;
    EXPECT_FALSE(permitted(key, "main", false)) << key;  // a remote page gets nothing
    EXPECT_FALSE(permitted(key, "other", true)) << key;
    EXPECT_FALSE(permitted(key, "main2", true)) << key;
  }
  const char* refused[] = {"plugin:window|set_size",
                           "plugin:window|hide",
                           "plugin:window|minimize",
                           "plugin:window|set_position",
                           "plugin:process|exit",
                           "plugin:window|close",
                           "plugin:Window|set_focus",
                           "plugin:window|set_focus ",
                           "greet",
                           "",
                           "plugin:shell|execute",
                           "plugin:window|"};
  for (auto key : refused) EXPECT_FALSE(permitted(key, "main", true)) << key;
  EXPECT_EQ(refusal("plugin:window|hide"), "plugin:window|hide not allowed");
}

TEST(Permissions, WindowPatterns) {
  EXPECT_TRUE(window_pattern_matches("main", "main"));
  EXPECT_FALSE(window_pattern_matches("main", "Main"));
  EXPECT_FALSE(window_pattern_matches("main", "mai"));
  EXPECT_TRUE(window_pattern_matches("*", "anything"));
  EXPECT_TRUE(window_pattern_matches("pop-*", "pop-out"));
  EXPECT_TRUE(window_pattern_matches("a*b*c", "aXbYbc"));
  EXPECT_FALSE(window_pattern_matches("a*b", "aXbY"));
  EXPECT_TRUE(window_pattern_matches("", ""));
  EXPECT_FALSE(window_pattern_matches("", "main"));
}

}  // namespace
}  // namespace kavrin::platform
