// The command table end to end through dispatch_command: names, argument decoding and the
// exact rejection texts.
#include "shell/commands/table.hpp"

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/json.hpp"

namespace kavrin::shell {
namespace {

// Feeds JSON text to dispatch_command and compares what each command answers through its Reply.
// The fixture's call() parses the arguments, passes a Reply that fulfils a promise, and blocks on
// the future, so a command that answers from a runtime task looks the same to a test as one that
// answers at once. rejection() builds on call() for the error cases, and the last test exercises
// Reply by itself. The app, its sink and the task runtime are shared by the calls within one test
// and built anew for the next.
struct Outcome {
  bool handled = false;
  bool ok = false;
  json value;
};

class TableTest : public ::testing::Test {
 protected:
  // Members are built top to bottom and destroyed in reverse: the sink exists before app is built
  // from it, and runtime goes first at teardown, while app and sink are still alive.
  RecordingSink sink;
  // A flag stands before two links, so the launch URL test can tell the first link from the first
  // argument and from the last link.
  HeadlessApp app{sink, {"/opt/kavrin/kavrin", "--flag", "kavrin://first", "kavrin://second"}};
  TaskRuntime runtime{2};

  Outcome call(std::string_view name, std::string_view args_json, bool bytes = false) {
    auto parsed = parse_keep_duplicates(args_json);
    // args_json has to be valid JSON: a parse error is reported here without stopping, and
    // *parsed.value is read next.
    EXPECT_TRUE(parsed) << parsed.error;
    std::promise<Outcome> answered;
    // The lambda refers to the local promise, so call() must not return before the answer arrives.
    // A promise takes one value; a second set_value would throw.
    Reply reply([&](bool ok, const json& v) { answered.set_value({true, ok, v}); });
    bool handled =
        dispatch_command({app, runtime}, Call{std::string(name), *parsed.value, bytes}, reply);
    // An unhandled name gets no answer through the Reply, so waiting on the future would block
    // forever.
    if (!handled) return {};
    // There is no timeout: a command that accepts the call and never replies hangs the test
    // instead of failing it.
    auto out = answered.get_future().get();
    out.handled = true;
    return out;
  }

  // Returns the bare text of a string answer. Other JSON comes back dumped, so a mismatch prints
  // what was really sent.
  std::string rejection(std::string_view name, std::string_view args_json) {
    auto out = call(name, args_json);
    EXPECT_TRUE(out.handled);
    EXPECT_FALSE(out.ok) << out.value.dump();
    return out.value.is_string() ? out.value.get<std::string>() : out.value.dump();
  }
};

TEST_F(TableTest, NamesMatchExactly) {
  // The shortest and the longest names are handled like any other; near misses are not.
  const std::pair<const char*, bool> rows[] = {
      {"greet", true},
      {"kavrin_grand_packer_processor", true},
      {"kavrin_hotfix_merge_processor", true},
      {"get_manifest_info", true},
      {"Launch_game", false},
      {"launch-game", false},
      {"greet ", false},
      {" greet", false},
      {"gree", false},
      {"", false},
      {"x", false},
      {"kavrin_grand_packer_processorX", false},
  };
  // Only handled is compared, so {} serves even for a command that needs arguments: launch_game
  // rejects it in the next test, yet it still counts as handled.
  for (const auto& [name, handled] : rows) EXPECT_EQ(call(name, "{}").handled, handled) << name;
  EXPECT_EQ(unknown_command("Launch_game"), "Command Launch_game not found");
  // Walks the table's own list, so a new command is covered without a row here. It must then
  // tolerate being called with {}.
  for (auto name : command_names()) {
    if (name == "start_game_listener") continue;  // would leave a real watcher running
    EXPECT_TRUE(call(name, "{}").handled) << name;
  }
}

// Each row: command, arguments, the exact rejection.
struct Rejection {
  const char* command;
  const char* args;
  const char* text;
};

// A wrong JSON kind gives "invalid type", while an integer out of range gives "invalid value": -1
// and 4294967296 do not fit u32, which ends at 4294967295. A number written with a point or an
// exponent is floating point even when it is whole, so 5.0 is refused and 1e3 is reported as
// 1000.0. An array of arguments has no keys, hence the missing key text in the second launch_game
// row.
TEST_F(TableTest, ArgumentRejections) {
  const Rejection cases[] = {
      {"launch_game", "{}",
       "invalid args `gameExePath` for command `launch_game`: command launch_game missing "
       "required key gameExePath"},
      {"launch_game", "[\"C:/x.exe\"]",
       "invalid args `gameExePath` for command `launch_game`: command launch_game missing "
       "required key gameExePath"},
      {"save_game_path", "{}",
       "invalid args `slug` for command `save_game_path`: command save_game_path missing "
       "required key slug"},
      {"save_game_path", R"({"slug":"a","path":3})",
       "invalid args `path` for command `save_game_path`: invalid type: integer `3`, expected a "
       "string"},
      {"get_saved_game_path", R"({"slug":null})",
       "invalid args `slug` for command `get_saved_game_path`: invalid type: null, expected a "
       "string"},
      {"get_saved_game_path", R"({"slug":true})",
       "invalid args `slug` for command `get_saved_game_path`: invalid type: boolean `true`, "
       "expected a string"},
      {"get_saved_game_path", R"({"slug":[1]})",
       "invalid args `slug` for command `get_saved_game_path`: invalid type: sequence, expected a "
       "string"},
      {"get_saved_game_path", R"({"slug":{}})",
       "invalid args `slug` for command `get_saved_game_path`: invalid type: map, expected a "
       "string"},
      {"confirm_game_process", R"({"pid":-1})",
       "invalid args `pid` for command `confirm_game_process`: invalid value: integer `-1`, "
       "expected u32"},
      {"confirm_game_process", R"({"pid":1.5})",
       "invalid args `pid` for command `confirm_game_process`: invalid type: floating point "
       "`1.5`, expected u32"},
      {"confirm_game_process", R"({"pid":5.0})",
       "invalid args `pid` for command `confirm_game_process`: invalid type: floating point "
       "`5.0`, expected u32"},
      {"confirm_game_process", R"({"pid":1e3})",
       "invalid args `pid` for command `confirm_game_process`: invalid type: floating point "
       "`1000.0`, expected u32"},
      {"confirm_game_process", R"({"pid":4294967296})",
       "invalid args `pid` for command `confirm_game_process`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"confirm_game_process", R"({"pid":"7"})",
       "invalid args `pid` for command `confirm_game_process`: invalid type: string \"7\", "
       "expected u32"},
      {"confirm_game_process", R"({"pid":true})",
       "invalid args `pid` for command `confirm_game_process`: invalid type: boolean `true`, "
       "expected u32"},
      // The first failing argument in table order decides; later ones are not examined.
      {"kavrin_grand_packer_processor", R"({"projectId":1,"targetVersionId":-2,"apiUrl":5})",
       "invalid args `targetVersionId` for command `kavrin_grand_packer_processor`: invalid "
       "value: integer `-2`, expected u32"},
      {"uninstall_mod", R"({"modType":"FULL_TR"})",
       "invalid args `gameExePath` for command `uninstall_mod`: command uninstall_mod missing "
       "required key gameExePath"},
      // Task commands are rejected from their task, in the same words.
      {"download_and_install", R"({"payload":[]})",
       "invalid args `payload` for command `download_and_install`: invalid length 0, expected "
       "struct InstallPayload with 10 elements"},
      {"sync_project_files", R"({"workspacePath":"/w","files":[]})",
       "invalid args `authToken` for command `sync_project_files`: command sync_project_files "
       "missing required key authToken"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rejection(c.command, c.args), c.text) << c.command << c.args;
}

TEST_F(TableTest, BytesPayloadIsRefused) {
  // The flag decides the wording: the same {} without it would be reported as a missing key.
  auto out = call("greet", "{}", /*bytes=*/true);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value,
            "invalid args `name` for command `greet`: command greet expected a value for key name "
            "but the IPC call used a bytes payload");
}

TEST_F(TableTest, DecodedValuesReachTheBody) {
  // The unknown key "other" is ignored, whatever its value.
  auto greeting = call("greet", R"({"name":"Ayşe","other":null})");
  ASSERT_TRUE(greeting.ok);
  EXPECT_NE(greeting.value.get<std::string>().find("Ayşe"), std::string::npos);

  // A repeated key keeps its last value.
  greeting = call("greet", R"({"name":"first","name":"last"})");
  EXPECT_NE(greeting.value.get<std::string>().find("last"), std::string::npos);

  // The largest u32 decodes; the body (or its placeholder) then runs.
  auto pid = call("confirm_game_process", R"({"pid":4294967295})");
  ASSERT_TRUE(pid.value.is_string());
  // One more than this number is refused in the table above. Whether the command succeeds is left
  // open; the text just must not be an argument error.
  EXPECT_EQ(pid.value.get<std::string>().find("invalid args"), std::string::npos);
}

TEST_F(TableTest, LaunchUrlIsTheFirstDeepLinkOfTheOwnCommandLine) {
  // The command takes no arguments, so even an array, which has no keys to look up, is accepted.
  auto out = call("get_launch_url", R"(["ignored"])");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value, "kavrin://first");

  HeadlessApp plain(sink, {"/opt/kavrin/kavrin", "kavrin:/x", "Kavrin://y", " kavrin://z"});
  std::promise<json> answered;
  // Goes to the dispatcher directly, because call() is tied to the fixture's app.
  dispatch_command({plain, runtime}, Call{"get_launch_url"},
                   Reply([&](bool, const json& v) { answered.set_value(v); }));
  EXPECT_TRUE(answered.get_future().get().is_null());
}

TEST(Reply, AnswersExactlyOnce) {
  int calls = 0;
  Reply r([&](bool, const json&) { ++calls; });
  // Copies share the answered state: once r resolves, the copy's reject and r's second resolve are
  // both dropped.
  Reply copy = r;
  r.resolve(1);
  copy.reject("late");
  r.resolve(2);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kavrin::shell
