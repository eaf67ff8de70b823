// The project sync's rows of the command table: status answers before and after a sync run
// against a loopback server, the folder handed to the file-system scope, the rejections, and
// runs that wait their turn on a workspace kept bounded however many are called.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "shell/commands/table.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::shell {
namespace {

// Runs on several long-job threads at once, as the real host's scope does.
class ScopeRecordingApp : public HeadlessApp {
 public:
  using HeadlessApp::HeadlessApp;
  void allow_fs_path(const std::filesystem::path& dir, bool recursive) override {
    std::lock_guard lock(mu);
    allowed.push_back(fmt::format("{} {}", dir.string(), recursive));
  }
  std::mutex mu;
  std::vector<std::string> allowed;
};

// A server that holds each request until released: long jobs stall on it for as long as a
// test needs them to.
class HeldServer {
 public:
  HeldServer()
      : server_([this](const testkit::HttpExchange&, testkit::HttpReply& r) {
          {
            std::unique_lock lock(mu_);
            ++arrived_;
            cv_.notify_all();
            cv_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
          }
          r.send(testkit::http_head(200, 5) + "bytes");
        }) {}
  // The held requests go before the server stops, or its threads would sit out the timeout.
  ~HeldServer() { release(); }

  bool wait_arrived(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ == n; });
  }
  int arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // A sync of one five-byte file from this server into `ws`.
  json args_for(const std::string& ws) const {
    json file = {{"fileId", 1},   {"fileName", "a.png"}, {"folderPath", ""},
                 {"fileSize", 5}, {"createdAt", "t"},    {"url", server_.url("/a.png")}};
    return json{{"workspacePath", ws}, {"files", json::array({file})}, {"authToken", ""}};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
  testkit::LoopbackHttpServer server_;
};

class SyncCommands : public ::testing::Test {
 protected:
  void SetUp() override { testkit::clear_proxy_environment(); }

  std::string call(std::string_view name, const json& args) {
    std::promise<std::string> answered;
    Reply reply([&](bool ok, const json& v) {
      answered.set_value(ok ? "ok:" + dump_compact(v) : "err:" + v.get<std::string>());
    });
    EXPECT_TRUE(dispatch_command({app, runtime}, Call{std::string(name), args}, reply));
    return answered.get_future().get();
  }
  std::future<std::string> start(std::string_view name, const json& args) {
    auto answered = std::make_shared<std::promise<std::string>>();
    Reply reply([answered](bool ok, const json& v) {
      answered->set_value(ok ? "ok:" + dump_compact(v) : "err:" + v.get<std::string>());
    });
    EXPECT_TRUE(dispatch_command({app, runtime}, Call{std::string(name), args}, reply));
    return answered->get_future();
  }

  testkit::TempDir tmp;
  RecordingSink sink;
  ScopeRecordingApp app{sink, {}};
  TaskRuntime runtime{2};
};

TEST_F(SyncCommands, StatusBeforeAndAfterARun) {
  testkit::LoopbackHttpServer server([](const testkit::HttpExchange& x, testkit::HttpReply& r) {
    if (x.target == "/b.png")
      r.send(testkit::http_head(404, 0));
    else
      r.send(testkit::http_head(200, 5) + "bytes");
  });
  const std::string ws = (tmp / "ws").string();
  const json files = json::parse(fmt::format(
      R"([{{"fileId":1,"fileName":"a.png","folderPath":"Ham","fileSize":5,"createdAt":"t","url":"{}"}},
          [2,"b.png","Ham",5,"t","{}"]])",
      server.url("/a.png"), server.url("/b.png")));
  const json args = {{"workspacePath", ws}, {"files", files}};

  EXPECT_EQ(call("check_manifest_exists", {{"workspacePath", ws}}), "ok:false");
  EXPECT_EQ(call("verify_sync_status", args), "ok:false");
  EXPECT_EQ(
      call("get_pending_sync_files", args),
      fmt::format(
          R"(ok:[{{"fileId":1,"fileName":"a.png","folderPath":"Ham","fileSize":5,"createdAt":"t","url":"{}"}},)"
          R"({{"fileId":2,"fileName":"b.png","folderPath":"Ham","fileSize":5,"createdAt":"t","url":"{}"}}])",
          server.url("/a.png"), server.url("/b.png")));
  EXPECT_FALSE(std::filesystem::exists(ws));  // the status commands only look

  json sync_args = args;
  sync_args["authToken"] = "";
  EXPECT_EQ(call("sync_project_files", sync_args), R"(ok:["HTTP 404 Not Found: b.png"])");
  EXPECT_EQ(app.allowed, std::vector<std::string>{ws + " true"});
  EXPECT_EQ(sink.payloads("sync-progress").back(),
            json::parse(R"j({"percent":100,"message":"Tamamlandı (1 hata)"})j"));

  EXPECT_EQ(call("check_manifest_exists", {{"workspacePath", ws}}), "ok:true");
  EXPECT_EQ(call("verify_sync_status", args), "ok:false");
  EXPECT_EQ(
      call("get_pending_sync_files", args),
      fmt::format(
          R"(ok:[{{"fileId":2,"fileName":"b.png","folderPath":"Ham","fileSize":5,"createdAt":"t","url":"{}"}}])",
          server.url("/b.png")));
  const json only_a = {{"workspacePath", ws}, {"files", json::array({files[0]})}};
  EXPECT_EQ(call("verify_sync_status", only_a), "ok:true");
  EXPECT_EQ(call("get_pending_sync_files", only_a), "ok:[]");
}

// Sync runs are long jobs: however many stall on a slow server or wait their turn on a
// workspace, the pool's two workers stay free for the instant commands.
TEST_F(SyncCommands, AnInstantCommandAnswersWhileEightLongJobsRunOrWait) {
  HeldServer server;
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < 4; ++i)  // one runs, three wait their turn on the shared workspace
    runs.push_back(start("sync_project_files", server.args_for((tmp / "shared").string())));
  for (int i = 0; i < 4; ++i)
    runs.push_back(
        start("sync_project_files", server.args_for((tmp / fmt::format("own{}", i)).string())));
  ASSERT_TRUE(server.wait_arrived(5));
  const json status = {{"workspacePath", (tmp / "own0").string()},
                       {"files", server.args_for("")["files"]}};
  const auto before = std::chrono::steady_clock::now();
  auto instant = start("verify_sync_status", status);
  const bool answered = instant.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - before;
  server.release();
  EXPECT_TRUE(answered) << "verify_sync_status waited "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                        << " ms";
  EXPECT_EQ(instant.get(), "ok:false");
  for (auto& run : runs) EXPECT_EQ(run.get(), "ok:[]");
  EXPECT_EQ(server.arrived(), 5);  // the waiting runs found the shared file already there
  runtime.wait_idle();
}

// What the process holds: its threads, open descriptors and resident memory.
struct Usage {
  std::size_t threads = 0, descriptors = 0, resident_kib = 0;
};
Usage usage_now() {
  Usage u;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++u.threads;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    ++u.descriptors;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) u.resident_kib = std::stoul(line.substr(6));
  return u;
}

// 10,000 sync calls on one workspace while its first run is held at the server: a few wait in
// memory, the rest are refused at once, and the process gains no thread, no descriptor and
// hardly any memory; instant commands and runs on other workspaces go on; the waiting runs
// answer when they have run.
TEST_F(SyncCommands, AFloodOfSyncCallsOnOneWorkspaceStaysBounded) {
  HeldServer server;
  const json args = server.args_for((tmp / "ws").string());
  const json status = {{"workspacePath", (tmp / "ws").string()}, {"files", args["files"]}};
  EXPECT_EQ(call("verify_sync_status", status), "ok:false");

  auto first = start("sync_project_files", args);
  ASSERT_TRUE(server.wait_arrived(1));
  const Usage idle = usage_now();

  constexpr int kCalls = 10'000;
  std::mutex answers_mu;
  std::vector<std::string> answers;  // of the calls that were not refused
  int refused = 0;
  for (int i = 1; i < kCalls; ++i) {
    Reply reply([&](bool ok, const json& v) {
      std::lock_guard lock(answers_mu);
      if (!ok && v == "Çok fazla iş sırada bekliyor; lütfen biraz sonra tekrar deneyin.")
        ++refused;
      else
        answers.push_back(ok ? "ok:" + dump_compact(v) : "err:" + dump_compact(v));
    });
    ASSERT_TRUE(dispatch_command({app, runtime}, Call{"sync_project_files", args}, reply));
  }
  const Usage flooded = usage_now();

  const auto before = std::chrono::steady_clock::now();
  auto instant = start("verify_sync_status", status);
  const bool answered =
      instant.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_TRUE(answered) << "verify_sync_status waited "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                        << " ms";
  // Another workspace is not kept behind the flood.
  auto other = start("sync_project_files", server.args_for((tmp / "other").string()));
  const bool other_ran = server.wait_arrived(2);

  const std::size_t waiting = LongJobLimits{}.waiting_per_key;
  {
    std::lock_guard lock(answers_mu);
    EXPECT_EQ(refused, kCalls - 1 - static_cast<int>(waiting));
    EXPECT_TRUE(answers.empty()) << "a waiting run answered before it ran: " << answers[0];
  }
  EXPECT_LE(flooded.threads, idle.threads + 2);
  EXPECT_LE(flooded.descriptors, idle.descriptors + 2);
#ifndef KAVRIN_UNDER_ASAN
  EXPECT_LE(flooded.resident_kib, idle.resident_kib + 4 * 1024)
      << "idle " << idle.resident_kib << " KiB, flooded " << flooded.resident_kib << " KiB";
#endif
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server.release();
  EXPECT_TRUE(other_ran);
  EXPECT_EQ(instant.get(), "ok:false");
  EXPECT_EQ(first.get(), "ok:[]");
  EXPECT_EQ(other.get(), "ok:[]");
  runtime.wait_idle();
  // The waiting runs answered once they ran, in their own words: nothing left to fetch.
  EXPECT_EQ(answers, std::vector<std::string>(waiting, "ok:[]"));
  EXPECT_EQ(server.arrived(), 2);
}

// A call that waits is weighed by what it holds: beside one heavy waiting call (a member no
// argument asks for, as the page may send), a light one is refused.
TEST_F(SyncCommands, AHeavyWaitingCallLeavesNoRoomBesideIt) {
  HeldServer server;
  const json light = server.args_for((tmp / "ws").string());
  json heavy = light;
  heavy["padding"] = std::string(LongJobLimits{}.waiting_bytes, 'x');

  auto first = start("sync_project_files", light);
  ASSERT_TRUE(server.wait_arrived(1));
  auto waiting = start("sync_project_files", heavy);
  EXPECT_EQ(call("sync_project_files", light),
            "err:Çok fazla iş sırada bekliyor; lütfen biraz sonra tekrar deneyin.");
  server.release();
  EXPECT_EQ(first.get(), "ok:[]");
  EXPECT_EQ(waiting.get(), "ok:[]");
  runtime.wait_idle();
}

TEST_F(SyncCommands, ArgumentRejections) {
  EXPECT_EQ(call("verify_sync_status", json::parse(R"({"workspacePath":null,"files":{}})")),
            "err:invalid args `workspacePath` for command `verify_sync_status`: invalid type: "
            "null, expected a string");
  EXPECT_EQ(
      call(
          "get_pending_sync_files",
          json::parse(
              R"({"workspacePath":"/w","files":[{"fileId":1,"fileName":"a","folderPath":"","fileSize":1,"createdAt":""}]})")),
      "err:invalid args `files` for command `get_pending_sync_files`: missing field `url`");
  EXPECT_EQ(call("check_manifest_exists", json::object()),
            "err:invalid args `workspacePath` for command `check_manifest_exists`: command "
            "check_manifest_exists missing required key workspacePath");
}

}  // namespace
}  // namespace kavrin::shell
