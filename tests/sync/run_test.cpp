// Sync runs against real HTTP servers on 127.0.0.1: transfers in flight, events and percent
// values, failure texts and their order, the manifest, the bearer token, stalled servers,
// conversions beside transfers, serialised runs, flat memory and a killed run.
#include "sync/run.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/claim.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "sync/pending.hpp"
#include "testkit/child_process.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"

// Drives sync_project_files against loopback HTTP servers and checks what it returns, the
// sync-progress events it sends, and the files and manifest it leaves on disk. The SyncRun fixture
// supplies a fresh workspace, a resource folder and a recording sink; run() blocks until the sync
// ends, while start() puts it on another thread. Where order matters, the server's handlers park
// in a Hold: the test waits for an exact state, opens one name, and waits for the effect before
// opening the next. Servers and Holds are declared before the future from start(), so they outlive
// the run that uses them.
extern char** environ;

namespace kavrin::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testkit::ClosedPort;
using testkit::http_head;
using testkit::HttpExchange;
using testkit::HttpReply;
using testkit::LoopbackHttpServer;
using testkit::TempDir;
using Clock = std::chrono::steady_clock;

// Waits for a condition another thread brings about; the limit only keeps a broken run from
// hanging the suite.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  // The condition is tested before the clock, so it is evaluated at least once and a condition
  // that already holds returns at once. After a miss past the deadline the answer is false, which
  // callers mostly wrap in ASSERT_TRUE.
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Holds each request in its handler until the test lets it go, and counts the requests in
// flight: a request counts from its arrival until just before its last byte is sent, so the
// count can never run ahead of the client's own.
class Hold {
 public:
  // Called from the server's handler threads. The arrival, the count and the peak change under one
  // lock, so a waiting test sees them move together. The wait gives up after 30 seconds, so a test
  // that stops early without opening its names does not leave handlers parked for good.
  void enter(const std::string& name) {
    std::unique_lock lock(mu_);
    arrivals_.push_back(name);
    max_ = std::max(max_, ++in_flight_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return all_open_ || open_.count(name) > 0; });
  }
  // Handlers call this before their last bytes go out. If the count fell only after the send, the
  // client could finish, start its next transfer and have it counted as a ninth while the old one
  // was still in the total.
  void leave() {
    std::lock_guard lock(mu_);
    --in_flight_;
    changed_.notify_all();
  }
  // A name may be opened before its request arrives: it stays in the set, so a later enter() for
  // it passes straight through. The text must equal what the handler gave enter(), either the
  // whole target or just the last part of it.
  void open(const std::string& name) {
    std::lock_guard lock(mu_);
    open_.insert(name);
    changed_.notify_all();
  }
  void open_all() {
    std::lock_guard lock(mu_);
    all_open_ = true;
    changed_.notify_all();
  }
  // Both numbers must match exactly, not merely be reached. That works because held handlers
  // cannot leave, so the expected state stays put once it is there; too many arrivals make the
  // wait run out and return false.
  bool wait_for(std::size_t arrivals, int in_flight) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return arrivals_.size() == arrivals && in_flight_ == in_flight;
    });
  }
  std::vector<std::string> arrivals() const {
    std::lock_guard lock(mu_);
    return arrivals_;
  }
  int max_in_flight() const {
    std::lock_guard lock(mu_);
    return max_;
  }

 private:
  mutable std::mutex mu_;
  // One condition variable serves the handlers and the test, which wait on different predicates.
  // Hence the notify_all calls: a single wake-up could land on a thread whose predicate is still
  // false.
  std::condition_variable changed_;
  std::vector<std::string> arrivals_;
  std::set<std::string> open_;
  bool all_open_ = false;
  int in_flight_ = 0;
  // The highest in_flight_ seen so far. It never goes down, so a brief excess over the limit still
  // shows when the test reads it at the end.
  int max_ = 0;
};

// Deterministic bytes for a body, different per name.
std::string body_for(std::string_view name, std::size_t size = 3000) {
  std::string out(size, '\0');
  // The hash is the same for equal names within one process, so a handler and the test can each
  // build the body and compare. It is not meant to be stored or shared between processes.
  std::size_t h = std::hash<std::string_view>{}(name);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((h >> (i % 7)) + i * 31);
  return out;
}

// Takes the text after the last slash: "/m/f01.png" gives "f01.png". With no slash, rfind returns
// npos, and npos + 1 wraps to 0, so the whole text comes back.
std::string target_name(const std::string& target) {
  return target.substr(target.rfind('/') + 1);
}

SyncFile file_at(const std::string& url, std::string folder, std::string name,
                 std::uint64_t size = 100, std::string created = "2026-02-03T04:05:06Z") {
  SyncFile f;
  // This must come before the next statement, which moves name away. The id is an object such as
  // {"id": "c.png"}, so tests can check that a structured id reaches the manifest unchanged.
  f.fileId = json{{"id", name}};
  f.fileName = std::move(name);
  f.folderPath = std::move(folder);
  f.fileSize = size;
  f.createdAt = std::move(created);
  f.url = url;
  return f;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted to suit ElementsAre. The
  // comparison is by bytes: "Take 1.wav" comes before "bad.wav" because capitals sort first.
  std::sort(out.begin(), out.end());
  return out;
}

json read_json(const fs::path& p) {
  auto parsed = parse_strict(testkit::read_file(p));
  // A parse failure is recorded but does not stop the test, since ASSERT cannot be used in a
  // function that returns a value. The caller then gets a null JSON value instead of a
  // dereferenced empty result.
  EXPECT_TRUE(parsed) << parsed.error;
  return parsed ? *parsed.value : json();
}

// One progress payload reduced to its two fields. The defaulted comparison lets ElementsAre match
// whole events, and the stream operator makes a mismatch print as "33 message" instead of raw
// bytes.
struct Event {
  std::uint32_t percent;
  std::string message;
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.percent << " " << e.message;
}

class SyncRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings inherited from the developer's shell could send the loopback requests
    // elsewhere, so they are cleared before a test makes any.
    testkit::clear_proxy_environment();
    app_.resource_dir_ = resources_.path();  // empty: FFmpeg from the search path
  }

  Result<std::vector<std::string>> run(const std::vector<SyncFile>& files,
                                       const std::string& token = "") {
    return sync_project_files(app_, workspace_.path().string(), files, token, options_);
  }
  std::future<Result<std::vector<std::string>>> start(std::vector<SyncFile> files,
                                                      std::string token = "") {
    // The list and the token are copied into the task, so the caller's variables may change or go
    // away. Only this is shared. The future of std::async blocks in its destructor, so an ASSERT
    // that returns early still waits for the run before the fixture is destroyed.
    return std::async(std::launch::async, [this, files = std::move(files), token] {
      return sync_project_files(app_, workspace_.path().string(), files, token, options_);
    });
  }
  std::vector<Event> events() const {
    std::vector<Event> out;
    for (const auto& p : sink_.payloads("sync-progress")) {
      // Checks the key order of the serialised payload as well as its values: "percent" has to be
      // the first key in the text. The sink keeps the payloads of every run in a test, so after a
      // second run the newest event is at back().
      EXPECT_EQ(dump_compact(p).rfind(R"({"percent":)", 0), 0u) << p;
      out.push_back({p["percent"].get<std::uint32_t>(), p["message"].get<std::string>()});
    }
    return out;
  }
  fs::path manifest_path() const { return workspace_ / ".kavrin_manifest.json"; }
  // An FFmpeg that only copies its input to its output.
  void write_copying_ffmpeg() {
    // The script takes the third argument as input and the fourth as output, so it depends on the
    // order in which the sync passes FFmpeg's arguments. A changed command line needs changes here
    // and in the other scripts of this kind.
    testkit::write_file(resources_ / "ffmpeg", "#!/bin/sh\nexec cp \"$3\" \"$4\"\n");
    fs::permissions(resources_ / "ffmpeg", fs::perms::owner_all);
  }

  TempDir workspace_;
  TempDir resources_;
  // sink_ must stay declared above app_: members are initialised in declaration order, and app_ is
  // constructed from sink_.
  RecordingSink sink_;
  HeadlessApp app_{sink_, {}};
  SyncRunOptions options_;
};

TEST(SyncPercent, SinglePrecisionTruncation) {
  // The float nearest 0.53 lies just below it, and times 100 gives about 52.999996, which
  // truncates to 52. Integer arithmetic or rounding would give 53, so this pins the
  // single-precision result; 59 of 100 drops to 58 in the same way.
  EXPECT_EQ(sync_percent(53, 100), 52u);
  EXPECT_EQ(sync_percent(59, 100), 58u);
  EXPECT_EQ(sync_percent(1, 3), 33u);
  EXPECT_EQ(sync_percent(2, 3), 66u);
  // A number divided by itself is exactly 1 in floating point, so a finished run reaches 100
  // whatever the total, even for totals whose reciprocal has no exact float.
  for (int total : {1, 3, 7, 100, 999, 123457}) EXPECT_EQ(sync_percent(total, total), 100u);
}

TEST_F(SyncRun, NeverMoreThanEightInFlightAndEightKeptBusy) {
  Hold hold;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    hold.enter(x.target);
    const std::string body = body_for(x.target);
    // The head goes out first, the count drops, and only then the body follows. The client cannot
    // regard the transfer as ended before the body, so the refill it triggers arrives after
    // leave().
    r.send(http_head(200, body.size()));
    hold.leave();
    r.send(body);
  });
  std::vector<SyncFile> files;
  for (int i = 0; i < 20; ++i) {
    auto name = fmt::format("f{:02}.png", i);
    files.push_back(file_at(server.url("/m/" + name), "Ses", name));
  }
  auto done = start(files);

  // Let them go in a scrambled order, so they end in another order than they started; after
  // each end the run refills to eight while files remain.
  const std::size_t scramble[] = {3, 0, 7, 1, 6, 2, 5, 4};
  std::set<std::string> released;
  while (released.size() < 20) {
    // With r files released, 8 + r have started, up to 20, and the smaller of 8 and 20 - r are in
    // flight. At r = 12 that is 20 started and 8 held; at r = 13 it is 20 and 7, as nothing is
    // left to refill with.
    const std::size_t started = std::min<std::size_t>(20, 8 + released.size());
    const int in_flight = static_cast<int>(std::min<std::size_t>(8, 20 - released.size()));
    ASSERT_TRUE(hold.wait_for(started, in_flight))
        << "released " << released.size() << ", arrived " << hold.arrivals().size();
    std::vector<std::string> held;
    for (const auto& name : hold.arrivals())
      if (!released.count(name)) held.push_back(name);
    // Picks among the held requests in arrival order. In the first round scramble[0] is 3, so the
    // fourth arrival ends first. The second modulo matters near the end: at 18 released,
    // scramble[2] is 7 but only two are held, so index 1 is taken.
    const std::string next = held[scramble[released.size() % 8] % held.size()];
    released.insert(next);
    hold.open(next);
    // One progress event per ended transfer, after the first one (the last is followed by
    // the closing event).
    ASSERT_TRUE(eventually([&] { return events().size() >= released.size() + 1; }));
  }
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  // Equality tests both sides: more than 8 breaks the limit, and fewer would mean the slots were
  // never all in use.
  EXPECT_EQ(hold.max_in_flight(), 8);
  EXPECT_EQ(hold.arrivals().size(), 20u);
  for (const auto& f : files)
    EXPECT_EQ(testkit::read_file(workspace_ / "Ses" / f.fileName), body_for("/m/" + f.fileName));
}

TEST_F(SyncRun, EventsPercentsAndTheManifestOfARunWithAFailure) {
  Hold hold;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    hold.enter(x.target);
    hold.leave();
    if (target_name(x.target) == "a.png") {
      r.send(http_head(404, 9) + "not found");
      return;
    }
    const std::string body = body_for(x.target);
    r.send(http_head(200, body.size()) + body);
  });
  std::vector<SyncFile> files = {file_at(server.url("/a.png"), "Ham", "a.png"),
                                 file_at(server.url("/b.png"), "Ham", "b.png", 777, "b-time"),
                                 file_at(server.url("/c.png"), "", "c.png")};
  // Replaces the object id with a bare number, so the manifest check below covers ids of both JSON
  // kinds.
  files[1].fileId = 42;
  testkit::write_file(workspace_ / "Ham/a.png", "an older a");
  auto done = start(files);
  ASSERT_TRUE(hold.wait_for(3, 3));
  for (const char* name : {"/a.png", "/b.png", "/c.png"}) {
    // Counting the events before each opening and waiting for one more means a transfer is fully
    // handled before the next is let go. That fixes the event order to a, b, c, although all three
    // were in flight together.
    const std::size_t before = events().size();
    hold.open(name);
    ASSERT_TRUE(eventually([&] { return events().size() >= before + 1; }));
  }
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result, ElementsAre("HTTP 404 Not Found: a.png"));
  // A failed file counts as ended too, so the percent moves on: 1 of 3 gives 33, 2 of 3 gives 66.
  // The failure text takes the place of the download text for that step, and the closing event
  // repeats 100 with the number of failures.
  EXPECT_THAT(events(), ElementsAre(Event{0, "Kıyaslama yapılıyor..."},
                                    Event{33, "Hata Atlandı: HTTP 404 Not Found: a.png"},
                                    Event{66, "İndiriliyor: 2/3"}, Event{100, "İndiriliyor: 3/3"},
                                    Event{100, "Tamamlandı (1 hata)"}));
  // The failed file's older copy is untouched and nothing of the error answer stays.
  EXPECT_EQ(testkit::read_file(workspace_ / "Ham/a.png"), "an older a");
  EXPECT_THAT(names_in(workspace_ / "Ham"), ElementsAre("a.png", "b.png"));  // no part file

  const json m = read_json(manifest_path());
  ASSERT_EQ(m["files"].size(), 2u);
  const json& b = m["files"]["Ham/b.png"];
  EXPECT_EQ(b["file_id"], 42);
  EXPECT_EQ(b["file_size"], 777);  // the list's size, not the bytes received
  EXPECT_EQ(b["created_at"], "b-time");
  // Accepts a date and time with an optional fraction of 3 to 9 digits and a numeric offset such
  // as +03:00. A trailing "Z" does not match, so a time written in that form would fail here.
  EXPECT_TRUE(
      std::regex_match(b["synced_at"].get<std::string>(),
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?[+-]\d\d:\d\d)")))
      << b["synced_at"];
  EXPECT_EQ(m["files"]["c.png"]["file_id"], json({{"id", "c.png"}}));
  // The keys are read back in the order the object holds them. Alphabetical order would put
  // created_at first, so this checks that the written order is kept.
  std::vector<std::string> keys;
  for (const auto& [k, v] : m["files"]["Ham/b.png"].items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("file_id", "file_size", "created_at", "synced_at"));

  // The workspace is complete for what arrived; a's failure keeps it pending.
  auto pending = compute_pending_sync_files(workspace_.path().string(), files);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].fileName, "a.png");
}

TEST_F(SyncRun, FailureTextsComeInTheOrderTransfersEnded) {
  Hold hold;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    const std::string name = target_name(x.target);
    hold.enter(name);
    hold.leave();
    if (name == "gone.png") {
      r.send(http_head(404, 0));
    } else if (name == "odd.png") {
      r.send(http_head(599, 0));
    } else if (name == "cut.png") {
      // The head promises 100 bytes and 40 follow, which is where the "60 bytes remaining" in the
      // expected text comes from.
      r.send(http_head(200, 100) + std::string(40, 'x'));  // and hang up
    } else {
      r.send(http_head(200, 5) + "bytes");
    }
  });

  testkit::write_file(workspace_ / "cut.png", "an older cut");
  // The inner folder keeps dir.png from being empty, so an ordinary remove cannot clear it out of
  // the way and the finished download cannot take its place.
  fs::create_directories(workspace_ / "dir.png/inside");  // a folder where the file goes
  std::vector<SyncFile> files = {
      file_at(server.url("/gone.png"), "deep/er/est", "gone.png"),
      file_at(server.url("/odd.png"), "", "odd.png"),
      file_at(server.url("/cut.png"), "", "cut.png"),
      file_at(server.url("/dir.png"), "", "dir.png"),
      file_at(server.url("/escape.png"), "../outside", "escape.png"),
      file_at("file:///etc/passwd", "", "local.png"),
  };
  auto done = start(files);
  // The refused path and the refused scheme end before any server answers.
  ASSERT_TRUE(hold.wait_for(4, 4));
  // Three events are the opening one and the two refusals. Waiting for them before any name is
  // opened ensures the refusals hold the first two places in the failure list.
  ASSERT_TRUE(eventually([&] { return events().size() == 3; }));
  for (const char* name : {"dir.png", "cut.png", "odd.png", "gone.png"}) {
    // Each name is opened only after the previous one's event is in, so the transfers end in the
    // reverse of their order in the list. List order and end order therefore cannot be confused in
    // the result.
    const std::size_t before = events().size();
    hold.open(name);
    ASSERT_TRUE(eventually([&] { return events().size() >= before + 1; }));
  }
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 6u);
  // The first two failures are the refusals, whose order relative to each other is not fixed, so
  // they are compared as a set further down. From index 2 on, the order was set by the loop above
  // and is checked exactly.
  const std::vector<std::string> tail(result->begin() + 2, result->end());
  EXPECT_THAT(
      tail,
      ElementsAre(
          "Yazma Hatası (dir.png): Is a directory",
          "Veri Hatası (cut.png): Yanıt eksik geldi (transfer closed with 60 bytes remaining to "
          "read)",
          "HTTP 599 <unknown status code>: odd.png", "HTTP 404 Not Found: gone.png"));
  std::set<std::string> first_two(result->begin(), result->begin() + 2);
  EXPECT_EQ(first_two.count("Geçersiz Yol (escape.png): dosya çalışma klasörünün dışına çıkıyor"),
            1u);
  EXPECT_EQ(std::count_if(first_two.begin(), first_two.end(),
                          [](const std::string& s) {
                            return s.starts_with(
                                "Bağlantı Hatası (local.png): \"file\" adresleri açılmaz");
                          }),
            1);
  // The events carry the same texts in the same order.
  const auto ev = events();
  // Index 0 of the events is the opening message, so failure i belongs to event i + 1.
  for (std::size_t i = 0; i < result->size(); ++i)
    EXPECT_EQ(ev[i + 1].message, "Hata Atlandı: " + (*result)[i]);
  EXPECT_EQ(ev.back(), (Event{100, "Tamamlandı (6 hata)"}));

  EXPECT_EQ(testkit::read_file(workspace_ / "cut.png"), "an older cut");
  EXPECT_TRUE(fs::is_directory(workspace_ / "deep/er/est"));  // made before the request
  EXPECT_TRUE(fs::is_empty(workspace_ / "deep/er/est"));
  EXPECT_FALSE(fs::exists(workspace_.path().parent_path() / "outside"));
  EXPECT_EQ(server.seen().size(), 4u);  // nothing was asked for the refused ones
  // Every file failed: the manifest is still written, with what it had (nothing).
  EXPECT_EQ(testkit::read_file(manifest_path()), "{\n  \"files\": {}\n}");
}

TEST_F(SyncRun, AConnectionRefusedFailsThatFileOnly) {
  // Declared first and kept alive for the whole test, since its port number is what the first
  // file's address is built from.
  const ClosedPort closed_port;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    r.send(http_head(204, std::nullopt));  // success without a body: an empty file
  });
  auto result =
      run({file_at(fmt::format("http://127.0.0.1:{}/x.png", closed_port.port()), "", "x.png"),
           file_at(server.url("/empty.png"), "", "empty.png")});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_THAT((*result)[0], HasSubstr("Bağlantı Hatası (x.png): "));
  // The leading letter is left out so that "Connect" and "connect" both match, whichever way the
  // transport words the error.
  EXPECT_THAT((*result)[0], HasSubstr("onnect"));
  EXPECT_EQ(fs::file_size(workspace_ / "empty.png"), 0u);
  EXPECT_TRUE(read_json(manifest_path())["files"].contains("empty.png"));
}

TEST_F(SyncRun, NothingPendingWritesNothing) {
  LoopbackHttpServer server(
      [&](const HttpExchange& x, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  // An empty list: no manifest is created.
  auto result = run({});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_THAT(events(),
              ElementsAre(Event{0, "Kıyaslama yapılıyor..."}, Event{100, "Her şey güncel!"}));
  EXPECT_FALSE(fs::exists(manifest_path()));

  // Everything present and recorded: the manifest stays byte for byte, on the same inode.
  const std::vector<SyncFile> files = {file_at(server.url("/a.png"), "A", "a.png")};
  // This first run downloads the file and creates the manifest that the second run is then
  // compared with. It accounts for the single request the server is expected to have seen at the
  // end.
  ASSERT_TRUE(run(files));
  const std::string before = testkit::read_file(manifest_path());
  struct stat st_before {};
  ASSERT_EQ(::stat(manifest_path().c_str(), &st_before), 0);
  result = run(files);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(events().back(), (Event{100, "Her şey güncel!"}));
  struct stat st_after {};
  ASSERT_EQ(::stat(manifest_path().c_str(), &st_after), 0);
  // Comparing contents alone would miss a rewrite with the same bytes. Replacing the file by
  // rename would give it a new inode, so an equal inode together with equal bytes shows it was
  // left alone.
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);
  EXPECT_EQ(testkit::read_file(manifest_path()), before);
  EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(SyncRun, TheManifestIsReplacedAtomicallyAndKeepsOtherEntries) {
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    const std::string body = body_for(x.target);
    r.send(http_head(200, body.size()) + body);
  });
  // The bare "x.png" entry must not count as a record of A/x.png or B/x.png: both are still
  // expected to be fetched, and the old entry is expected to survive beside them.
  testkit::write_file(
      manifest_path(),
      R"({"files":{"old/kept.png":{"file_id":9,"file_size":1,"created_at":"k","synced_at":"s"},)"
      R"("x.png":{"file_id":8,"file_size":1,"created_at":"older","synced_at":"s"}}})");
  struct stat st_before {};
  ASSERT_EQ(::stat(manifest_path().c_str(), &st_before), 0);
  // Two files of one name in two folders, and an older manifest's bare-name entry.
  auto result = run({file_at(server.url("/A/x.png"), "A", "x.png"),
                     file_at(server.url("/B/x.png"), "B", "x.png")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  const json m = read_json(manifest_path());
  std::vector<std::string> names;
  for (const auto& [k, v] : m["files"].items()) names.push_back(k);
  // The new entries come before the two that were already there, so the file keys are written in
  // byte order, not in the order they were added. The capitals A and B sort ahead of the small
  // letters.
  EXPECT_THAT(names, ElementsAre("A/x.png", "B/x.png", "old/kept.png", "x.png"));
  EXPECT_EQ(testkit::read_file(workspace_ / "A/x.png"), body_for("/A/x.png"));
  EXPECT_EQ(testkit::read_file(workspace_ / "B/x.png"), body_for("/B/x.png"));
  struct stat st_after {};
  ASSERT_EQ(::stat(manifest_path().c_str(), &st_after), 0);
  EXPECT_NE(st_after.st_ino, st_before.st_ino);  // a new file renamed over the old
  for (const auto& e : fs::directory_iterator(workspace_.path()))
    EXPECT_THAT(e.path().filename().string(), ::testing::Not(HasSubstr("tmp")));
}

TEST_F(SyncRun, AManifestThatDoesNotParseIsReplacedByWhatArrived) {
  LoopbackHttpServer server(
      [&](const HttpExchange& x, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  // This is well-formed JSON, but the entry has only a file_id and lacks the size and both times.
  // The test expects such a manifest to count as no record, so a.png is fetched again although a
  // file of that name is present.
  testkit::write_file(manifest_path(), R"({"files":{"a.png":{"file_id":1}}})");
  testkit::write_file(workspace_ / "a.png", "present");
  auto result = run({file_at(server.url("/a.png"), "", "a.png")});
  ASSERT_TRUE(result) << result.error();
  const json m = read_json(manifest_path());
  ASSERT_EQ(m["files"].size(), 1u);
  // 100 is the default size in file_at, while the server sends 5 bytes: the manifest records the
  // list's value.
  EXPECT_EQ(m["files"]["a.png"]["file_size"], 100);
  EXPECT_EQ(testkit::read_file(workspace_ / "a.png"), "bytes");
}

TEST_F(SyncRun, AManifestThatCannotBeReadRejectsNamingTheFile) {
  LoopbackHttpServer server(
      [&](const HttpExchange& x, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  const std::vector<SyncFile> files = {file_at(server.url("/a.png"), "", "a.png")};
  // The bytes FF and FE can never occur in valid UTF-8. Unlike a manifest that is readable but
  // malformed, this one is expected to reject the whole run and not to be replaced.
  testkit::write_file(manifest_path(), "{\"files\":{\"\xff\xfe\":1}}");
  auto result = run(files);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "stream did not contain valid UTF-8 at path " + manifest_path().string());

  fs::remove(manifest_path());
  // Creating a folder below the manifest's path turns the path itself into a folder, so opening it
  // fails in another way from the bad bytes above.
  fs::create_directories(manifest_path() / "x");
  result = run(files);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory at path " + manifest_path().string());
  // Not even the opening event was sent in either attempt, so the manifest has to be read before
  // the run reports progress or asks for anything.
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(SyncRun, AMissingWorkspaceIsCreatedAndAnUncreatableOneRejects) {
  LoopbackHttpServer server(
      [&](const HttpExchange& x, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  const fs::path nested = workspace_ / "a/b/ws";
  auto result = sync_project_files(app_, nested.string(), {file_at(server.url("/x"), "", "x.png")},
                                   "", options_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testkit::read_file(nested / "x.png"), "bytes");

  testkit::write_file(workspace_ / "plain", "a file");
  // The parent of ws is a regular file, so the folder cannot be made. The list is empty on
  // purpose: the rejection must come even when there is nothing to fetch.
  result = sync_project_files(app_, (workspace_ / "plain/ws").string(), {}, "", options_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory");
}

TEST_F(SyncRun, TheTokenGoesOnlyWhereTheScopeAllows) {
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> auth;  // target -> Authorization values
  auto record = [&](const HttpExchange& x) {
    // Two servers answer on their own threads and share one map, so recording takes the lock. The
    // tests below read the map without it, which is sound because run() has returned and no
    // request is left.
    std::lock_guard lock(mu);
    // Looking the target up creates its entry even when no Authorization header follows. An entry
    // with an empty list therefore means the request came without a token, which is different from
    // no request at all.
    auto& values = auth[x.target];
    for (const auto& [k, v] : x.headers)
      if (k == "Authorization" || k == "authorization") values.push_back(v);
  };
  LoopbackHttpServer elsewhere([&](const HttpExchange& x, HttpReply& r) {
    record(x);
    r.send(http_head(200, 5) + "bytes");
  });
  LoopbackHttpServer own([&](const HttpExchange& x, HttpReply& r) {
    record(x);
    if (x.target == "/moved.png") {
      r.send(http_head(302, 0, "Location: " + elsewhere.url("/landed.png") + "\r\n"));
      return;
    }
    r.send(http_head(200, 5) + "bytes");
  });
  auto origin = url_origin(own.url("/"));
  ASSERT_TRUE(origin);
  // The scope holds only the origin of the first server. Both servers are on the same address and
  // differ just by port, so the test also shows that the port is part of what is compared.
  options_.token_scope = {{*origin}};
  const std::vector<SyncFile> files = {file_at(own.url("/own.png"), "", "own.png"),
                                       file_at(elsewhere.url("/other.png"), "", "other.png"),
                                       file_at(own.url("/moved.png"), "", "moved.png")};
  auto result = run(files, "tok-123");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_THAT(auth["/own.png"], ElementsAre("Bearer tok-123"));
  EXPECT_TRUE(auth["/other.png"].empty());
  EXPECT_THAT(auth["/moved.png"], ElementsAre("Bearer tok-123"));
  EXPECT_TRUE(auth["/landed.png"].empty());  // not across the redirect to another host
  EXPECT_EQ(testkit::read_file(workspace_ / "moved.png"), "bytes");
  for (const auto& x : own.seen()) {
    std::vector<std::string> agents;
    for (const auto& [k, v] : x.headers)
      if (k == "User-Agent") agents.push_back(v);
    EXPECT_THAT(agents, ElementsAre(kSyncUserAgent));
  }

  // An empty token sends no header at all, even where it would be allowed.
  fs::remove(manifest_path());
  auth.clear();
  ASSERT_TRUE(run({files[0]}, ""));
  ASSERT_EQ(auth.count("/own.png"), 1u);
  EXPECT_TRUE(auth["/own.png"].empty());
}

TEST_F(SyncRun, AStalledServerFailsThatFileInsteadOfHangingTheRun) {
  // The limit is reached after one second while the handlers pause for three, so the client has to
  // give up first. A pause shorter than the limit would let the connection close and yield a
  // different failure text.
  options_.http.low_speed_limit = 1000;
  options_.http.low_speed_time = std::chrono::seconds(1);
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    if (x.target == "/silent.png") {
      r.pause(std::chrono::milliseconds(3000));  // never a head
    } else if (x.target == "/stuck.png") {
      // A head and 4 of 1000 bytes get through before the silence. That makes it a failure while
      // reading data, where the silent server gives a connection failure.
      r.send(http_head(200, 1000) + "half");
      r.pause(std::chrono::milliseconds(3000));  // then nothing
    } else {
      r.send(http_head(200, 5) + "bytes");
    }
  });
  testkit::write_file(workspace_ / "stuck.png", "an older stuck");
  auto result = run({file_at(server.url("/silent.png"), "", "silent.png"),
                     file_at(server.url("/stuck.png"), "", "stuck.png"),
                     file_at(server.url("/fine.png"), "", "fine.png")});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  std::set<std::string> texts(result->begin(), result->end());
  // The two failures may come in either order, so the set sorts them: the text starting with "B"
  // is first and the one starting with "V" is last.
  EXPECT_THAT(*texts.begin(),
              HasSubstr("Bağlantı Hatası (silent.png): Bağlantı zaman aşımına uğradı "
                        "(Operation too slow"));
  EXPECT_THAT(*texts.rbegin(), HasSubstr("Veri Hatası (stuck.png): Bağlantı zaman aşımına uğradı "
                                         "(Operation too slow"));
  EXPECT_EQ(testkit::read_file(workspace_ / "stuck.png"), "an older stuck");
  EXPECT_EQ(testkit::read_file(workspace_ / "fine.png"), "bytes");
}

// A short real Opus file, made with FFmpeg.
std::string make_opus(const TempDir& dir) {
  // Needs an FFmpeg with libopus on the search path. A failure is only recorded here, so callers
  // check that the returned bytes are not empty before relying on them.
  ProcessSpec spec;
  spec.program = "ffmpeg";
  spec.args = {"-nostdin",
               "-loglevel",
               "error",
               "-y",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:duration=0.5",
               "-c:a",
               "libopus",
               (dir / "take.opus").string()};
  auto r = run_capture(spec);
  EXPECT_TRUE(r && r->exit.ok()) << (r ? r->err : r.error());
  return testkit::read_file(dir / "take.opus");
}

TEST_F(SyncRun, RealFfmpegTurnsTheOpusIntoWavAndTheWorkspaceIsComplete) {
  TempDir scratch;
  const std::string opus = make_opus(scratch);
  ASSERT_FALSE(opus.empty());
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    // The same handler serves a real recording and nine bytes of plain text, so one run covers a
    // conversion that works and one that FFmpeg refuses. The capitals in "Take 1.OPUS" also check
    // that the extension is recognised in any case.
    const std::string body = x.target == "/bad.mp3" ? "not audio" : opus;
    r.send(http_head(200, body.size()) + body);
  });
  testkit::write_file(workspace_ / "Ses/bad.wav", "an older bad");
  const std::vector<SyncFile> files = {file_at(server.url("/take.opus"), "Ses", "Take 1.OPUS"),
                                       file_at(server.url("/bad.mp3"), "Ses", "bad.mp3")};
  auto result = run(files);
  ASSERT_TRUE(result) << result.error();
  // A take that did not convert fails: listed, not recorded, fetched again next time.
  EXPECT_THAT(*result, ElementsAre("Dönüştürme Hatası (bad.mp3): FFmpeg dosyayı WAV biçimine "
                                   "çeviremedi"));
  EXPECT_FALSE(fs::exists(workspace_ / "Ses/Take 1.OPUS"));
  EXPECT_EQ(testkit::read_file(workspace_ / "Ses/Take 1.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(testkit::read_file(workspace_ / "Ses/bad.wav"), "an older bad");
  EXPECT_THAT(names_in(workspace_ / "Ses"), ElementsAre("Take 1.wav", "bad.wav"));
  const json m = read_json(manifest_path());
  EXPECT_TRUE(m["files"].contains("Ses/Take 1.OPUS"));  // under the list's name
  EXPECT_FALSE(m["files"].contains("Ses/bad.mp3"));
  const auto pending = compute_pending_sync_files(workspace_.path().string(), files);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].fileName, "bad.mp3");
}

TEST_F(SyncRun, AWavNameOverOtherAudioIsConvertedAndOverOtherBytesFails) {
  // Under a ".wav" name a RIFF/WAVE body is stored as it came and an Opus body (a take
  // uploaded as Opus) becomes WAV; an empty body, random bytes, a broken MP3 and a RIFF of
  // another form fail, and the older file of that name stays.
  TempDir scratch;
  const std::string opus = make_opus(scratch);
  ASSERT_FALSE(opus.empty());
  // The explicit length of 16 keeps the zero bytes inside the literal; building the string from
  // the pointer alone would stop at the first one. With 28 zeros added, the body is 44 bytes and
  // carries RIFF at offset 0 and WAVE at offset 8.
  const std::string wave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');
  // The map is keyed by request target, so the handler looks its body up directly and the file
  // list is made from the same entries. The avi.wav body is a RIFF too but has "AVI " where WAVE
  // belongs, which shows that checking the first four bytes is not enough.
  const std::map<std::string, std::string> bodies = {
      {"/good.wav", wave},
      {"/take.wav", opus},
      {"/empty.wav", ""},
      {"/random.wav", std::string("\x8f\x03\xd1\x7a\x00\xff\x10\x42\x99\x01\x02\x03\x04", 13)},
      {"/song.WAV", "ID3\x04\0\0\0\0\0\0 an mp3 body"},
      {"/avi.wav", std::string("RIFF\x24\0\0\0AVI LIST", 16)},
  };
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    const std::string& body = bodies.at(x.target);
    r.send(http_head(200, body.size()) + body);
  });
  testkit::write_file(workspace_ / "Ses/random.wav", "an older take");
  std::vector<SyncFile> files;
  for (const auto& [target, body] : bodies)
    files.push_back(file_at(server.url(target), "Ses", target.substr(1)));
  auto result = run(files);
  ASSERT_TRUE(result) << result.error();
  // The six transfers may end in any order, so only the set of failure texts is fixed.
  EXPECT_THAT(*result,
              UnorderedElementsAre("Geçersiz WAV (avi.wav): dosya bir WAV ses dosyası değil",
                                   "Geçersiz WAV (empty.wav): dosya bir WAV ses dosyası değil",
                                   "Geçersiz WAV (random.wav): dosya bir WAV ses dosyası değil",
                                   "Geçersiz WAV (song.WAV): dosya bir WAV ses dosyası değil"));
  EXPECT_EQ(testkit::read_file(workspace_ / "Ses/good.wav"), wave);
  const std::string converted = testkit::read_file(workspace_ / "Ses/take.wav");
  // Bytes 4 to 7 between the two marks hold a size that depends on the encoder's output, so only
  // the marks around it are compared.
  EXPECT_EQ(converted.substr(0, 4), "RIFF");
  EXPECT_EQ(converted.substr(8, 4), "WAVE");
  EXPECT_EQ(testkit::read_file(workspace_ / "Ses/random.wav"), "an older take");
  EXPECT_THAT(names_in(workspace_ / "Ses"), ElementsAre("good.wav", "random.wav", "take.wav"));
  const json m = read_json(manifest_path());
  ASSERT_EQ(m["files"].size(), 2u);
  EXPECT_TRUE(m["files"].contains("Ses/good.wav"));
  EXPECT_TRUE(m["files"].contains("Ses/take.wav"));
  // The refused files stay pending: the next run fetches them again.
  EXPECT_EQ(compute_pending_sync_files(workspace_.path().string(), files).size(), 4u);
}

TEST_F(SyncRun, AFailedConversionIsRetriedByTheNextRun) {
  // FFmpeg fails until the marker exists; the second run converts and records the take.
  const fs::path works = resources_ / "works";
  // The script tests for the marker each time it is started, so creating that file between the two
  // runs is enough to change the outcome without touching the script.
  testkit::write_file(
      resources_ / "ffmpeg",
      fmt::format("#!/bin/sh\n[ -e '{}' ] || exit 1\ncp \"$3\" \"$4\"\n", works.string()));
  fs::permissions(resources_ / "ffmpeg", fs::perms::owner_all);
  std::atomic<int> requests = 0;
  LoopbackHttpServer server([&](const HttpExchange&, HttpReply& r) {
    ++requests;
    r.send(http_head(200, 5) + "bytes");
  });
  const std::vector<SyncFile> files = {file_at(server.url("/t.opus"), "Raw", "t.opus")};
  auto first = run(files);
  ASSERT_TRUE(first) << first.error();
  EXPECT_THAT(*first, ElementsAre(HasSubstr("Dönüştürme Hatası (t.opus)")));
  EXPECT_FALSE(fs::exists(workspace_ / "Raw/t.opus"));
  EXPECT_FALSE(fs::exists(workspace_ / "Raw/t.wav"));
  EXPECT_EQ(events().back(), (Event{100, "Tamamlandı (1 hata)"}));
  EXPECT_EQ(compute_pending_sync_files(workspace_.path().string(), files).size(), 1u);

  testkit::write_file(works, "");
  auto second = run(files);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->empty());
  // One request for each run: the first download was not kept after its conversion failed, so the
  // second run has to fetch the file anew.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(testkit::read_file(workspace_ / "Raw/t.wav"), "bytes");
  EXPECT_TRUE(compute_pending_sync_files(workspace_.path().string(), files).empty());
}

TEST_F(SyncRun, AConversionRunsBesideTheOtherTransfers) {
  // The other files are answered only once the conversion has started, and FFmpeg finishes
  // only once the test has seen them all arrive: a conversion in the transfers' way would
  // keep them from arriving, and FFmpeg would give up.
  const fs::path started = resources_ / "started";
  const fs::path release = resources_ / "release";
  testkit::write_file(
      resources_ / "ffmpeg",
      fmt::format("#!/bin/sh\n"
                  ": > '{}'\n"
                  "i=0\n"
                  "while [ ! -e '{}' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "[ -e '{}' ] || exit 1\n"
                  "cp \"$3\" \"$4\"\n",
                  started.string(), release.string(), release.string()));
  fs::permissions(resources_ / "ffmpeg", fs::perms::owner_all);
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    // Every other file's answer is held back until FFmpeg is running. Without this they could all
    // finish before the conversion began, and the test would prove nothing about the two
    // overlapping.
    if (x.target != "/slow.opus") eventually([&] { return fs::exists(started); });
    r.send(http_head(200, 5) + "bytes");
  });
  std::vector<SyncFile> files = {file_at(server.url("/slow.opus"), "", "slow.opus")};
  for (int i = 0; i < 5; ++i) {
    auto name = fmt::format("p{}.png", i);
    files.push_back(file_at(server.url("/" + name), "", name));
  }
  auto done = start(files);
  // Six events are the opening one and the five pictures; the conversion cannot add its own yet
  // because it is still waiting for the release file.
  const bool others_arrived = eventually([&] { return events().size() == 6; });
  // The release is written before anything is asserted. If the others did not arrive, the script
  // still gets its signal and the run can end before the test reports the failure.
  testkit::write_file(release, "");
  auto result = done.get();
  ASSERT_TRUE(others_arrived);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testkit::read_file(workspace_ / "slow.wav"), "bytes");
  EXPECT_FALSE(fs::exists(workspace_ / "slow.opus"));
  // The conversion's transfer ends after it, so its event is the last of the six.
  EXPECT_EQ(events()[6], (Event{100, "İndiriliyor: 6/6"}));
}

TEST_F(SyncRun, TwoRunsOnOneWorkspaceTakeTurns) {
  Hold hold;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    hold.enter(x.target);
    hold.leave();
    r.send(http_head(200, 5) + "bytes");
  });
  std::vector<SyncFile> files;
  for (const char* name : {"a.png", "b.png", "c.png"})
    files.push_back(file_at(server.url(std::string("/") + name), "", name));
  auto first = start(files);
  // All three requests are parked, so the first run is certainly in progress and cannot finish
  // while the second is started.
  ASSERT_TRUE(hold.wait_for(3, 3));

  // The second run names the same folder differently.
  RecordingSink second_sink;
  HeadlessApp second_app(second_sink, {});
  second_app.resource_dir_ = resources_.path();
  auto second = std::async(std::launch::async, [&] {
    // The added "." gives a path with different text for the same folder, so the runs take turns
    // only if the folder itself is compared and not the string.
    return sync_project_files(second_app, (workspace_ / "." / "").string(), files, "", options_);
  });
  ASSERT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hold.open_all();
  ASSERT_TRUE(first.get());
  auto r2 = second.get();
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(hold.arrivals().size(), 3u);  // each file fetched once
  // The opening event and the "up to date" one: having waited, the second run finds the first
  // run's manifest and files and has nothing left to fetch. Its own sink keeps these two apart
  // from the first run's events.
  EXPECT_EQ(second_sink.payloads("sync-progress").size(), 2u);
  EXPECT_EQ(second_sink.payloads("sync-progress").back()["message"], "Her şey güncel!");
  EXPECT_EQ(read_json(manifest_path())["files"].size(), 3u);
}

// Beside another process too: while one holds the workspace's claim, a run waits for it.
TEST_F(SyncRun, ARunWaitsWhileAnotherProcessSyncsTheWorkspace) {
  auto lock = folder_lock_file("workspace", workspace_.path());
  ASSERT_TRUE(lock) << lock.error();
  testkit::Child holder = testkit::lock_holder(*lock);
  // Starting the child does not mean it has the lock yet. Polling until the claim reports busy
  // makes sure the run below starts against a lock that is really held.
  ASSERT_TRUE(eventually([&] { return try_claim(*lock, {}).busy; }));
  LoopbackHttpServer server(
      [&](const HttpExchange&, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  auto done = start({file_at(server.url("/a.png"), "", "a.png")});
  ASSERT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Even the opening event is missing, so the claim has to come before any progress is reported.
  EXPECT_TRUE(events().empty());
  // Nothing else frees the lock: the claim ends with the process that holds it, and the waiting
  // run must then go on by itself.
  testkit::end_process(holder.pid);
  holder.pid = -1;
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testkit::read_file(workspace_ / "a.png"), "bytes");
  EXPECT_EQ(events().front(), (Event{0, "Kıyaslama yapılıyor..."}));
}

// The resident set's peak since this call: the kernel resets the high-water mark to the
// current size when "5" is written to clear_refs.
long reset_peak_kb() {
  // The temporary stream is flushed and closed at the end of this statement, so the reset has
  // taken effect before the status file is opened on the next line.
  std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}
long peak_kb() {
  // VmHWM is the largest resident size since the last reset. The number starts after the six
  // characters of the label; stol skips the blanks before it and stops at the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The same bytes for any offset, streamed in pieces from one buffer.
struct BigBody {
  // One mebibyte, 1,048,576 bytes. A size given in whole mebibytes is therefore a whole number of
  // pieces, and the streaming loop never needs a shorter last one.
  static constexpr std::size_t kPiece = 1 << 20;
  std::string piece;
  BigBody() : piece(body_for("big", kPiece)) {}
};

TEST_F(SyncRun, ALargeFileStreamsWithFlatMemory) {
  // Small in CI; the benchmark runs the 2 GB case.
  std::uint64_t mb = 200;
  if (const char* env = std::getenv("KAVRIN_SYNC_BIG_MB")) mb = std::stoull(env);
  // Shifting by 20 multiplies by 1,048,576, so the default of 200 gives 209,715,200 bytes.
  const std::uint64_t size = mb << 20;
  // Built before the peak is reset, so the buffer is already part of the starting size and is not
  // counted as growth caused by the run.
  static const BigBody big;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    // send() returning false ends the handler, so a client that gave up does not leave it pushing
    // the remaining pieces.
    if (!r.send(http_head(200, size))) return;
    for (std::uint64_t sent = 0; sent < size; sent += BigBody::kPiece)
      if (!r.send(big.piece)) return;
  });
  const long start_kb = reset_peak_kb();
  auto result = run({file_at(server.url("/big.bin"), "", "big.bin", size)});
  // Read right after the run and before the checks below allocate their own buffer. The server
  // lives in this process too, so its memory is included in the growth.
  const long grown_kb = peak_kb() - start_kb;
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  ASSERT_EQ(fs::file_size(workspace_ / "big.bin"), size);
  std::ifstream in(workspace_ / "big.bin", std::ios::binary);
  std::string piece(BigBody::kPiece, '\0');
  std::uint64_t same = 0;
  // Reads whole pieces and counts those equal to the buffer. The read at the end of the file gets
  // nothing and stops the loop, so with 200 MB the count must be exactly 200; a misplaced or
  // damaged piece would lower it.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())))
    if (piece == big.piece) ++same;
  EXPECT_EQ(same, mb);
  ASSERT_GT(start_kb, 0);
  // 48 * 1024 kB is 48 MB, less than a quarter of the default body. A run that held the file in
  // memory would go far past it, while normal variation stays below.
  EXPECT_LT(grown_kb, 48 * 1024) << "the resident set grew by " << grown_kb << " kB";
}

// Started as the child of the killed-run test, this binary runs one sync as the program would
// and leaves before any test runs.
[[maybe_unused]] const int kChildRun = [] {
  // This lambda initialises a namespace-scope constant, so it runs before main and before
  // GoogleTest starts. An ordinary test run has neither variable set and gets 0 back at once; both
  // must be present to take the child's path.
  const char* ws = std::getenv("KAVRIN_CHILD_WORKSPACE");
  const char* url = std::getenv("KAVRIN_CHILD_URL");
  if (ws == nullptr || url == nullptr) return 0;
  RecordingSink sink;
  HeadlessApp app(sink, {});
  (void)sync_project_files(app, ws, {file_at(url, "Video", "intro.mp4", 2 << 20)}, "");
  // Ends the process here without returning to start-up, so main is never entered. No destructors
  // of static objects or exit handlers run either.
  std::_Exit(0);
}();

TEST_F(SyncRun, AKilledRunLeavesNoTruncatedMedia) {
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by mu. half_sent tells the test that the first answer has got as far as
  // its middle; finish lets that handler go and makes later requests receive the whole body.
  bool half_sent = false, finish = false;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    {
      std::lock_guard lock(mu);
      if (finish) {
        r.send(http_head(200, 2 << 20) + std::string(2 << 20, 'n'));
        return;
      }
    }
    // Promises 2 MiB and sends one, then keeps the connection open. The client can neither
    // complete the file nor see an early close, so it is still in mid-transfer when it is killed.
    r.send(http_head(200, 2 << 20) + std::string(1 << 20, 'n'));
    std::unique_lock lock(mu);
    half_sent = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return finish; });
  });
  testkit::write_file(workspace_ / "Video/intro.mp4", "the older intro");

  // The link names the binary that is running, so the child is this same test program and takes
  // the child's path through the two variables added to its environment.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self};
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("KAVRIN_CHILD_WORKSPACE=" + workspace_.path().string());
  env_text.push_back("KAVRIN_CHILD_URL=" + server.url("/intro.mp4"));
  // The pointers are taken only after both string vectors are complete. Growing a vector moves its
  // strings, which could leave earlier pointers dangling, so nothing may be added to args or
  // env_text from here on. Both arrays must end in a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output to /dev/null, so nothing it prints mixes with the test's own
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return half_sent; }));
  }
  // Kill it once the body is partly on disk (the last of it may still sit in a buffer).
  auto written = [&]() -> std::uintmax_t {
    // Adds up everything in the folder, because the test does not rely here on the name of the
    // file being written. The older intro contributes only 15 bytes, far too few to reach the
    // threshold by itself.
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(workspace_ / "Video")) total += e.file_size();
    return total;
  };
  // Half of the mebibyte sent, 524,288 bytes, is enough. The outcome is only stored here:
  // asserting now could return with the child still running and the handler still waiting, so the
  // check comes after both are dealt with.
  const bool half_on_disk = eventually([&] { return written() >= (1u << 19); });
  ::kill(pid, SIGKILL);
  // waitpid returns once the child is gone, so nothing can write to the folder during the checks
  // that follow. WIFSIGNALED then confirms that it was killed and had not simply finished.
  int status = 0;
  ::waitpid(pid, &status, 0);
  {
    std::lock_guard lock(mu);
    finish = true;
    cv.notify_all();
  }
  ASSERT_TRUE(half_on_disk);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Not EXPECT_EQ: a torn file would fill the log with a megabyte.
  EXPECT_TRUE(testkit::read_file(workspace_ / "Video/intro.mp4") == "the older intro");
  // The child had not reached the end of its run, so no record may claim the file. That is what
  // makes the next run treat it as pending.
  EXPECT_FALSE(fs::exists(manifest_path()));
  EXPECT_THAT(names_in(workspace_ / "Video"), ElementsAre("intro.mp4", "intro.mp4.kavrin-part"));

  // The next run replaces what the killed one left: nothing but the file stays.
  auto result = run({file_at(server.url("/intro.mp4"), "Video", "intro.mp4", 2 << 20)});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_THAT(names_in(workspace_ / "Video"), ElementsAre("intro.mp4"));
  EXPECT_EQ(fs::file_size(workspace_ / "Video/intro.mp4"), 2u << 20);
}

TEST_F(SyncRun, AStartRemovesStalePartFilesOfTheFilesItFetches) {
  write_copying_ffmpeg();
  // Two kinds of leftovers are planted: downloads, which end in .kavrin-part, and conversion
  // output, where .wav comes last. Each should go only when its file is in the list being fetched.
  LoopbackHttpServer server(
      [&](const HttpExchange&, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  // Leftovers of killed runs, in this build's names and in the numbered names of older ones.
  for (const char* stale :
       {"Video/intro.mp4.kavrin-part", "Video/intro.mp4.3.kavrin-part", "Ses/take.kavrin-part.wav",
        "Ses/take.17.kavrin-part.wav", "Ses/take.opus.kavrin-part"})
    testkit::write_file(workspace_ / stale, std::string(4096, 'p'));
  // Not about to be fetched: left alone.
  testkit::write_file(workspace_ / "Video/other.mp4.2.kavrin-part", "p");
  // "v2" is not a number, so this does not fit the numbered pattern of intro.mp4 and could belong
  // to a file called intro.mp4.v2. Matching on the prefix and suffix alone would delete it.
  testkit::write_file(workspace_ / "Video/intro.mp4.v2.kavrin-part", "p");
  auto result = run({file_at(server.url("/intro.mp4"), "Video", "intro.mp4"),
                     file_at(server.url("/take.opus"), "Ses", "take.opus")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_THAT(names_in(workspace_ / "Video"),
              ElementsAre("intro.mp4", "intro.mp4.v2.kavrin-part", "other.mp4.2.kavrin-part"));
  EXPECT_THAT(names_in(workspace_ / "Ses"), ElementsAre("take.wav"));
}

// Two entries of the list with one target never write it at the same time.
TEST_F(SyncRun, TwoEntriesOfOneTargetTakeTurns) {
  Hold hold;
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    hold.enter(x.target);
    hold.leave();
    const std::string body = body_for(x.target, 1 << 16);
    r.send(http_head(200, body.size()) + body);
  });
  auto done = start({file_at(server.url("/one"), "", "same.bin"),
                     file_at(server.url("/two"), "", "same.bin"),
                     file_at(server.url("/other"), "", "other.bin")});
  // Three files are well under the limit of eight, so the only thing holding the third request
  // back is that its target is already being written. Which of the two goes first is checked next:
  // the earlier entry in the list.
  ASSERT_TRUE(hold.wait_for(2, 2));
  EXPECT_THAT(hold.arrivals(), ::testing::UnorderedElementsAre("/one", "/other"));
  hold.open("/one");
  ASSERT_TRUE(hold.wait_for(3, 2));  // the second starts once the first was handled
  hold.open_all();
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  // The later entry is written last, so its bytes are the ones that remain. Comparing with ==
  // inside EXPECT_TRUE keeps a mismatch from printing 64 KiB of data.
  EXPECT_TRUE(testkit::read_file(workspace_ / "same.bin") == body_for("/two", 1 << 16));
  EXPECT_THAT(names_in(workspace_.path()),
              ElementsAre(".kavrin_manifest.json", "other.bin", "same.bin"));
}

TEST_F(SyncRun, AnUnreadableLengthFailsThatFile) {
  LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    // The length does not fit in 64 bits. If the header were merely ignored, the closing
    // connection would look like the normal end of a body without a length, and the 11 bytes "only
    // a part" would replace the older file.
    if (x.target == "/cut.bin")  // too large to parse, then the connection closes early
      r.send(
          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n"
          "Connection: close\r\n\r\nonly a part");
    else
      r.send(http_head(200, 5) + "bytes");
  });
  testkit::write_file(workspace_ / "cut.bin", "the older cut");
  auto result = run({file_at(server.url("/cut.bin"), "", "cut.bin"),
                     file_at(server.url("/fine.bin"), "", "fine.bin")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result,
              ElementsAre("Veri Hatası (cut.bin): Yanıtın Content-Length başlığı okunamadı"));
  EXPECT_EQ(testkit::read_file(workspace_ / "cut.bin"), "the older cut");
  EXPECT_THAT(names_in(workspace_.path()),
              ElementsAre(".kavrin_manifest.json", "cut.bin", "fine.bin"));
  EXPECT_FALSE(read_json(manifest_path())["files"].contains("cut.bin"));
}

// A conversion thread that lingers after handing its file over (slowed here on purpose)
// still ends before its run does: the run's end never outlives a thread that may wake it.
TEST_F(SyncRun, TheRunEndsOnlyAfterEveryConversionThread) {
  write_copying_ffmpeg();
  LoopbackHttpServer server(
      [&](const HttpExchange&, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  std::atomic<int> lingered{0};
  // The hook sleeps first and counts afterwards, so a run that returned without waiting for its
  // conversion threads would be seen with a count that is too low.
  options_.after_conversion = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++lingered;
  };
  constexpr int kRounds = 20, kFiles = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<SyncFile> files;
    for (int i = 0; i < kFiles; ++i) {
      // The round number is part of the name, so each round has three files that are not yet
      // recorded. Repeated names would leave nothing pending and no conversions to wait for.
      auto name = fmt::format("r{}-{}.opus", round, i);
      files.push_back(file_at(server.url("/" + name), "Ses", name));
    }
    auto result = run(files);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->empty());
    // After the first round the count must be 3, after the last 60. It is read straight after
    // run() returns, with no waiting, since a delay would hide a thread that ended late.
    ASSERT_EQ(lingered.load(), kFiles * (round + 1)) << "round " << round;
  }
  EXPECT_EQ(names_in(workspace_ / "Ses").size(), std::size_t{kRounds * kFiles});
}

TEST_F(SyncRun, FourHundredConversionsShareAFewThreads) {
  write_copying_ffmpeg();
  LoopbackHttpServer server(
      [&](const HttpExchange&, HttpReply& r) { r.send(http_head(200, 5) + "bytes"); });
  std::mutex mu;
  std::set<std::thread::id> threads;
  // A thread that is not joined keeps its id (and its stack) until it is: one thread per
  // file would show 400 ids here.
  options_.after_conversion = [&] {
    // The hook is called from several conversion threads at once, and std::set does not allow
    // concurrent inserts. The test reads the set only after the run has ended.
    std::lock_guard lock(mu);
    threads.insert(std::this_thread::get_id());
  };
  std::vector<SyncFile> files;
  for (int i = 0; i < 400; ++i) {
    auto name = fmt::format("take{:03}.mp3", i);
    files.push_back(file_at(server.url("/" + name), "Ses", name));
  }
  auto result = run(files);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(names_in(workspace_ / "Ses").size(), 400u);
  EXPECT_TRUE(fs::exists(workspace_ / "Ses/take399.wav"));
  // hardware_concurrency may return 0 when the number is not known; max turns that into 1, which
  // is then the strictest limit.
  const std::size_t limit = std::max(1u, std::thread::hardware_concurrency());
  // Guards against an empty pass: if the hook were never called, the set would be empty and the
  // upper limit below would hold without showing anything.
  EXPECT_GE(threads.size(), 1u);
  EXPECT_LE(threads.size(), limit);
}

}  // namespace
}  // namespace kavrin::sync
