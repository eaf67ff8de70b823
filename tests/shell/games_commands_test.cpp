// The game library's rows of the command table: the answers reach the interface as the
// table encodes them, with the data folder taken from the application handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/events.hpp"
#include "shell/commands/table.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::shell {
namespace {

class GamesCommands : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  RecordingSink sink;
  HeadlessApp app{sink, {"/opt/kavrin/kavrin"}};
  TaskRuntime runtime{1};

  void SetUp() override { app.app_data_dir_ = tmp / "share" / "app.kavrin.hub"; }

  // "ok:<json>" or "err:<text>".
  std::string call(std::string_view name, std::string_view args) {
    std::promise<std::string> answered;
    Reply reply([&](bool ok, const json& v) {
      answered.set_value(ok ? "ok:" + dump_compact(v) : "err:" + v.get<std::string>());
    });
    EXPECT_TRUE(dispatch_command(
        {app, runtime}, Call{std::string(name), *parse_keep_duplicates(args).value}, reply));
    return answered.get_future().get();
  }
};

TEST_F(GamesCommands, PathStoreRoundTrip) {
  EXPECT_EQ(call("get_saved_game_path", R"({"slug":"hades"})"), "ok:null");
  EXPECT_EQ(call("save_game_path", R"({"slug":"hades","path":"/g/Hades"})"), "ok:null");
  EXPECT_EQ(testkit::read_file(app.app_data_dir_ / "game_paths.json"),
            "{\n  \"hades\": \"/g/Hades\"\n}");
  EXPECT_EQ(call("get_saved_game_path", R"({"slug":"hades"})"), R"(ok:"/g/Hades")");
  EXPECT_EQ(call("remove_game_path", R"({"slug":"hades"})"), "ok:null");
  EXPECT_EQ(call("get_saved_game_path", R"({"slug":"hades"})"), "ok:null");

  app.app_data_dir_.clear();
  EXPECT_EQ(call("get_saved_game_path", R"({"slug":"hades"})"), "err:unknown path");
}

// Without a usable home the store has no folder: every command answers the unknown-path
// error and nothing is written, not under the file-system root nor in the working folder.
TEST_F(GamesCommands, NoHomeMeansNoFolderAndNothingWritten) {
  testkit::ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), "", "/", "relative/home"}) {
    testkit::ScopedEnv env("HOME", home);
    HeadlessApp homeless(sink, {});
    EXPECT_TRUE(homeless.app_data_dir().empty()) << (home ? home : "(unset)");
    EXPECT_TRUE(default_app_data_dir().empty());
    testkit::ScopedEnv relative_xdg("XDG_DATA_HOME", "share");  // not absolute: ignored too
    EXPECT_TRUE(default_app_data_dir().empty());
  }
  testkit::ScopedEnv env("HOME", nullptr);
  app.app_data_dir_ = default_app_data_dir();
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"save_game_path", R"({"slug":"hades","path":"/g/Hades"})"},
           {"remove_game_path", R"({"slug":"hades"})"},
           {"get_saved_game_path", R"({"slug":"hades"})"}})
    EXPECT_EQ(call(name, args), "err:unknown path") << name;
  EXPECT_FALSE(std::filesystem::exists("/.local/share"));
  EXPECT_FALSE(std::filesystem::exists("game_paths.json"));

  testkit::ScopedEnv home("HOME", tmp.path().c_str());
  EXPECT_EQ(default_app_data_dir().parent_path(), tmp / ".local" / "share");
}

TEST_F(GamesCommands, ConfirmAndLaunchRejections) {
  EXPECT_EQ(call("confirm_game_process", R"({"pid":4294967295})"), "err:Not found");
  EXPECT_EQ(call("launch_game", R"({"gameExePath":"C:\\"})"), "err:Invalid path");
}

}  // namespace
}  // namespace kavrin::shell
