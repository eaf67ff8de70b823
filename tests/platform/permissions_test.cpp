/*
 * Checks the permission table and the functions that answer from it: finding an entry by key,
 * admitting a key for a window label and an origin, wording a refusal, and matching window
 * patterns. The first two tests walk the table itself, so a new entry is checked without being
 * named here, while the third holds fixed lists of keys to admit or refuse. Keys have the form
 * plugin:service|command. The tests only read the table, so their order does not matter.
 */
#include "platform/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kavrin::platform {
namespace {

// Each entry is found by its own key; one key of every service is there, and near misses of
// real keys are not.
TEST(Permissions, EveryEntryIsFoundByItsKeyAndNearMissesAreNot) {
  for (const auto& e : permission_table()) {
    ASSERT_TRUE(e.key.starts_with("plugin:")) << e.key;
    ASSERT_NE(e.key.find('|'), std::string_view::npos) << e.key;
    // Compares addresses, which is why the loop takes entries by reference: a second entry with
    // the same key would sit at another address, and one lookup cannot return both.
    EXPECT_EQ(find_permission(e.key), &e) << e.key;  // also: no key is listed twice
  }
  for (auto key :
       {"plugin:app|version", "plugin:dialog|open", "plugin:event|listen",
        "plugin:fs|scope-app-index", "plugin:http|fetch", "plugin:image|new", "plugin:menu|new",
        "plugin:opener|open_url", "plugin:path|resolve_directory", "plugin:process|restart",
        "plugin:resources|close", "plugin:tray|new", "plugin:updater|check",
        "plugin:webview|get_all_webviews", "plugin:window|set_focus"})
    EXPECT_NE(find_permission(key), nullptr) << key;
  // In turn: an unlisted service, an empty command, a capital letter, a trailing space, no bar, no
  // prefix, and nothing at all. The lookup has to compare whole keys exactly.
  for (auto key : {"plugin:shell|execute", "plugin:window|", "plugin:Window|set_focus",
                   "plugin:http|fetch ", "plugin:http", "greet", ""})
    EXPECT_EQ(find_permission(key), nullptr) << key;
}

TEST(Permissions, ScopesAndGrants) {
  for (const auto& e : permission_table()) {
    bool fetch = e.key.starts_with("plugin:http|");
    EXPECT_EQ(e.scope != 0, fetch) << e.key;
    EXPECT_EQ(e.grants, e.key == "plugin:opener|reveal_item_in_dir" ? 2 : 1) << e.key;
  }
  std::set<int> scopes;
  // Five commands must give five different scope numbers; if two shared one, the set would hold
  // four and the comparison would fail.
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
    // A label that merely begins with "main" must not pass for it.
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
  // The stars can take "X" and "Yb", or "XbY" and nothing. In the next case "Y" is left over after
  // the last "b", so the pattern has to cover the whole label.
  EXPECT_TRUE(window_pattern_matches("a*b*c", "aXbYbc"));
  EXPECT_FALSE(window_pattern_matches("a*b", "aXbY"));
  EXPECT_TRUE(window_pattern_matches("", ""));
  EXPECT_FALSE(window_pattern_matches("", "main"));
}

}  // namespace
}  // namespace kavrin::platform
