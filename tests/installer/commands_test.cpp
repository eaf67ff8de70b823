// The installer's commands through the real command table: the install answers before its
// first download, and the answers and rejections of the inspection commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "core/files.hpp"
#include "core/tasks.hpp"
#include "install_fixture.hpp"
#include "installer/manifest.hpp"
#include "shell/commands/table.hpp"

namespace kavrin::installer::testing {
namespace {

using testkit::write_file;

class InstallerCommands : public InstallFixture {
 protected:
  struct Answer {
    bool ok = false;
    json value;
  };
  // Calls through the table and waits for the answer.
  Answer call(const std::string& name, json args) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Answer> got;
    Reply reply([&](bool ok, const json& value) {
      on_answer();
      std::lock_guard lock(mu);
      got = Answer{ok, value};
      cv.notify_all();
    });
    shell::CommandContext ctx{app_, runtime_};
    EXPECT_TRUE(shell::dispatch_command(ctx, Call{name, std::move(args)}, reply));
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.has_value(); });
    return got.value_or(Answer{false, "no answer"});
  }

  json payload_json(const std::string& exe, const std::string& base) {
    return {{"payload",
             {{"urls", {{"base", base}}},
              {"inventory", json::array()},
              {"filters", {{"text", true}, {"audio", true}, {"art", true}}},
              {"gameExePath", exe},
              {"modType", "FULL_TR"},
              {"teamInfo", "Ekip"},
              {"versionName", "v1"},
              {"versionId", 1u},
              {"serverTime", "2025"}}}};
  }

  std::function<void()> on_answer = [] {};
  TaskRuntime runtime_{2};
};

TEST_F(InstallerCommands, InstallAnswersBeforeTheFirstRequestReachesTheServer) {
  write_file(exe_, "oyun");
  testkit::write_zip(root_ / "srv/base.zip", {{"a.txt", "merhaba"}});
  std::atomic<bool> answered{false};
  std::atomic<int> requests_before_answer{0};
  on_answer = [&] {
    // The answer goes out with no request seen yet; give a worker that raced ahead time to
    // reach the server first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    answered = true;
  };
  serve([&](const testkit::HttpExchange&, testkit::HttpReply& reply) {
    if (!answered) ++requests_before_answer;
    const std::string bytes = testkit::read_file(root_ / "srv/base.zip");
    reply.send(testkit::http_head(200, bytes.size()) + bytes);
  });
  Answer a = call("download_and_install", payload_json(exe_.string(), server_.url("/base.zip")));
  EXPECT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, json(nullptr));
  // The worker starts after the answer, on the long job's thread: wait for that to start it
  // before waiting for the worker, or the wait may end before the worker began.
  runtime_.wait_idle();
  wait_for_workers();
  EXPECT_EQ(requests_before_answer.load(), 0);
  EXPECT_EQ(server_.seen().size(), 1u);
  ASSERT_FALSE(sink_.events().empty());
  EXPECT_EQ(sink_.events().back().name, "packer-finished");
  EXPECT_EQ(testkit::read_file(game_ / "a.txt"), "merhaba");

  // The inspection commands see it.
  Answer mods = call("check_installed_mods", {{"gameExePath", exe_.string()}});
  EXPECT_EQ(mods.value, json::array({"FULL_TR"}));
  Answer info = call("get_manifest_info", {{"gameExePath", exe_.string()}, {"modType", "FULL_TR"}});
  EXPECT_EQ(info.value.dump(), R"({"installed_at":"2025","version_name":"v1","version_id":1})");
  Answer removed = call("uninstall_mod", {{"gameExePath", exe_.string()}, {"modType", "FULL_TR"}});
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, json(nullptr));
  EXPECT_EQ(call("check_installed_mods", {{"gameExePath", exe_.string()}}).value, json::array());
  EXPECT_EQ(
      call("get_manifest_info", {{"gameExePath", exe_.string()}, {"modType", "FULL_TR"}}).value,
      json(nullptr));
}

TEST_F(InstallerCommands, RejectionsSendNoEvents) {
  struct Case {
    std::string name;
    json args;
    std::string rejection;
  };
  const Case cases[] = {
      {"download_and_install", payload_json("", server_.url("/x.zip")), "Geçersiz oyun yolu"},
      {"download_and_install", payload_json("C:\\", server_.url("/x.zip")), "Geçersiz oyun yolu"},
      {"uninstall_mod", {{"gameExePath", ""}, {"modType", "XYZ"}}, "Invalid path"},
      {"uninstall_mod", {{"gameExePath", exe_.string()}, {"modType", "XYZ"}}, "Invalid"},
      {"run_packer", {{"gameExePath", "/"}}, "Oyun dizini bulunamadı"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, json(c.rejection)) << c.name;
  }
  EXPECT_EQ(call("get_manifest_info", {{"gameExePath", ""}, {"modType", "FULL_TR"}}).value,
            json(nullptr));
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(server_.seen().empty());
}

}  // namespace
}  // namespace kavrin::installer::testing
