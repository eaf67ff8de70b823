// One install layer against a real HTTP server on 127.0.0.1 and real ZIP archives built here:
// progress events, download failures, content filters, hostile names, backups and the two lists.
#include "installer/layers.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "install_fixture.hpp"
#include "installer/downloads.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::HttpExchange;
using testkit::HttpReply;
using testkit::ZipItem;

using testkit::snapshot;

// Each test fills inventory_ and filters_ first, calls layer(), then reads logs(), progress(),
// lists_ and the game folder. Lists and events build up over the calls of one test, which is how a
// test stacks several layers. Inside this namespace plain testing means the fixture's own
// namespace, so gtest names need the leading "::".
class LayerTest : public testing::ArchiveRootTest {
 protected:
  // The game folder sits one level down, in "outside", so an entry name that climbs out of it
  // lands in a folder that a test can snapshot, not in the root with "srv" and "tmp".
  LayerTest()
      : ArchiveRootTest(fs::path("outside") / "game", [](const fs::path& file, HttpReply& reply) {
          // The length goes out before the body, so downloads through publish() have a percentage
          // to report. Tests that need another reply replace this route with serve().
          reply.send(testkit::http_head(200, fs::file_size(file)));
          reply.send_file(file);
        }) {}

  // SetUp() points TMPDIR at root_/tmp, so the installer's private base must appear there under
  // the effective user id: for uid 1000 it is tmp/kavrin-1000. The name has to match the
  // installer's, or leftovers() would look in an absent folder and find nothing.
  fs::path work_base() const { return root_ / "tmp" / fmt::format("kavrin-{}", ::geteuid()); }
  // What the download left in the private work base ("locks/" holds the installer's lock
  // files, which stay by design).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // With an error code, a base that does not exist gives an empty range instead of an exception,
    // so a layer refused before any download counts as having left nothing.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(work_base(), ec))
      if (e.path().filename() != "locks") out.push_back(e.path().string());
    return out;
  }

  Status layer(const std::string& url, LayerOptions options = {},
               const PreviousFiles& previous = {}) {
    // The index is built anew from inventory_ for each call, so a test may change the inventory or
    // the filters between two layers. lists_ is passed as it stands, so a later layer sees what an
    // earlier one recorded.
    return install_layer(events_, client_, url, game_, lists_, previous, options, filters_,
                         index_inventory(inventory_));
  }

  // The lines cover everything since the start of the test, not just the last layer. A test that
  // runs the same layer in a loop notes the size beforehand and compares only what follows it.
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& p : events_.payloads("packer-log")) out.push_back(p.get<std::string>());
    return out;
  }
  std::vector<std::uint64_t> progress() const {
    std::vector<std::uint64_t> out;
    for (const auto& p : events_.payloads("download-progress"))
      out.push_back(p.get<std::uint64_t>());
    return out;
  }

  RecordingSink events_;
  HttpClient client_;
  InstallLists lists_;
  // True lets a kind of content through, so by default the inventory filters nothing out; a test
  // switches off what it wants skipped.
  InstallFilters filters_{true, true, true};
  std::vector<InventoryFile> inventory_;
};

// The expected texts are written out here and compared whole, leading blank and emoji included, so
// any change of wording in the installer shows as a failure.
const std::string kStart = " ⬇️ Bulut sunucusundan veriler çekiliyor (İndirme başladı)...";
const std::string kFetched = " 📦 İndirme tamamlandı, arşiv okunuyor...";
std::string placed(std::string_view rel) {
  return fmt::format(" 📄 Yerleştiriliyor: {}", rel);
}
// The count is of placements, not of distinct paths: an entry met twice counts twice, while
// folders and skipped entries do not count at all.
std::string done(int count) {
  return fmt::format(" ✅ Katman başarıyla işlendi (Toplam {} dosya aktarıldı).", count);
}

// ---- download ----

TEST(DownloadProgressSteps, ArithmeticOfTheAnnouncedLength) {
  // The chunks are fed to add() one by one, and sent holds just the values it gave back, so a
  // chunk that yields no event leaves no trace there.
  struct Case {
    std::uint64_t announced;
    std::vector<std::uint64_t> chunks;
    std::vector<std::uint64_t> sent;
  };
  // A percentage is the running total over the announced length. With 3 announced and chunks of 1,
  // the totals 1, 2 and 3 give 33, 66 and 100. There is no cap: 1500 bytes of an announced 1000
  // give 150. A chunk of 0 bytes after 50 percent sends nothing, because the percentage has not
  // grown.
  const Case cases[] = {
      {0, {500, 500}, {}},  // no length: nothing until the end
      {1000, {300, 300, 300, 100}, {30, 60, 90, 100}},
      {100, {29}, {28}},      // 29/100*100 is 28.999…: cut toward zero
      {1000, {1, 1, 1}, {}},  // below one percent
      {3, {1, 1, 1}, {33, 66, 100}},
      {1000, {1000, 500}, {100, 150}},  // a body longer than announced
      {1000, {500, 0, 0}, {50}},        // only a growing percentage is sent
  };
  for (const auto& c : cases) {
    DownloadProgress p(c.announced);
    std::vector<std::uint64_t> sent;
    for (auto n : c.chunks)
      if (auto pct = p.add(n)) sent.push_back(*pct);
    EXPECT_EQ(sent, c.sent) << c.announced;
  }
}

TEST_F(LayerTest, ProgressEventsOfRealDownloads) {
  serve([](const HttpExchange& x, HttpReply& reply) {
    if (x.target == "/no-length") {
      // Without a length the client learns the end of the body from the end of the connection, and
      // there is nothing to divide by, so no percentage can go out on the way.
      reply.send(testkit::http_head(200, std::nullopt));
      reply.send(std::string(700, 'a'));
      return;
    }
    reply.send(testkit::http_head(200, 1000));
    for (int piece : {300, 300, 300, 100}) {
      reply.pause(std::chrono::milliseconds(150));  // so each piece arrives on its own
      reply.send(std::string(piece, 'b'));
    }
  });
  auto a = download_archive(events_, client_, server_.url("/no-length"));
  ASSERT_TRUE(a) << a.error();
  // A finished download always adds one closing 100 of its own. Here it is the only event, since
  // the length was unknown.
  EXPECT_THAT(progress(), ElementsAre(100u));
  EXPECT_EQ(fs::file_size(a->path()), 700u);

  // A second sink keeps the 100 of the first download out of the list compared below.
  RecordingSink fresh;
  auto b = download_archive(fresh, client_, server_.url("/pieces"));
  ASSERT_TRUE(b) << b.error();
  std::vector<std::uint64_t> seen;
  for (const auto& p : fresh.payloads("download-progress")) seen.push_back(p.get<std::uint64_t>());
  // The totals 300, 600, 900 and 1000 give the first four values; the last piece already reaches
  // 100, and the closing 100 follows it. Were two pieces to arrive together, a step would be
  // missing, hence the pauses in the handler.
  EXPECT_THAT(seen, ElementsAre(30u, 60u, 90u, 100u, 100u));
  EXPECT_EQ(fresh.payloads("packer-log"), (std::vector<json>{kStart, kFetched}));
  EXPECT_EQ(fs::file_size(b->path()), 1000u);
}

// Writes to the temporary file are gathered, but never past a progress event: what an event
// counts is on disk when it goes out.
TEST_F(LayerTest, EveryProgressEventCountsBytesAlreadyOnDisk) {
  // The odd 123 bytes make the length, 3,145,851, a multiple neither of the block size nor of a
  // round buffer size, so a tail that stays unwritten at the end would show.
  const std::size_t length = 3 * 1024 * 1024 + 123;
  serve([&](const HttpExchange&, HttpReply& reply) {
    reply.send(testkit::http_head(200, length));
    const std::string block(100 * 1000, 'z');
    // 31 full blocks make 3,100,000 bytes; the last one is cut to the remaining 45,851, so that
    // the body is exactly as long as announced.
    for (std::size_t sent = 0; sent < length; sent += block.size())
      reply.send(std::string_view(block).substr(0, std::min(block.size(), length - sent)));
  });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // percent, bytes on disk
  // The sink measures the folder at the moment the event arrives. Bytes still held in a buffer of
  // the process are not part of the file size, so an event sent before its bytes were written
  // shows up as too small a number.
  FunctionSink sink([&](std::string_view event, const json& payload) {
    if (event != "download-progress") return;
    std::uint64_t on_disk = 0;
    for (auto& e : fs::directory_iterator(work_base()))
      if (e.path().filename() != "locks") on_disk += fs::file_size(e.path());
    seen.emplace_back(payload.get<std::uint64_t>(), on_disk);
  });
  auto file = download_archive(sink, client_, server_.url("/big"));
  ASSERT_TRUE(file) << file.error();
  // One step of the counter gives at most one percentage, so a run from 1 to 100 without gaps
  // counts on the body reaching it in pieces of about one percent, 31,458 bytes, or less.
  ASSERT_EQ(seen.size(), 101u);  // 1 to 100, then the final 100
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].first, std::min<std::uint64_t>(i + 1, 100));
    // Cross-multiplied to stay in whole numbers: at 50 percent the file must hold at least
    // 1,572,926 bytes. More is fine, because the percentage is cut down and the file may be ahead
    // of it.
    EXPECT_GE(seen[i].second * 100, seen[i].first * length);
  }
  EXPECT_EQ(seen.back().second, length);
  EXPECT_EQ(fs::file_size(file->path()), length);
}

TEST_F(LayerTest, TemporaryFileIsPrivateAndGoneAfterwards) {
  struct stat seen {};
  std::string seen_name;
  // Minus one tells a handler that never looked apart from one that looked and found no file.
  int files_seen = -1;
  std::string archive = (root_ / "srv" / "a.zip").string();
  testkit::write_zip(archive, {{"a.txt", "merhaba"}});
  serve([&](const HttpExchange&, HttpReply& reply) {
    const auto bytes = testkit::read_file(archive);
    reply.send(testkit::http_head(200, bytes.size()));
    reply.send(bytes.substr(0, 10));
    // The pause gives the client time to take in the first 10 bytes and create its file; without
    // it the folder might be listed too early.
    reply.pause(std::chrono::milliseconds(200));
    // Mid-download: one file in the private base, only for us.
    files_seen = 0;
    for (auto& e : fs::directory_iterator(work_base())) {
      if (e.path().filename() == "locks") continue;
      ++files_seen;
      seen_name = e.path().filename().string();
      ::lstat(e.path().c_str(), &seen);
    }
    reply.send(bytes.substr(10));
  });
  ASSERT_EQ(layer(server_.url("/a.zip")), "");
  EXPECT_EQ(files_seen, 1);
  // This is the name shape that remove_leftover_downloads() recognises: ".tmp", six letters or
  // digits, ".zip". If one side changes alone, downloads of a crashed run are no longer cleaned
  // up.
  EXPECT_THAT(seen_name, ::testing::MatchesRegex("\\.tmp[A-Za-z0-9]{6}\\.zip"));
  EXPECT_TRUE(S_ISREG(seen.st_mode));
  // The file may be read and written by its owner alone, and the folder around it, checked below,
  // is closed to everyone else as well.
  EXPECT_EQ(seen.st_mode & 0777, 0600u);
  struct stat base {};
  ASSERT_EQ(::lstat(work_base().c_str(), &base), 0);
  EXPECT_EQ(base.st_mode & 0777, 0700u);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(testkit::read_file(game_ / "a.txt"), "merhaba");
}

TEST_F(LayerTest, FailedDownloadsFailTheLayerAndLeaveNothing) {
  // Four ways to fail: an error status, a body shorter than announced, a broken chunk header and a
  // complete body that is no archive. In the chunked reply "10" is hexadecimal for the 16 bytes
  // that follow, and "ZZ" is no number at all.
  serve([](const HttpExchange& x, HttpReply& reply) {
    if (x.target == "/missing") {
      reply.send(testkit::http_head(404, 3) + "yok");
    } else if (x.target == "/cut") {
      reply.send(testkit::http_head(200, 5000));
      reply.send(std::string(2000, 'x'));  // and hang up
    } else if (x.target == "/bad-chunks") {
      reply.send(
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
          "10\r\n0123456789abcdef\r\nZZ\r\n");
    } else {
      const std::string junk = "PK this is not an archive at all";
      reply.send(testkit::http_head(200, junk.size()) + junk);
    }
  });
  struct Case {
    const char* target;
    std::string error;  // exact, or "" for the HTTP client's own text
    bool downloaded;    // got as far as the archive
  };
  // The "{}" in a text is filled with the address of the request. The 404 text has no placeholder,
  // and the argument is then simply not used.
  const Case cases[] = {
      {"/missing", "Sunucu hatası: HTTP 404 Not Found", false},
      {"/cut", "", false},
      {"/bad-chunks", "", false},
      {"/junk", "Dosya bir ZIP arşivi değil: {}", true},
  };
  for (const auto& c : cases) {
    // Sink and lists are new for each case, so the lines and percentages of one failure cannot
    // stand in for those of the next.
    RecordingSink sink;
    InstallLists lists;
    Status st =
        install_layer(sink, client_, server_.url(c.target), game_, lists, {}, {}, filters_, {});
    if (!c.error.empty()) {
      EXPECT_EQ(st, fmt::format(fmt::runtime(c.error), server_.url(c.target))) << c.target;
    } else {
      EXPECT_FALSE(st.empty()) << c.target;
      // A broken transfer after a good status is reported in the client's own words, and must not
      // look like an error status sent by the server.
      EXPECT_THAT(st, ::testing::Not(HasSubstr("Sunucu"))) << c.target;
    }
    std::vector<json> expected_lines = {kStart};
    if (c.downloaded) expected_lines.push_back(kFetched);
    EXPECT_EQ(sink.payloads("packer-log"), expected_lines) << c.target;
    // A cut file never reaches the ZIP reader and never reports 100.
    const auto sent = sink.payloads("download-progress");
    // The closing 100 goes out exactly when the whole body arrived, so the junk file gets it even
    // though opening it then fails.
    EXPECT_EQ(!sent.empty() && sent.back() == 100, c.downloaded) << c.target;
    if (std::string_view(c.target) == "/cut") {
      // 2000 of the announced 5000 bytes are 40 percent, and the hang-up ends the progress there.
      EXPECT_EQ(sent, std::vector<json>{40});
    }
    EXPECT_TRUE(leftovers().empty()) << c.target;
    EXPECT_TRUE(fs::is_empty(game_)) << c.target;
  }
}

TEST(ArchiveUrls, HttpsOrLoopbackOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://cdn.example.com/p/x.zip?sig=abc", true},
      {"http://127.0.0.1:8080/x.zip", true},
      {"http://127.5.6.7/x.zip", true},
      {"http://localhost:3000/x.zip", true},
      {"http://[::1]:3000/x.zip", true},
      {"http://cdn.example.com/x.zip", false},
      {"http://127.0.0.1.evil.example/x.zip", false},
      {"http://128.0.0.1/x.zip", false},
      {"ftp://127.0.0.1/x.zip", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"cdn.example.com/x.zip", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(check_archive_url(url).empty(), ok) << url;
  // The refusal names the address without its query.
  EXPECT_EQ(check_archive_url("http://cdn.example.com/x.zip?token=SECRET"),
            "Güvenli olmayan arşiv adresi (yalnızca https kabul edilir): "
            "http://cdn.example.com/x.zip");
}

TEST(ArchiveUrls, ReleaseBuildsTakeHttpsOnly) {
  // The second argument switches on the release rule. It takes away the loopback exception for
  // plain http and leaves https as it was; with false the same loopback addresses pass.
  EXPECT_EQ(check_archive_url("https://cdn.example.com/x.zip", true), "");
  for (const char* url : {"http://127.0.0.1:8080/x.zip", "http://localhost/x.zip"}) {
    EXPECT_THAT(check_archive_url(url, true), HasSubstr("yalnızca https")) << url;
    EXPECT_EQ(check_archive_url(url, false), "") << url;
  }
}

TEST_F(LayerTest, EveryRedirectHopIsCheckedNotOnlyTheLast) {
  testkit::write_zip(root_ / "srv" / "a.zip", {{"a.txt", "merhaba"}});
  serve([&](const HttpExchange& x, HttpReply& reply) {
    auto redirect = [&](const std::string& to) {
      // The target may be a full address or just a path; a path is resolved against the loopback
      // server that sent the redirect.
      reply.send(testkit::http_head(302, 0, "Location: " + to + "\r\n"));
    };
    if (x.target == "/via-plain-http") {
      // Plain http to another host, then back to loopback: the last hop alone would pass.
      redirect("http://cdn.example.com/back?token=GİZLİ");
    } else if (x.target == "/hop") {
      redirect("/a.zip");  // relative, to loopback http: fine outside release builds
    } else {
      const auto bytes = testkit::read_file(root_ / "srv" / "a.zip");
      reply.send(testkit::http_head(200, bytes.size()) + bytes);
    }
  });
  RecordingSink sink;
  InstallLists lists;
  Status st = install_layer(sink, client_, server_.url("/via-plain-http"), game_, lists, {}, {},
                            filters_, {});
  // The refusal names the hop that broke the rule, not the address first asked for, and leaves out
  // its query, so the token in the redirect does not end up in a message shown to the user.
  EXPECT_EQ(st,
            "Güvenli olmayan arşiv adresi (yalnızca https kabul edilir): "
            "http://cdn.example.com/back");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(layer(server_.url("/hop")), "");
  EXPECT_EQ(testkit::read_file(game_ / "a.txt"), "merhaba");
}

TEST_F(LayerTest, LeftoverDownloadsGoUnlessALiveDownloadHoldsThem) {
  const fs::path base = work_base();
  fs::create_directories(base);
  // Folders are created according to the umask, so the base is set to owner-only by hand, the same
  // 0700 that the installer's own base has.
  fs::permissions(base, fs::perms::owner_all);
  // Just the first name is a stale download. "short" has five characters where six are needed,
  // "other.zip" lacks the prefix, and ".keep" follows the ending, so these three must stay.
  for (const char* name :
       {".tmpAbC123.zip", ".tmpLive00.zip", ".tmpshort.zip", "other.zip", ".tmpAbC123.zip.keep"})
    testkit::write_file(base / name, "x");
  // The link has a fitting name but leads nowhere, as "elsewhere" is never created. It has to
  // survive, since only regular files are removed.
  fs::create_symlink(root_ / "elsewhere", base / ".tmpLink00.zip");
  // Another install's download, still in use.
  int live = ::open((base / ".tmpLive00.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // A flock belongs to the open file, not to the process, so this descriptor conflicts with the
  // one the cleanup opens itself. That lets a single process play the part of a second install.
  // The lock must still be held while the cleanup runs, which is why the close comes after it.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  remove_leftover_downloads();
  ::close(live);
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(base))
    if (e.path().filename() != "locks") names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".tmpLive00.zip", ".tmpshort.zip", "other.zip",
                                          ".tmpAbC123.zip.keep", ".tmpLink00.zip"}));
}

TEST_F(LayerTest, PackageRecordsAreNeverTakenFromAnArchive) {
  // The spellings that must all count as a record: other letter case, a trailing dot and blank, a
  // leading "./", an unknown word in the middle, the temporary names with 16 hexadecimal digits, a
  // folder of that name and a file beneath such a folder.
  const std::vector<std::string> records = {
      "Kavrin Dub-Sub_manifest.json",
      "kavrin dub-sub_MANIFEST.json",
      "Kavrin Dub_manifest.json. ",
      "Kavrin Başka_manifest.json",
      "./Kavrin Sub_manifest.json",
      "Kavrin Dub-Sub.txt",
      "KAVRIN SUB.TXT",
      "Kavrin Mod.txt",
      ".Kavrin Dub-Sub_manifest.json.0123456789abcdef.tmp",
      ".Kavrin Dub.txt.fedcba9876543210.tmp",
      "Kavrin Dub_manifest.json/",
      "Kavrin Sub.txt\\inner.dat",
  };
  std::vector<ZipItem> items;
  // The content claims Game.exe under added_files, the list that makes a file count as the
  // package's own. Taken from an archive, such a record would let a later layer overwrite the
  // game's executable without a backup.
  for (const auto& name : records) items.push_back({name, R"({"added_files":["Game.exe"]})"});
  // The same names below the top level, and look-alikes, are ordinary files.
  for (const char* name : {"Data/Kavrin Dub-Sub_manifest.json", "Kavrin Notlar.txt",
                           "Kavrin Dub-Sub.txt.bak", ".Kavrin Dub.txt.123.tmp"})
    items.push_back({name, "sıradan"});
  ASSERT_EQ(layer(publish("records.zip", items)), "");
  std::vector<std::string> want = {kStart, kFetched};
  for (const auto& name : records) {
    // The skip line shows the name in its normalised form, so the expected text is built with the
    // same function instead of the spelling in the archive.
    auto normal = normalize_relative(name);
    ASSERT_TRUE(normal) << name;
    want.push_back(" 🚫 Atlandı (Kurulum kaydı arşivden yazılamaz): " + *normal);
  }
  for (const char* name : {"Data/Kavrin Dub-Sub_manifest.json", "Kavrin Notlar.txt",
                           "Kavrin Dub-Sub.txt.bak", ".Kavrin Dub.txt.123.tmp"})
    want.push_back(placed(name));
  want.push_back(done(4));
  EXPECT_EQ(logs(), want);
  std::set<std::string> on_disk;
  // The walk is recursive and includes folders, so an empty folder made for "Kavrin
  // Dub_manifest.json/" or for the backslash name would be noticed as well.
  for (auto& e : fs::recursive_directory_iterator(game_))
    on_disk.insert(fs::relative(e.path(), game_).string());
  EXPECT_EQ(on_disk,
            (std::set<std::string>{"Data", "Data/Kavrin Dub-Sub_manifest.json", "Kavrin Notlar.txt",
                                   "Kavrin Dub-Sub.txt.bak", ".Kavrin Dub.txt.123.tmp"}));
}

TEST_F(LayerTest, PlainHttpToAnotherHostIsNeverRequested) {
  RecordingSink sink;
  InstallLists lists;
  Status st = install_layer(sink, client_, "http://cdn.example.com/x.zip", game_, lists, {}, {},
                            filters_, {});
  EXPECT_THAT(st, HasSubstr("yalnızca https"));
  // No progress and no leftovers mean the address was refused before a request was made, so the
  // test needs no network.
  EXPECT_TRUE(sink.payloads("download-progress").empty());
  EXPECT_TRUE(leftovers().empty());
}

// ---- extraction ----

TEST_F(LayerTest, EveryCompressionMethodWithTurkishAndBackslashNames) {
  std::string big(300000, '\0');
  // The literal has exactly 20 bytes, because each of its six Turkish letters takes two in UTF-8,
  // so the index covers all of it but not the closing NUL. The exclusive-or changes the pattern
  // every 4096 bytes, which keeps the data compressible without making it one short repetition.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>("Dublaj ğüşıöç\n"[i % 20] ^ (i / 4096));
  // Each large entry starts at a different offset of the same data, so output that ends up under
  // the wrong name is not equal to what is expected there. The first file uses backslashes and
  // must still land in Data/Metin.
  const std::vector<ZipItem> items = {
      {"Data/", "", testkit::kStored},
      {"Data/Ses/", "", testkit::kStored},
      {"Data\\Metin\\İçerik.txt", "stored: Işık", testkit::kStored},
      {"Data/Ses/çağrı.wav", big, testkit::kDeflate},
      {"Data/Ses/ünlem.ogg", big.substr(7), testkit::kBzip2},
      {"Data/Görsel/şekil.png", big.substr(11), testkit::kLzma},
      {"Data/Video/ğ.bk2", big.substr(13), testkit::kZstd},
      {"Data/Öğe.dat", big.substr(17), testkit::kXz},
      {"boş.txt", "", testkit::kDeflate},
  };
  ASSERT_EQ(layer(publish("all.zip", items)), "");
  EXPECT_EQ(testkit::read_file(game_ / "Data/Metin/İçerik.txt"), "stored: Işık");
  EXPECT_EQ(testkit::read_file(game_ / "Data/Ses/çağrı.wav"), big);
  EXPECT_EQ(testkit::read_file(game_ / "Data/Ses/ünlem.ogg"), big.substr(7));
  EXPECT_EQ(testkit::read_file(game_ / "Data/Görsel/şekil.png"), big.substr(11));
  EXPECT_EQ(testkit::read_file(game_ / "Data/Video/ğ.bk2"), big.substr(13));
  EXPECT_EQ(testkit::read_file(game_ / "Data/Öğe.dat"), big.substr(17));
  EXPECT_TRUE(fs::is_regular_file(game_ / "boş.txt"));
  // The list follows the order of the archive, with forward slashes throughout. The two folder
  // entries are not in it, and the empty file is.
  EXPECT_THAT(lists_.added(),
              ElementsAre("Data/Metin/İçerik.txt", "Data/Ses/çağrı.wav", "Data/Ses/ünlem.ogg",
                          "Data/Görsel/şekil.png", "Data/Video/ğ.bk2", "Data/Öğe.dat", "boş.txt"));
  EXPECT_TRUE(lists_.modified().empty());
  EXPECT_THAT(logs(), ElementsAre(kStart, kFetched, placed("Data/Metin/İçerik.txt"),
                                  placed("Data/Ses/çağrı.wav"), placed("Data/Ses/ünlem.ogg"),
                                  placed("Data/Görsel/şekil.png"), placed("Data/Video/ğ.bk2"),
                                  placed("Data/Öğe.dat"), placed("boş.txt"), done(7)));
}

TEST_F(LayerTest, ContentFiltersByInventoryType) {
  // A lookup uses the lower-cased entry name with forward slashes: "Data\Text\en.txt" becomes
  // "data/text/en.txt" and finds the first item. Entries whose lookup finds nothing, or finds a
  // type without a filter, are placed.
  inventory_ = {
      {"data/text/en.txt", "h1", "TEXT"},
      {"sounds/a.wav", "h2", "AUDIO"},
      {"video/intro.bk2", "h3", "VIDEO"},
      {"art/logo.png", "h4", "IMAGE"},
      {"other/u.bin", "h5", "UNKNOWN"},
      {"Data/Text/tr.txt", "h6", "TEXT"},  // capitals never match the lower-cased entry key
      {"other/u.bin", "h7", "TEXT"},       // the first item of a path wins
      {"misc/lower.txt", "h8", "text"},    // types are case-sensitive
  };
  filters_ = {false, false, false};
  ASSERT_EQ(layer(publish("f.zip", {{"Data\\Text\\en.txt", "1"},
                                    {"Sounds/A.wav", "2"},
                                    {"Video/Intro.bk2", "3"},
                                    {"Art/Logo.png", "4"},
                                    {"Other/U.bin", "5"},
                                    {"Data/Text/tr.txt", "6"},
                                    {"Misc/Lower.txt", "7"},
                                    {"free.txt", "8"}})),
            "");
  // Skipped entries are named by their lower-cased lookup key, placed ones in their own spelling.
  // VIDEO goes by the audio filter, so its line carries the same words. Eight entries less four
  // skipped leaves done(4).
  EXPECT_THAT(logs(), ElementsAre(kStart, kFetched, " 🚫 Atlandı (Metin Filtresi): data/text/en.txt",
                                  " 🚫 Atlandı (Ses Filtresi): sounds/a.wav",
                                  " 🚫 Atlandı (Ses Filtresi): video/intro.bk2",
                                  " 🚫 Atlandı (Görsel Filtresi): art/logo.png",
                                  placed("Other/U.bin"), placed("Data/Text/tr.txt"),
                                  placed("Misc/Lower.txt"), placed("free.txt"), done(4)));
  EXPECT_FALSE(fs::exists(game_ / "Data/Text/en.txt"));

  // With the filters on, everything is placed.
  RecordingSink again;
  filters_ = {true, true, true};
  InstallLists fresh;
  // The same archive goes into another, still empty folder with fresh lists, so all eight entries
  // count as new files and not as overwritten ones.
  ASSERT_EQ(install_layer(again, client_, server_.url("/f.zip"), root_ / "game2", fresh, {}, {},
                          filters_, index_inventory(inventory_)),
            "");
  EXPECT_EQ(fresh.added().size(), 8u);
}

TEST_F(LayerTest, HostileNamesPlaceNothingOutsideTheGameFolder) {
  // A sentinel folder around the game folder, and files named like the escapes' targets.
  const fs::path outside = root_ / "outside";
  testkit::write_file(outside / "sentinel.txt", "dokunma");
  // The names the escapes aim at already exist with known content, so an overwrite shows as a
  // changed entry of the snapshot and a new file as an extra one.
  testkit::write_file(outside / "evil.txt", "original");
  testkit::write_file(outside / "share" / "evil8.txt", "original");
  const auto before = snapshot(outside);
  // Some names climb out, some are absolute, some carry a drive or a network share, and some come
  // down to the game folder itself. The two with a NUL are built with an explicit length of 13, as
  // a plain literal would end at the NUL and test something else.
  const std::vector<std::string> hostile = {
      "../evil.txt",
      "..\\evil.txt",
      "a/../../evil.txt",
      "a\\..\\..\\evil.txt",
      "./../evil.txt",
      "/abs-kavrin-test.txt",
      "\\abs-kavrin-test.txt",
      "C:\\evil.txt",
      "C:evil.txt",
      "c:/evil.txt",
      "\\\\server\\share\\evil8.txt",
      "//server/share/evil8.txt",
      "\\\\?\\C:\\evil.txt",
      "\\\\.\\C:\\evil.txt",
      ".",
      "./",
      "a/..",
      "a/../",
      "x/./y/../../..",
      "x/../C:foo.txt",  // a drive that appears only once the name is normalised
      "x\\..\\C:\\evil.txt",
      "../",
      "..",
      // libzip hands these over with a blank in place of the NUL; the stored bytes say NUL.
      std::string("evil.dll\0.txt", 13),
      std::string("Data/a\0/b.txt", 13),
  };
  std::vector<ZipItem> items;
  for (const auto& name : hostile) items.push_back({name, "kötü"});
  // Names that stay inside are placed under their normalised form.
  items.push_back({"sub/../ok.txt", "iyi1"});
  // Dots and doubled slashes are resolved on the text of the name before anything is created. That
  // is why the expected tree below has "in/z.txt" but no "in/side", and no "sub" for
  // "sub/../ok.txt".
  items.push_back({"./dot/./name.txt", "iyi2"});
  items.push_back({"x//y.txt", "iyi3"});
  items.push_back({"in\\side\\..\\z.txt", "iyi4"});
  ASSERT_EQ(layer(publish("hostile.zip", items)), "");

  auto after = snapshot(outside);
  std::map<std::string, std::string> game_part;
  for (auto it = after.begin(); it != after.end();) {
    // The comparison needs the slash in "game/": a sibling whose name merely starts with "game"
    // stays on the outside part and fails the check there.
    if (it->first == "game" || it->first.rfind("game/", 0) == 0) {
      game_part[it->first] = it->second;
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  auto outside_before = before;
  // The empty game folder was already there when the first snapshot was taken. It has been moved
  // out of the later one, so it has to go from this side too before the two are compared.
  outside_before.erase("game");
  EXPECT_EQ(after, outside_before);
  // A name beginning with a slash, followed as it is, would have landed in the root of the file
  // system, which no snapshot covers.
  EXPECT_FALSE(fs::exists("/abs-kavrin-test.txt"));
  EXPECT_EQ(game_part, (std::map<std::string, std::string>{{"game", "<folder>"},
                                                           {"game/ok.txt", "iyi1"},
                                                           {"game/dot", "<folder>"},
                                                           {"game/dot/name.txt", "iyi2"},
                                                           {"game/x", "<folder>"},
                                                           {"game/x/y.txt", "iyi3"},
                                                           {"game/in", "<folder>"},
                                                           {"game/in/z.txt", "iyi4"}}));
  EXPECT_THAT(lists_.added(), ElementsAre("ok.txt", "dot/name.txt", "x/y.txt", "in/z.txt"));
  // Unsafe names go without a line.
  EXPECT_THAT(logs(), ElementsAre(kStart, kFetched, placed("ok.txt"), placed("dot/name.txt"),
                                  placed("x/y.txt"), placed("in/z.txt"), done(4)));
}

// Own, backup, added and modified: one existing (or missing) file, one entry over it.
struct OwnCase {
  const char* label;
  std::string name;      // entry name and file on disk
  bool exists = false;   // a file there before the layer
  bool backup = false;   // its backup there before the layer
  std::string previous;  // an entry of the previous install's files, as stored
  const char* list;      // "added" or "modified"
  // True when the layer itself has to make the backup, which must then hold the former content of
  // the file. When the case starts with a backup, that older one has to stay as it was.
  bool backup_holds_original = false;
};

// Every case gets its own game folder, lists and server, so no case can see a file or a record of
// another.
class OwnBackupTest : public LayerTest, public ::testing::WithParamInterface<OwnCase> {};

TEST_P(OwnBackupTest, RecordsAndBackups) {
  const OwnCase& c = GetParam();
  const fs::path target = game_ / c.name;
  const fs::path backup = backup_path_for(target);
  if (c.exists) testkit::write_file(target, "orijinal");
  if (c.backup) testkit::write_file(backup, "eski yedek");
  PreviousFiles previous;
  if (!c.previous.empty()) {
    // The previous install is given as a manifest with a single added file, spelled exactly as the
    // case says, so the comparison with the entry name meets backslashes and other letter cases as
    // they are stored.
    Manifest m;
    m.added_files = {c.previous};
    previous = previous_files_of(&m);
  }
  ASSERT_EQ(layer(publish("one.zip", {{c.name, "yeni"}}), {}, previous), "") << c.label;
  EXPECT_EQ(testkit::read_file(target), "yeni");
  const std::string rel = to_forward_slashes(c.name);
  // A path is "added" when there was no file, or when the file was the package's own and has no
  // backup. It is "modified" when a game file was overwritten, or when an own file has a backup,
  // because an original is then waiting to be restored. The name is recorded with forward slashes.
  if (std::string_view(c.list) == "added") {
    EXPECT_THAT(lists_.added(), ElementsAre(rel));
    EXPECT_TRUE(lists_.modified().empty());
  } else {
    EXPECT_THAT(lists_.modified(), ElementsAre(rel));
    EXPECT_TRUE(lists_.added().empty());
  }
  if (c.backup) {
    EXPECT_EQ(testkit::read_file(backup), "eski yedek") << "an existing backup is never replaced";
  } else if (c.backup_holds_original) {
    EXPECT_EQ(testkit::read_file(backup), "orijinal");
  } else {
    EXPECT_FALSE(fs::exists(backup));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layer, OwnBackupTest,
    ::testing::Values(
        OwnCase{"new file", "Data/new.dat", false, false, "", "added"},
        OwnCase{"game file", "Data/level.dat", true, false, "", "modified", true},
        OwnCase{"game file without extension", "Data/level1", true, false, "", "modified", true},
        OwnCase{"dot file", "Data/.ini", true, false, "", "modified", true},
        OwnCase{"package's own", "Data/own.dat", true, false, "Data/own.dat", "added"},
        // Another letter case is another file on a case-sensitive folder: a game file.
        OwnCase{"other case is not its own", "Data/Own2.dat", true, false, "DATA/own2.DAT",
                "modified", true},
        OwnCase{"own as written with backslashes", "Data/own3.dat", true, false, "Data\\own3.dat",
                "added"},
        OwnCase{"own with a backup", "Data/ownb.dat", true, true, "Data/ownb.dat", "modified"},
        OwnCase{"game file with an earlier backup", "Data/old.dat", true, true, "", "modified"},
        OwnCase{"backup but no file", "Data/gone.dat", false, true, "", "added"},
        OwnCase{"Mod/ file never placed", "Mod/config.ini", true, false, "", "modified", true},
        OwnCase{"ModData/ file never placed", "ModData/x.cfg", true, false, "", "modified", true},
        OwnCase{"Mod/ file placed before", "Mod/placed.ini", true, false, "Mod/placed.ini",
                "added"}),
    [](const auto& info) {
      // A gtest parameter name may hold only letters, digits and underscores, so everything else
      // is replaced: "Mod/ file never placed" becomes "Mod__file_never_placed". The labels must
      // still differ after this. The cast is needed because isalnum() is undefined for negative
      // values.
      std::string n;
      for (char ch : std::string(info.param.label))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(LayerTest, SamePathInTwoLayersStaysRecordedOnceAndKeepsTheOriginal) {
  testkit::write_file(game_ / "Data/game.dat", "orijinal");
  // The first layer moves the original to its backup. The second finds "Data\game.dat" already
  // backed up and must leave that backup alone: backing up again would put "v1" in the place of
  // the original, and an uninstall could no longer bring it back.
  ASSERT_EQ(layer(publish("l1.zip", {{"Data/game.dat", "v1"}, {"Data/new.dat", "v1"}})), "");
  ASSERT_EQ(layer(publish("l2.zip", {{"Data\\game.dat", "v2"}, {"DATA/NEW.dat", "v2"}})), "");
  ASSERT_EQ(layer(publish("l3.zip", {{"Data/game.dat", "v3"}}), {.hotfix = true}), "");
  EXPECT_EQ(testkit::read_file(game_ / "Data/game.dat"), "v3");
  EXPECT_EQ(testkit::read_file(game_ / "Data/game.dat.kavrin.bak"), "orijinal");
  EXPECT_FALSE(fs::exists(game_ / "Data/new.dat.kavrin.bak"));
  EXPECT_THAT(lists_.modified(), ElementsAre("Data/game.dat"));
  // Another letter case is another file on a case-sensitive folder.
  EXPECT_THAT(lists_.added(), ElementsAre("Data/new.dat", "DATA/NEW.dat"));
}

TEST_F(LayerTest, ManualPackageLayerBacksUpAndRecordsLikeLayerOne) {
  // A manual package's base layer is an ordinary layer 1: originals go to backups.
  testkit::write_file(game_ / "game.exe", "oyun");
  testkit::write_file(game_ / "Data/tr.txt", "ingilizce");
  ASSERT_EQ(layer(publish("manual.zip", {{"Data/tr.txt", "türkçe"}, {"Data/extra.txt", "ek"}})),
            "");
  EXPECT_EQ(testkit::read_file(game_ / "Data/tr.txt.kavrin.bak"), "ingilizce");
  EXPECT_THAT(lists_.modified(), ElementsAre("Data/tr.txt"));
  EXPECT_THAT(lists_.added(), ElementsAre("Data/extra.txt"));
  Manifest m;
  // The recorded paths move into the manifest and the lists are empty afterwards, so nothing can
  // be read from lists_ once the manifest has them.
  lists_.move_into(m);
  EXPECT_THAT(m.modified_files, ElementsAre("Data/tr.txt"));
  EXPECT_THAT(m.added_files, ElementsAre("Data/extra.txt"));
  EXPECT_TRUE(lists_.added().empty());
}

TEST_F(LayerTest, FoldersFirstAndAnArchiveOfOnlyFolders) {
  inventory_ = {{"skipped.txt", "h", "TEXT"}};
  filters_.text = false;
  ASSERT_EQ(layer(publish("folders.zip", {{"Data/", ""},
                                          {"Data/New/", ""},
                                          {"Boş\\Klasör\\", ""},
                                          {"./", ""},
                                          {"skipped.txt", "x"}})),
            "");
  EXPECT_TRUE(fs::is_directory(game_ / "Data/New"));
  EXPECT_TRUE(fs::is_directory(game_ / "Boş/Klasör"));
  // The archive never names "Boş" by itself, but the folder was created on the way to "Boş/Klasör"
  // and is recorded as well, parent first. "./" is the game folder itself and leaves no record.
  EXPECT_THAT(lists_.folders(), ElementsAre("Data", "Data/New", "Boş", "Boş/Klasör"));
  EXPECT_TRUE(lists_.added().empty());
  EXPECT_TRUE(lists_.modified().empty());
  // Folders produce no line and do not count, and the only file is filtered out, so the layer
  // succeeds with a total of 0.
  EXPECT_THAT(logs(),
              ElementsAre(kStart, kFetched, " 🚫 Atlandı (Metin Filtresi): skipped.txt", done(0)));
}

TEST_F(LayerTest, HotfixReplacesOnlyFilesThatExist) {
  testkit::write_file(game_ / "Data/there.txt", "eski");
  // A hotfix only touches what is there. The skipped entry is logged with the name as stored in
  // the archive, backslash included, while placed entries show the normalised one. The file that
  // is replaced counts as modified, just as in an ordinary layer.
  ASSERT_EQ(layer(publish("hf.zip", {{"Data\\Missing.txt", "x"}, {"Data/there.txt", "yeni"}}),
                  {.hotfix = true}),
            "");
  EXPECT_FALSE(fs::exists(game_ / "Data/Missing.txt"));
  EXPECT_EQ(testkit::read_file(game_ / "Data/there.txt"), "yeni");
  EXPECT_THAT(logs(), ElementsAre(kStart, kFetched,
                                  " ⚠️ Atlandı (Eşleşme Bulunamadı): Data\\Missing.txt",
                                  placed("Data/there.txt"), done(1)));
  EXPECT_THAT(lists_.modified(), ElementsAre("Data/there.txt"));
}

TEST_F(LayerTest, FileOverAFolderFailsAndTheFolderStays) {
  // The folder has a file inside, so both an overwrite and a move of the whole folder to a backup
  // name would be noticed.
  testkit::write_file(game_ / "Data/thing/inner.txt", "içeride");
  Status st =
      layer(publish("dir.zip", {{"first.txt", "1"}, {"Data/thing", "dosya"}, {"z.txt", "2"}}));
  EXPECT_EQ(st, fmt::format("Is a directory at path {}", (game_ / "Data/thing").string()));
  EXPECT_EQ(testkit::read_file(game_ / "Data/thing/inner.txt"), "içeride");
  EXPECT_FALSE(fs::exists(game_ / "Data/thing.kavrin.bak"));
  // Entries are placed in archive order and the layer stops at the first failure, so the entry
  // after the folder is never made.
  EXPECT_FALSE(fs::exists(game_ / "z.txt"));
  // What was placed before the failure stays placed and recorded.
  EXPECT_THAT(lists_.added(), ElementsAre("first.txt"));
}

TEST_F(LayerTest, OriginalThatCannotBeBackedUpIsNotOverwritten) {
  // A name at the length limit has no room for ".kavrin.bak": the move to the backup fails.
  const std::string name(250, 'n');
  // 250 characters plus the 11 of ".kavrin.bak" make 261, above the usual Linux limit of 255 for
  // one name. The file itself can be created, its backup cannot.
  testkit::write_file(game_ / name, "orijinal");
  Status st = layer(publish("long.zip", {{name, "yeni"}}));
  EXPECT_THAT(st, HasSubstr("File name too long"));
  // The backup comes before the first write to the target, so when it fails the original is
  // untouched and there is nothing to record.
  EXPECT_EQ(testkit::read_file(game_ / name), "orijinal");
  EXPECT_TRUE(lists_.added().empty());
  EXPECT_TRUE(lists_.modified().empty());
}

TEST_F(LayerTest, LinkAtTheTargetIsMovedAsideNotFollowed) {
  const fs::path outside = root_ / "outside" / "sentinel.txt";
  testkit::write_file(outside, "dokunma");
  // Both links lead to a file outside the game folder. Opening either one for writing would change
  // that file, so the installer has to deal with the link itself: the first counts as a game file
  // and moves to the backup name, still a link, and the second is the package's own and is
  // replaced.
  fs::create_symlink(outside, game_ / "link.txt");
  fs::create_symlink(outside, game_ / "own-link.txt");
  Manifest previous;
  previous.added_files = {"own-link.txt"};
  ASSERT_EQ(layer(publish("links.zip", {{"link.txt", "yeni"}, {"own-link.txt", "yeni"}}), {},
                  previous_files_of(&previous)),
            "");
  EXPECT_EQ(testkit::read_file(outside), "dokunma");
  EXPECT_FALSE(fs::is_symlink(game_ / "link.txt"));
  EXPECT_EQ(testkit::read_file(game_ / "link.txt"), "yeni");
  EXPECT_TRUE(fs::is_symlink(game_ / "link.txt.kavrin.bak"));
  EXPECT_FALSE(fs::is_symlink(game_ / "own-link.txt"));
  EXPECT_EQ(testkit::read_file(game_ / "own-link.txt"), "yeni");
}

// Bytes of one large entry, different for each seed, so a swapped or mixed copy shows.
std::string large_content(std::uint32_t seed) {
  // The seed also adds to the length, so two of these entries differ in size as well as in their
  // bytes.
  std::string out(9 * 1024 * 1024 + seed, '\0');
  // The added 7 matters for seed 0: the shifts and exclusive-ors below turn a state of zero into
  // zero again, and every byte would be the same.
  std::uint32_t x = seed * 2654435761u + 7;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The literal has 15 characters and its closing NUL, so all values from 0 to 15 are valid
    // indexes and the content includes NUL bytes.
    c = "abcdefgh ijklm\n"[x & 15];
  }
  return out;
}

std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // One bit per step, lowest bit first. The bracket with the subtraction is all ones when the
    // lowest bit is set and zero otherwise, so the polynomial is applied only in the first case.
    // This is the checksum ZIP stores for each entry.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Large entries are filled beside the extraction; what lands, what is recorded and the lines
// are those of one entry after the other.
TEST_F(LayerTest, SeveralLargeEntriesLandAsIfPlacedOneAfterTheOther) {
  testkit::write_file(game_ / "Data/b.bin", "orijinal");
  // "Data/a.bin" comes twice, first large and later with three bytes. The short one must win, even
  // if the large one is still being filled when its turn comes.
  std::vector<ZipItem> items = {{"Data/a.bin", large_content(0)},
                                {"Data/k.txt", "k"},
                                {"Data/b.bin", large_content(1)},
                                {"Data/c.bin", large_content(2)},
                                {"Data/d.bin", large_content(3)},
                                {"Data/e.bin", large_content(4)},
                                {"Data/a.bin", "son"},
                                {"Data/z.txt", "z"}};
  ASSERT_EQ(layer(publish("large.zip", items)), "");
  EXPECT_THAT(logs(), ElementsAre(kStart, kFetched, placed("Data/a.bin"), placed("Data/k.txt"),
                                  placed("Data/b.bin"), placed("Data/c.bin"), placed("Data/d.bin"),
                                  placed("Data/e.bin"), placed("Data/a.bin"), placed("Data/z.txt"),
                                  done(8)));
  EXPECT_EQ(testkit::read_file(game_ / "Data/a.bin"), "son");
  for (std::uint32_t i = 1; i < 5; ++i) {
    // The index picks a letter of the literal: 1 gives Data/b.bin and 4 gives Data/e.bin. Number 0
    // is left out because the later entry replaced a.bin.
    const std::string name = fmt::format("Data/{}.bin", "abcde"[i]);
    // The comparison is made inside EXPECT_TRUE so that a failure prints the name and not two
    // strings of 9 MiB.
    EXPECT_TRUE(testkit::read_file(game_ / name) == large_content(i)) << name;
  }
  EXPECT_EQ(testkit::read_file(game_ / "Data/b.bin.kavrin.bak"), "orijinal");
  // a.bin appears once, at the place of its first entry, although it was placed twice.
  EXPECT_THAT(lists_.added(), ElementsAre("Data/a.bin", "Data/k.txt", "Data/c.bin", "Data/d.bin",
                                          "Data/e.bin", "Data/z.txt"));
  EXPECT_THAT(lists_.modified(), ElementsAre("Data/b.bin"));
}

// A large entry that fails its check fails the layer with its own text, also when the entries
// after it were already under way, and no success line is written.
TEST_F(LayerTest, ALargeEntryThatFailsItsCheckFailsTheLayer) {
  std::vector<testkit::RawZipEntry> entries;
  for (std::uint32_t i = 0; i < 4; ++i) {
    testkit::RawZipEntry e;
    e.name = fmt::format("Data/{}.bin", i);
    e.data = large_content(i);
    e.size = e.data.size();
    // Flipping the lowest bit of the right checksum leaves the data and the size correct, so the
    // check at the end of the entry is the only thing that can fail.
    e.crc = crc32_of(e.data) ^ (i == 1 ? 1u : 0u);  // the second one is damaged
    entries.push_back(std::move(e));
  }
  testkit::write_file(root_ / "srv" / "damaged.zip", testkit::raw_zip(entries));
  const std::string url = server_.url("/damaged.zip");
  EXPECT_EQ(layer(url),
            "Arşivdeki bir dosya bozuk (sağlama tutmuyor): " + url + " içindeki Data/1.bin");
  const auto lines = logs();
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Katman başarıyla"))));
  // The first entry comes before the damaged one, so it must be complete. Nothing fixed is said
  // about the third and fourth, as they may have been under way or not.
  EXPECT_TRUE(testkit::read_file(game_ / "Data/0.bin") == large_content(0));
  // Whatever was placed is on record.
  for (const auto& l : lines) {
    if (!l.starts_with(" 📄")) continue;
    // The prefix is cut off by its length in bytes, since the emoji and the Turkish letters take
    // more than one byte each.
    const std::string rel = l.substr(std::string_view(" 📄 Yerleştiriliyor: ").size());
    EXPECT_THAT(lists_.added(), Contains(rel));
  }
}

// An entry we cannot decode, a method from outside our set or an encryption, fails the layer
// in Turkish, naming the archive by its address, the entry (and its method); nothing of it is
// placed.
TEST_F(LayerTest, UnsupportedMethodsAndEncryptedEntriesFailNamingTheEntry) {
  // Size and checksum fit the stored bytes, so an entry can fail only for its method or its flags.
  // The lowest flag bit marks an entry as encrypted, whatever its method is.
  auto entry = [](std::string name, std::uint16_t method, std::uint16_t flags) {
    testkit::RawZipEntry e;
    e.name = std::move(name);
    e.method = method;
    e.flags = flags;
    e.data = "not really compressed";
    e.size = e.data.size();
    e.crc = crc32_of(e.data);
    return e;
  };
  const struct {
    const char* archive;
    testkit::RawZipEntry entry;
    std::string failure;
  } cases[] = {
      {"deflate64.zip", entry("Data/ses.bnk", 9, 0),
       "Desteklenmeyen sıkıştırma yöntemi (Deflate64): {} içindeki Data/ses.bnk"},
      {"ppmd.zip", entry("Data/metin.txt", 98, 0),
       "Desteklenmeyen sıkıştırma yöntemi (PPMd): {} içindeki Data/metin.txt"},
      {"encrypted.zip", entry("Data/gizli.txt", 0, 1),
       "Şifreli dosya desteklenmiyor: {} içindeki Data/gizli.txt"},
      {"encrypted-deflate.zip", entry("Data/gizli2.txt", 8, 1),
       "Şifreli dosya desteklenmiyor: {} içindeki Data/gizli2.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    testkit::write_file(root_ / "srv" / c.archive, testkit::raw_zip({c.entry}));
    const std::string url = server_.url(std::string("/") + c.archive);
    // The address stands in for the archive's name in the text, so each expected failure can be
    // completed only once the server has given the URL.
    EXPECT_EQ(layer(url), fmt::format(fmt::runtime(c.failure), url));
    EXPECT_FALSE(fs::exists(game_ / c.entry.name));
  }
}

TEST_F(LayerTest, ChangesAreAnnouncedBatchByBatchBeforeTheyHappen) {
  // 600 entries: a game file to overwrite, a folder, a filtered entry, a duplicate, new files.
  testkit::write_file(game_ / "Data/game.dat", "orijinal");
  std::vector<ZipItem> items = {{"Data/game.dat", "yeni"},
                                {"Data/Klasör/", ""},
                                {"skip.txt", "x"},
                                {"data/game.dat", "başka dosya"}};
  // The loop starts with four items and stops at 600, so it adds 596 new files, Yeni/000.txt to
  // Yeni/595.txt. With the repeated path after it the archive has 601 entries.
  for (int i = 0; items.size() < 600; ++i) items.push_back({fmt::format("Yeni/{:03}.txt", i), "y"});
  items.push_back({"Data/game.dat", "son"});  // the same path again, in the last batch
  inventory_ = {{"skip.txt", "h", "TEXT"}};
  filters_.text = false;
  struct Call {
    std::vector<std::string> added, modified, folders;
    // The last three fields describe the state at the moment of the announcement: how much was on
    // record, and whether the backup and the new folder were already there.
    std::size_t recorded_before;
    bool backup_before;
    bool folder_before;
  };
  std::vector<Call> calls;
  LayerOptions options;
  // The callback runs before each batch and only looks. An empty status lets the layer go on.
  options.before_changes = [&](const PlannedChanges& plan) {
    calls.push_back({plan.added, plan.modified, plan.folders,
                     lists_.added().size() + lists_.modified().size(),
                     fs::exists(game_ / "Data/game.dat.kavrin.bak"), fs::exists(game_ / "Yeni")});
    return Status{};
  };
  ASSERT_EQ(layer(publish("batches.zip", items), options), "");
  // Batches of 256, 256, then the rest: about log2(n) calls.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].recorded_before, 0u);
  EXPECT_FALSE(calls[0].backup_before);
  EXPECT_THAT(calls[0].modified, ElementsAre("Data/game.dat"));
  // The first 256 entries are the four special ones and 252 new files. The folder, the overwritten
  // game file and the filtered entry are not among the added, which leaves data/game.dat and the
  // 252.
  EXPECT_EQ(calls[0].added.size(), 253u);  // data/game.dat and the new files
  EXPECT_EQ(calls[0].added[0], "data/game.dat");
  // "data" is a folder of its own on a case-sensitive folder.
  EXPECT_THAT(calls[0].folders, ElementsAre("Data/Klasör", "data", "Yeni"));
  EXPECT_FALSE(calls[0].folder_before);
  EXPECT_EQ(calls[1].added.size(), 256u);
  EXPECT_TRUE(calls[1].modified.empty());
  // The last batch has the remaining 89 entries. Its repeated path is announced as modified again,
  // although the first batch had already announced and recorded it.
  EXPECT_THAT(calls[2].modified, ElementsAre("Data/game.dat"));
  // Everything recorded was announced before it happened.
  std::set<std::string> announced_added, announced_modified;
  for (const auto& c : calls) {
    announced_added.insert(c.added.begin(), c.added.end());
    announced_modified.insert(c.modified.begin(), c.modified.end());
  }
  // The check goes one way only: a record without an announcement is an error, while a path may be
  // announced more than once.
  for (const auto& a : lists_.added()) EXPECT_TRUE(announced_added.count(a)) << a;
  for (const auto& m : lists_.modified()) EXPECT_TRUE(announced_modified.count(m)) << m;
  std::set<std::string> announced_folders;
  for (const auto& c : calls) announced_folders.insert(c.folders.begin(), c.folders.end());
  for (const auto& f : lists_.folders()) EXPECT_TRUE(announced_folders.count(f)) << f;
  EXPECT_EQ(testkit::read_file(game_ / "Data/game.dat"), "son");
  EXPECT_EQ(testkit::read_file(game_ / "Data/game.dat.kavrin.bak"), "orijinal");
}

TEST_F(LayerTest, AFailedAnnouncementStopsTheLayerBeforeItsBatch) {
  testkit::write_file(game_ / "a.txt", "orijinal");
  const auto before = snapshot(game_);
  LayerOptions options;
  options.before_changes = [](const PlannedChanges&) {
    return Status("Kurulum kaydı yazılamadı: No space left on device");
  };
  // The text of the callback comes back unchanged as the result of the layer.
  EXPECT_EQ(layer(publish("stop.zip", {{"a.txt", "yeni"}, {"Yeni/b.txt", "b"}}), options),
            "Kurulum kaydı yazılamadı: No space left on device");
  // An equal snapshot also rules out a backup of a.txt and an empty "Yeni" folder, so the
  // announcement comes before every kind of change.
  EXPECT_EQ(snapshot(game_), before);
  EXPECT_TRUE(lists_.added().empty());
  EXPECT_TRUE(lists_.modified().empty());
}

// Hundreds of small files, folder after folder, land in the archive's order: the lines, the
// lists and the tree, with and without batch announcements. Among them an original to back
// up, a name met twice and a folder entry.
TEST_F(LayerTest, ManySmallFilesLandAsIfPlacedOneAfterTheOther) {
  // Folders in runs of 40 entries, one in ten entries in a folder of the run before.
  auto name_of = [](int i) {
    // For example 48 goes to K01, while 49 ends in 9 and goes back to K00. The lower bound of 0 is
    // for the first run, which has no run before it.
    return fmt::format("K{:02}/d{:05}.txt", i % 10 == 9 ? std::max(0, i / 40 - 1) : i / 40, i);
  };
  // 707 falls in K17 and is on disk before the layer, so it needs a backup. 480 falls in K12 and
  // comes a second time later in the archive.
  const std::string original = name_of(707), again = name_of(480);
  for (bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "announced" : "not announced");
    fs::remove_all(game_);
    testkit::write_file(game_ / original, "orijinal");
    lists_ = InstallLists();
    // The sink keeps the lines of the first round, so the second round compares only those after
    // this position.
    const std::size_t seen = logs().size();
    std::vector<ZipItem> items;
    std::vector<std::string> want_lines = {kStart, kFetched}, want_added, want_folders;
    for (int i = 0; i < 1200; ++i) {
      const std::string name = name_of(i);
      items.push_back({name, fmt::format("içerik {}", i)});
      const std::string dir = name.substr(0, 3);
      // K17 is already there because of the original file, so the layer does not create it and
      // must not record it as its own folder.
      if (std::find(want_folders.begin(), want_folders.end(), dir) == want_folders.end() &&
          dir != original.substr(0, 3))
        want_folders.push_back(dir);
      want_lines.push_back(placed(name));
      if (name != original) want_added.push_back(name);
    }
    items.insert(items.begin() + 600, {"Yeni/", ""});
    items.insert(items.begin() + 800, {again, "ikinci"});
    // The position is 800 in the archive plus the two opening lines, less one for the folder entry
    // at 600, which has no line.
    want_lines.insert(want_lines.begin() + 2 + 800 - 1, placed(again));
    // Entry 600 is the first in K15, and the folder entry stands right before it, so "Yeni" is
    // created after K14 and before K15.
    want_folders.insert(std::find(want_folders.begin(), want_folders.end(), "K15"), "Yeni");
    // 1200 files and the repeated one; the folder entry is not counted.
    want_lines.push_back(" ✅ Katman başarıyla işlendi (Toplam 1201 dosya aktarıldı).");
    LayerOptions options;
    if (announced) options.before_changes = [](const PlannedChanges&) { return Status{}; };
    ASSERT_EQ(layer(publish("many.zip", items), options), "");
    const auto lines = logs();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
        want_lines);
    EXPECT_EQ(lists_.added(), want_added);
    EXPECT_THAT(lists_.modified(), ElementsAre(original));
    EXPECT_EQ(lists_.folders(), want_folders);
    EXPECT_EQ(testkit::read_file(game_ / (original + ".kavrin.bak")), "orijinal");
    EXPECT_EQ(testkit::read_file(game_ / again), "ikinci");
    EXPECT_EQ(testkit::read_file(game_ / name_of(1198)), "içerik 1198");
    EXPECT_TRUE(fs::is_directory(game_ / "Yeni"));
  }
}

// A file that cannot be made in the middle of many fails the layer there: the lines and
// records stop at it, and nothing of the entries after it is made.
TEST_F(LayerTest, AFailureAmongManySmallFilesLeavesNothingOfTheEntriesAfterIt) {
  for (bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "announced" : "not announced");
    fs::remove_all(game_);
    // A plain file stands where entry 500 needs a folder, so creating "engel/x.txt" cannot
    // succeed.
    testkit::write_file(game_ / "engel", "bir dosya");
    lists_ = InstallLists();
    const std::size_t seen = logs().size();
    std::vector<ZipItem> items;
    std::vector<std::string> want_lines = {kStart, kFetched}, want_added;
    for (int i = 0; i < 1200; ++i) {
      std::string name = fmt::format("K{:02}/d{:05}.txt", i / 40, i);
      if (i == 500) name = "engel/x.txt";  // its folder is a file: ENOTDIR
      items.push_back({name, "x"});
      // Entry 500 itself is included: its line and its record are there although the file could
      // not be made, so the records also cover the point of failure.
      if (i <= 500) {
        want_lines.push_back(placed(name));
        want_added.push_back(name);
      }
    }
    LayerOptions options;
    if (announced) options.before_changes = [](const PlannedChanges&) { return Status{}; };
    const Status st = layer(publish("fails.zip", items), options);
    EXPECT_THAT(st, HasSubstr("engel/x.txt"));
    const auto lines = logs();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
        want_lines);
    EXPECT_EQ(lists_.added(), want_added);
    std::vector<std::string> want_folders;
    // Entry 499 is in K12, since 499 / 40 is 12, and the next folder would be needed only from
    // entry 520 on.
    for (int k = 0; k <= 12; ++k) want_folders.push_back(fmt::format("K{:02}", k));
    EXPECT_EQ(lists_.folders(), want_folders);
    EXPECT_TRUE(fs::exists(game_ / "K12/d00499.txt"));
    // Entry 501 belongs to a folder that exists and K13 to one that does not, so the two checks
    // cover a file and a folder made too early.
    EXPECT_FALSE(fs::exists(game_ / "K12/d00501.txt"));
    EXPECT_FALSE(fs::exists(game_ / "K13"));
  }
}

TEST(RenameNoReplace, NeverReplacesAnExistingFile) {
  testkit::TempDir dir;
  testkit::write_file(dir / "a", "a");
  testkit::write_file(dir / "b", "b");
  // An ordinary POSIX rename would replace "b" without a word. Here the move is refused, and the
  // later steps show that both files kept their names and contents.
  EXPECT_THAT(rename_no_replace(dir / "a", dir / "b"), HasSubstr("File exists"));
  EXPECT_EQ(testkit::read_file(dir / "b"), "b");
  EXPECT_EQ(rename_no_replace(dir / "a", dir / "c"), "");
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(testkit::read_file(dir / "c"), "a");
}

}  // namespace
}  // namespace kavrin::installer
