// The two kitchen rows of the command table: their rejections, the jobs they start on
// threads of their own (the command pool stays free), the guard of one job per target
// version, and kavrin-invoke running the seed project's whole run against the local service.
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "core/tasks.hpp"
#include "kitchen_events.hpp"
#include "local_service.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/run.hpp"
#include "shell/commands/table.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A complete argument set for the packer command. Its exclusion list is deliberately not valid
// JSON: a job that tried to read it would end with a different error than the ones the tests
// expect.
json packer_args(std::string manifest, std::uint32_t target = 12, std::string api_url = "") {
  return {{"projectId", 501},         {"targetVersionId", target},
          {"versionName", "Yama"},    {"patchType", "MANDATORY_FIX"},
          {"manifestJson", manifest}, {"exclusionKeysJson", "[oops"},
          {"apiToken", "t"},          {"apiUrl", api_url}};
}

class KitchenCommands : public ::testing::Test {
 protected:
  // Jobs run on threads of their own and send events through app into sink. Both are destroyed
  // after TearDown, so every job has to be over by then.
  void TearDown() override { EXPECT_TRUE(wait_kitchen_jobs_idle(30s)); }

  // Sends one command and waits for its answer, giving "ok:" with compact JSON or "err:" with the
  // bare text. For the kitchen commands "ok:null" only means that the job was accepted; how it
  // ends shows in the events.
  std::string call(std::string_view name, const json& args) {
    std::promise<std::string> answered;
    Reply reply([&](bool ok, const json& v) {
      answered.set_value(ok ? "ok:" + dump_compact(v) : "err:" + v.get<std::string>());
    });
    EXPECT_TRUE(shell::dispatch_command({app, runtime}, Call{std::string(name), args}, reply));
    auto future = answered.get_future();
    if (future.wait_for(5s) != std::future_status::ready) return "no answer";
    return future.get();
  }

  testkit::TempDir tmp;
  // Declared after tmp, because it needs that folder's path and must be undone before the folder
  // is removed.
  testkit::ScopedEnv tmpdir_env{"TMPDIR", tmp.path().c_str()};
  RecordingSink sink;
  HeadlessApp app{sink, {}};
  TaskRuntime runtime{1};  // one worker: a job that held it would starve every other command
};

TEST_F(KitchenCommands, RejectionsStartNothing) {
  json missing = packer_args("");
  missing.erase("exclusionKeysJson");
  // Two faults at once: versionName has the wrong type and apiUrl is missing. The expected text
  // names only versionName, so checking stops at the first bad argument in order.
  json early = packer_args("");
  early["versionName"] = 5;
  early.erase("apiUrl");
  struct Case {
    const char* command;
    json args;
    const char* text;
  } cases[] = {
      {"kavrin_grand_packer_processor", missing,
       "invalid args `exclusionKeysJson` for command `kavrin_grand_packer_processor`: command "
       "kavrin_grand_packer_processor missing required key exclusionKeysJson"},
      {"kavrin_grand_packer_processor", early,
       "invalid args `versionName` for command `kavrin_grand_packer_processor`: invalid type: "
       "integer `5`, expected a string"},
      {"kavrin_hotfix_merge_processor",
       {{"projectId", 1}, {"targetVersionId", 1.5}},
       "invalid args `targetVersionId` for command `kavrin_hotfix_merge_processor`: invalid "
       "type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), std::string("err:") + c.text);
  // One value below the range, one that is not whole, and 4294967296, which is one more than the
  // largest 32-bit unsigned number.
  for (const json& id : {json(-1), json(1.5), json(4294967296)}) {
    json args = packer_args("");
    args["projectId"] = id;
    EXPECT_TRUE(
        call("kavrin_grand_packer_processor", args).starts_with("err:invalid args `projectId`"))
        << id;
  }
  // Checked before the accepted calls below, since those start jobs whose events would land in the
  // same sink.
  EXPECT_TRUE(wait_kitchen_jobs_idle(5s));
  EXPECT_TRUE(sink.events().empty());

  // Both ends of the 32-bit range are accepted. Only the answer matters here; TearDown waits for
  // the jobs these calls start.
  for (const json& id : {json(0), json(4294967295)}) {
    json args = packer_args("");
    args["projectId"] = id;
    EXPECT_EQ(call("kavrin_grand_packer_processor", args), "ok:null") << id;
  }
}

TEST_F(KitchenCommands, AnEmptyManifestEndsEitherJobInErrorMode) {
  // The answer is a success although the job fails. From then on errors travel as events: a log
  // line and then an error event with the same text.
  EXPECT_EQ(call("kavrin_grand_packer_processor", packer_args("")), "ok:null");
  ASSERT_TRUE(wait_kitchen_jobs_idle(10s));
  EXPECT_EQ(kitchen_events(sink), (std::vector<std::string>{
                                      "log: 🚀 Host Grand Packer motoru başlatıldı...",
                                      "log: ❌ authConfig eksik",
                                      "error: authConfig eksik",
                                  }));

  // A sink and an app of its own keep the merge job's events apart from the packer's. Both are
  // local, so the job must be idle before the test returns.
  RecordingSink merge_sink;
  HeadlessApp merge_app(merge_sink, {});
  std::promise<std::string> answered;
  shell::dispatch_command(
      {merge_app, runtime},
      Call{"kavrin_hotfix_merge_processor", json{{"projectId", 501},
                                                 {"targetVersionId", 12},
                                                 {"manifestJson", "{}"},
                                                 {"apiToken", ""},
                                                 {"apiUrl", ""}}},
      Reply([&](bool ok, const json& v) { answered.set_value(ok ? dump_compact(v) : "err"); }));
  EXPECT_EQ(answered.get_future().get(), "null");
  ASSERT_TRUE(wait_kitchen_jobs_idle(10s));
  auto events = kitchen_events(merge_sink);
  // Stops the test here if the count is wrong, so the indexes below stay within the list.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "log: 🚀 Host Merge Motoru başlatıldı...");
  EXPECT_TRUE(
      events[1].starts_with("log: ❌ Birleştirme manifestosunda hotfixesToMerge listesi yok."));
  EXPECT_TRUE(
      events[2].starts_with("error: Birleştirme manifestosunda hotfixesToMerge listesi yok."));
}

// 100,000 levels (200 KB) in a JSON text a job reads end that job in its own words before
// anything else; the program lives on. The exclusion list is carried unread, so even that
// makes no difference to a run.
TEST_F(KitchenCommands, DeeplyNestedTextsEndTheJobInErrorMode) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The nesting sits under a key of no meaning beside otherwise acceptable fields, so depth is the
  // only thing wrong with this text.
  const std::string manifest = R"({"authConfig":{},"databaseDump":{"assets":[]},"x":)" + deep + "}";
  const std::pair<json, std::string> cases[] = {
      {packer_args(manifest), "manifestJson okunamadı: 512 düzeyden derin iç içe yapı."},
  };
  // The events since `from`.
  auto since = [&](std::size_t from) {
    auto all = kitchen_events(sink);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  for (const auto& [args, failure] : cases) {
    const std::size_t from = sink.events().size();
    EXPECT_EQ(call("kavrin_grand_packer_processor", args), "ok:null");
    ASSERT_TRUE(wait_kitchen_jobs_idle(10s));
    EXPECT_EQ(since(from), (std::vector<std::string>{
                               "log: 🚀 Host Grand Packer motoru başlatıldı...",
                               "log: ❌ " + failure,
                               "error: " + failure,
                           }));
  }
  // The same job with a plain and with a deeply nested exclusion list: the same events.
  std::vector<std::string> runs[2];
  for (int i = 0; i < 2; ++i) {
    json args = packer_args(R"({"authConfig":{},"databaseDump":{"assets":[]}})");
    args["exclusionKeysJson"] = i == 0 ? "[]" : deep;
    const std::size_t from = sink.events().size();
    EXPECT_EQ(call("kavrin_grand_packer_processor", args), "ok:null");
    ASSERT_TRUE(wait_kitchen_jobs_idle(10s));
    runs[i] = since(from);
  }
  // A run that fails at once gives exactly three events. More than three shows that both runs got
  // past reading their texts, so that their being equal says something about the exclusion list.
  EXPECT_GT(runs[0].size(), 3u);
  EXPECT_EQ(runs[0], runs[1]);

  const std::size_t from = sink.events().size();
  EXPECT_EQ(call("kavrin_hotfix_merge_processor", {{"projectId", 501},
                                                   {"targetVersionId", 12},
                                                   {"manifestJson", manifest},
                                                   {"apiToken", ""},
                                                   {"apiUrl", ""}}),
            "ok:null");
  ASSERT_TRUE(wait_kitchen_jobs_idle(10s));
  EXPECT_EQ(since(from), (std::vector<std::string>{
                             "log: 🚀 Host Merge Motoru başlatıldı...",
                             "log: ❌ manifestJson okunamadı: 512 düzeyden derin iç içe yapı.",
                             "error: manifestJson okunamadı: 512 düzeyden derin iç içe yapı.",
                         }));
}

TEST_F(KitchenCommands, StalledJobsLeaveThePoolFreeAndOneTargetVersionRunsOnce) {
  std::promise<void> release;
  // Shared, because three handlers wait on the same signal and a plain future could be waited on
  // by only one owner.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived{0};
  testkit::LoopbackHttpServer stalled([&](const testkit::HttpExchange&, testkit::HttpReply& r) {
    ++arrived;
    released.wait();
    r.send(testkit::http_head(200, 2) + "{}");
  });
  // One asset with an archive key gives each job something to ask the service for, and that
  // request is where it gets stuck.
  const std::string manifest =
      R"({"authConfig":{},"databaseDump":{"assets":[{"metadata":{"archiveKey":"a.zip"}}]}})";
  // Three different target versions, so the guard of one job per target lets all of them run side
  // by side.
  for (std::uint32_t target : {20, 21, 22})
    EXPECT_EQ(
        call("kavrin_grand_packer_processor", packer_args(manifest, target, stalled.url("/api"))),
        "ok:null");
  // Every job waits on the service; an instant command still answers at once.
  const auto started = std::chrono::steady_clock::now();
  // The pool has a single worker. If a stalled job occupied it, this call would give up after 5
  // seconds with "no answer".
  EXPECT_EQ(call("greet", {{"name", "Ayşe"}}), "ok:\"Merhaba Ayşe! Kavrin'den selamlar.\"");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(kitchen_jobs_running(), 3u);
  // A job counts from when it is queued; it holds its target once it is asking the service.
  for (int i = 0; i < 400 && arrived < 3; ++i) std::this_thread::sleep_for(25ms);
  ASSERT_EQ(arrived, 3);

  // A second job for target version 20 is refused while the first one runs.
  RecordingSink second;
  HeadlessApp second_app(second, {});
  std::promise<std::string> answered;
  shell::dispatch_command(
      {second_app, runtime},
      Call{"kavrin_grand_packer_processor", packer_args(manifest, 20, stalled.url("/api"))},
      Reply([&](bool, const json& v) { answered.set_value(dump_compact(v)); }));
  // The refusal is not in the answer, which is null as for an accepted job. It shows only in the
  // events of the second app.
  EXPECT_EQ(answered.get_future().get(), "null");
  // Waiting for idle is impossible here, because the three stalled jobs are still running. The
  // loop looks for the refused job's three events instead, for up to 5 seconds.
  for (int i = 0; i < 100 && second.events().size() < 3; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(kitchen_events(second),
            (std::vector<std::string>{
                "log: 🚀 Host Grand Packer motoru başlatıldı...",
                "log: ❌ Bu hedef sürüm (20) için zaten bir paketleme işi sürüyor.",
                "error: Bu hedef sürüm (20) için zaten bir paketleme işi sürüyor.",
            }));

  // Must come before the wait below: until it is set, the handlers hold back their replies and no
  // job can end.
  release.set_value();
  ASSERT_TRUE(wait_kitchen_jobs_idle(20s));
  // Each stalled job then found its archive missing from the reply: an error-mode end each.
  EXPECT_EQ(sink.payloads(kErrorEvent).size(), 3u);
  EXPECT_TRUE(sink.payloads(kDoneEvent).empty());
}

TEST(KitchenInvoke, RunsTheSeedProjectAgainstTheLocalService) {
  testkit::TempDir tmp;
  testkit::LocalService service;
  auto users =
      parse_strict(testkit::read_file(testkit::source_dir() / "tools/service/seed/users.json"));
  // The manifest is fetched from the service as the first seed user, so the run works on what the
  // service really hands out and takes its job token from there too.
  const json manifest = service.call(
      "GET", "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX",
      nullptr, (*users.value)[0]["accessToken"].get<std::string>());
  const json args = {{"projectId", 501},
                     {"targetVersionId", 12},
                     {"versionName", "Yama 1.1"},
                     {"patchType", "MANDATORY_FIX"},
                     {"manifestJson", dump_compact(manifest)},
                     {"exclusionKeysJson", "[]"},
                     {"apiToken", manifest["authConfig"]["colabFinishAuthToken"]},
                     {"apiUrl", service.api + "/api"}};
  fs::create_directories(tmp / "home");
  ProcessSpec spec;
  spec.program = fs::path(KAVRIN_BINARY_DIR) / "kavrin-invoke";
  // The tool is told to stay until the done event or for 60 seconds, since the command's own
  // answer arrives long before the job is finished.
  spec.args = {
      "--wait-event",    "host-mutfak-done", "--timeout", "60", "kavrin_grand_packer_processor",
      dump_compact(args)};
  spec.env = {{"HOME", (tmp / "home").string()},
              {"XDG_DATA_HOME", ""},
              {"TMPDIR", tmp.path().string()},
              {"KAVRIN_TEST_DRIVE_URL", service.api}};
  auto ran = run_capture(spec);
  ASSERT_TRUE(ran) << ran.error();
  // The run delivers the package: the done event ends the wait.
  EXPECT_EQ(ran->exit.code, 0) << ran->out << ran->err;

  std::vector<std::string> lines;
  bool answered = false;
  // Each output line is one JSON object. If the last line has no newline, find gives npos, substr
  // takes the rest and the position jumps to the end, which ends the loop.
  for (std::size_t at = 0; at < ran->out.size();) {
    std::size_t end = ran->out.find('\n', at);
    auto line = parse_strict(ran->out.substr(at, end - at));
    at = end == std::string::npos ? ran->out.size() : end + 1;
    ASSERT_TRUE(line);
    // The command's answer is mixed in with the events. It is noted and left out of lines, so the
    // checks on the first and last entries see events only.
    if (line.value->contains("ok")) {
      answered = (*line.value)["ok"].is_null();
      continue;
    }
    const std::string event = (*line.value)["event"].get<std::string>();
    lines.push_back((event == "host-mutfak-log" ? "log: " : event + ": ") +
                    (*line.value)["payload"].get<std::string>());
  }
  EXPECT_TRUE(answered);
  // Guards the access to the last but one entry: with fewer lines the unsigned subtraction would
  // wrap around.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "log: 🚀 Host Grand Packer motoru başlatıldı...");
  EXPECT_EQ(lines[lines.size() - 2], "log: 🎉 Sistem Başarıyla Güncellendi!");
  EXPECT_EQ(lines.back(), "host-mutfak-done: ");
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("host-mutfak-error")) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "log:   ↪ Ayıklandı: Audio/vo/intro_01.wav"),
            lines.end());
  auto requests = service.request_lines();
  ASSERT_GE(requests.size(), 3u);
  // The end of a run in order: ask for an upload address, upload the package, then report back.
  // Reporting before the upload would announce a package that is not there yet. The upload is
  // matched by its beginning, as the rest of its name is not fixed here.
  EXPECT_EQ(requests[requests.size() - 3], "POST api /api/projects/501/hotfix/upload-url");
  EXPECT_TRUE(requests[requests.size() - 2].starts_with(
      "PUT cdn /storage/packages/golgelerin-sarkisi/FULL_TR_"));
  EXPECT_EQ(requests.back(), "POST api /api/kitchen/callback");
}

}  // namespace
}  // namespace kavrin::mutfak
