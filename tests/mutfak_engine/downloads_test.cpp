// The source downloads against loopback servers that misbehave on purpose: archive entries
// that try to leave the input folder, Drive takes cut short, ids that are not Drive ids, and
// a 500 MB archive that must go to disk without passing through memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/events.hpp"
#include "core/text.hpp"
#include "mutfak_engine/downloads.hpp"
#include "mutfak_engine/log.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;
using testkit::HttpExchange;
using testkit::HttpReply;

// Runs the archive, Drive and ingestion downloads against HTTP servers inside the test process and
// checks what each run leaves behind. The fixture builds a run by hand; a test then starts its
// loopback servers, points the job or the environment at them and calls one download function. For
// archives and the ingestion manifest, a second server answers the presign request with the first
// one's URL. Results are read from the sink's events as plain lines, the tree on disk and the
// requests a server saw. The big archive is generated while it is sent, and peak memory is
// compared before and after.
std::vector<std::string> kitchen_lines(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events())
    out.push_back((e.name == kErrorEvent ? "error: " : "") + e.payload.get<std::string>());
  return out;
}

// Paths come back relative to dir, folders with a trailing slash so that an empty folder is told
// apart from a file. Directory iteration has no fixed order, hence the sort before any comparison.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// A run with its folders made by hand, the way prepare_run_folder leaves them.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::clear_proxy_environment();
    fs::create_directories(tmp / "run/input");
    run.run_folder = tmp / "run";
    run.input_folder = tmp / "run/input";
    run.client = std::make_unique<HttpClient>(kitchen_http_settings());
    // The run keeps a pointer to the fixture's auth object, so a test can assign new contents to
    // auth later and the run sees them.
    run.view.auth_config = &auth;
  }

  testkit::TempDir tmp;
  RecordingSink sink;
  HeadlessApp app{sink, {}};
  PackerJob job;
  sorted_json auth = sorted_json::object();
  // The run is built from app and job, so it must stay declared after them: members are
  // constructed in declaration order and destroyed in reverse.
  PackerRun run{app, job};
};

TEST(DownloadNames, DriveIdsAndArchiveFiles) {
  EXPECT_TRUE(is_valid_drive_id("1AbC_d-9"));
  // Besides separators, dots, blanks and percent escapes, the list holds the dotless ı, a letter
  // outside ASCII that must not pass as an id character.
  for (const char* bad : {"", "a b", "a/b", "../x", "a%2F", "ı", "a?b"})
    EXPECT_FALSE(is_valid_drive_id(bad)) << bad;
  // The base URL ends in a slash here and has none in the next check; both must give exactly one
  // slash before drive.
  EXPECT_EQ(drive_media_url("https://www.googleapis.com/", "1AbC_d-9"),
            "https://www.googleapis.com/drive/v3/files/1AbC_d-9?alt=media");
  // The URL builder escapes the id on its own, without relying on the id check: the slash becomes
  // %2F and the question mark %3F, so an id can add neither a path segment nor a query.
  EXPECT_EQ(drive_media_url("http://h", "a/b?c"), "http://h/drive/v3/files/a%2Fb%3Fc?alt=media");
  EXPECT_EQ(master_archive_file_name("projects/7/master/a.zip"), "master_projects_7_master_a.zip");
  // For keys with dot segments the exact name is left open; what counts is that it has no
  // separator and no "..", so it stays a single file name in its folder.
  for (const char* key : {"../../x.zip", "a\\..\\b", "..", "a/./../b"}) {
    std::string name = master_archive_file_name(key);
    EXPECT_EQ(name.find('/'), std::string::npos) << key;
    EXPECT_EQ(name.find('\\'), std::string::npos) << key;
    EXPECT_EQ(name.find(".."), std::string::npos) << key;
  }
}

TEST_F(Downloads, ArchiveEntriesStayInsideTheInputFolder) {
  // Four entries point outside the input folder: a parent step, a root path, a drive letter, and a
  // path that only climbs out after first entering Data. The backslash entry stays inside and must
  // be unpacked as a folder and a file.
  testkit::write_zip(tmp / "m.zip", {{"Data/", ""},
                                     {"Data/a.json", "{}"},
                                     {"../x.txt", "out"},
                                     {"/abs.txt", "out"},
                                     {"C:\\win.txt", "out"},
                                     {"Data/../../y.txt", "out"},
                                     {"Sub\\b.txt", "b"}});
  testkit::LoopbackHttpServer server([&](const HttpExchange&, HttpReply& r) {
    if (r.send(testkit::http_head(200, fs::file_size(tmp / "m.zip")))) r.send_file(tmp / "m.zip");
  });
  // The presign answer names this server's own address.
  testkit::LoopbackHttpServer presign([&](const HttpExchange&, HttpReply& r) {
    // The doubled braces are literal ones for fmt. The answer is an object that maps the storage
    // key to its download URL.
    std::string body =
        fmt::format(R"({{"projects/7/master/a.zip":"{}"}})", server.url("/m.zip?sig=a%2Fb&x=1"));
    r.send(testkit::http_head(200, body.size()) + body);
  });
  job.api_url = presign.url("/api");
  run.scan.master_archive_keys = {"projects/7/master/a.zip"};
  ASSERT_EQ(download_master_archives(run), "");
  // Only unpacked files are logged: the Data/ folder entry has no line, and neither do the four
  // skipped entries. The log shows the name as the archive spells it, backslash included, while
  // the disk check below finds Sub/b.txt.
  EXPECT_EQ(kitchen_lines(sink), (std::vector<std::string>{
                                     "⏳ B2 Master Zipleri indiriliyor...",
                                     "İndiriliyor: projects/7/master/a.zip",
                                     "  ↪ Ayıklandı: Data/a.json",
                                     "  ↪ Ayıklandı: Sub\\b.txt",
                                 }));
  // The walk starts at the run folder, one level above input, because "../x.txt" and
  // "Data/../../y.txt" would both land there. It also shows that no downloaded archive file is
  // left behind.
  EXPECT_EQ(files_under(tmp / "run"),
            (std::vector<std::string>{"input/", "input/Data/", "input/Data/a.json", "input/Sub/",
                                      "input/Sub/b.txt"}));
  // The pre-signed URL went out exactly as received.
  ASSERT_EQ(server.seen().size(), 1u);
  // The query holds an escaped slash. Decoding or escaping it again, for instance to %252F, would
  // change a signed URL.
  EXPECT_EQ(server.seen()[0].target, "/m.zip?sig=a%2Fb&x=1");
}

TEST_F(Downloads, DriveTakesArriveWholeOrNotAtAll) {
  testkit::LoopbackHttpServer drive([](const HttpExchange& x, HttpReply& r) {
    // Header names are case-insensitive in HTTP, so the name is lowered before it is compared.
    auto auth = std::find_if(x.headers.begin(), x.headers.end(),
                             [](const auto& h) { return lower_case(h.first) == "authorization"; });
    const std::string bearer = auth == x.headers.end() ? "" : auth->second;
    // The exchange has two steps: the refresh token buys acc-1 at /token, and the file routes
    // answer 401 to any other bearer. A take can therefore arrive only if the downloader fetched
    // the access token first and sent it on.
    if (x.target == "/token") {
      std::string body = bearer == "Bearer refresh" ? R"({"accessToken":"acc-1"})" : "{}";
      r.send(testkit::http_head(200, body.size()) + body);
    } else if (bearer != "Bearer acc-1") {
      r.send(testkit::http_head(401, 0));
    } else if (x.target == "/drive/v3/files/good?alt=media") {
      r.send(testkit::http_head(200, 4) + "take");
    } else if (x.target == "/drive/v3/files/cut?alt=media") {
      // The head promises 100 bytes and the body has 10, so the downloader must notice the short
      // body itself, as the status is a plain 200.
      r.send(testkit::http_head(200, 100) + "only ten b");  // then the connection closes
    } else {
      r.send(testkit::http_head(404, 0));
    }
  });
  // Declared after the server, so the variable is restored before the server it points at goes
  // away.
  testkit::ScopedEnv drive_env("KAVRIN_TEST_DRIVE_URL", drive.url("").c_str());
  auth = {{"refreshTokenUrl", drive.url("/token")}, {"refreshTokenAuthToken", "refresh"}};
  // A file already stands where the cut take would go, which shows whether a failed download
  // damages the earlier copy.
  testkit::write_file(tmp / "run/input/Audio/cut.wav", "older file");
  run.scan.dub_takes.put("good", "Audio/vo/good.wav");
  run.scan.dub_takes.put("cut", "Audio/cut.wav");
  run.scan.dub_takes.put("", "empty.wav");
  run.scan.dub_takes.put("a/../b", "slash.wav");
  // This id is valid but its target path leaves the input folder, so the path check has to stop
  // it.
  run.scan.dub_takes.put("escape", "../escape.wav");
  run.scan.dub_takes.put("missing", "missing.wav");
  download_drive_dubs(run);

  auto lines = kitchen_lines(sink);
  // A take that did not come is a failure: its line in error mode, then the error event.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "⏳ Google Drive dublaj sesleri indiriliyor...");
  EXPECT_EQ(lines[1], "  ↪ Drive'dan çekiliyor: Audio/vo/good.wav");
  EXPECT_EQ(lines[2], "  ↪ Drive'dan çekiliyor: Audio/cut.wav");
  // The reason in the brackets comes from the broken transfer, so only the text around it is
  // pinned.
  EXPECT_TRUE(lines[3].starts_with("❌   ⚠️ Drive dosyası indirilemedi (")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with("): Audio/cut.wav")) << lines[3];
  // The error event repeats the log line without its leading marker.
  EXPECT_EQ(lines[4], "error: " + lines[3].substr(std::string_view("❌ ").size()));
  EXPECT_EQ(lines[5], "  ↪ Drive'dan çekiliyor: empty.wav");
  EXPECT_EQ(lines[6], "  ⚠️ Geçersiz Google Drive dosya kimliği, atlanıyor: empty.wav");
  EXPECT_EQ(lines[7], "  ↪ Drive'dan çekiliyor: slash.wav");
  EXPECT_EQ(lines[8], "  ⚠️ Geçersiz Google Drive dosya kimliği, atlanıyor: slash.wav");
  EXPECT_EQ(lines[9], "  ↪ Drive'dan çekiliyor: ../escape.wav");  // then skipped quietly
  EXPECT_EQ(lines[10], "  ↪ Drive'dan çekiliyor: missing.wav");
  EXPECT_EQ(
      lines[11],
      "❌   ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not Found): "
      "missing.wav");
  EXPECT_EQ(
      lines[12],
      "error:   ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not Found): "
      "missing.wav");
  // The access token must not reach the log or the error events, whatever the outcome of a take.
  for (const auto& line : lines) EXPECT_EQ(line.find("acc-1"), std::string::npos) << line;

  // The cut take left neither a part file nor a torn take; the older file is still whole.
  EXPECT_EQ(
      files_under(tmp / "run/input"),
      (std::vector<std::string>{"Audio/", "Audio/cut.wav", "Audio/vo/", "Audio/vo/good.wav"}));
  EXPECT_EQ(testkit::read_file(tmp / "run/input/Audio/cut.wav"), "older file");
  EXPECT_EQ(testkit::read_file(tmp / "run/input/Audio/vo/good.wav"), "take");
  std::vector<std::string> targets;
  for (const auto& x : drive.seen()) targets.push_back(x.method + " " + x.target);
  // One token request serves all the takes. The two invalid ids and the escaping path cause no
  // request at all.
  EXPECT_EQ(targets, (std::vector<std::string>{"POST /token", "GET /drive/v3/files/good?alt=media",
                                               "GET /drive/v3/files/cut?alt=media",
                                               "GET /drive/v3/files/missing?alt=media"}));
}

TEST_F(Downloads, IngestionManifestShapes) {
  std::string document;
  testkit::LoopbackHttpServer server([&](const HttpExchange& x, HttpReply& r) {
    // The document is captured by reference, so the loop below can change what a GET returns
    // without starting a new server.
    std::string body = x.method == "POST" ? fmt::format(R"({{"i.json":"{}"}})", "") : document;
    r.send(testkit::http_head(200, body.size()) + body);
  });
  testkit::LoopbackHttpServer presign([&](const HttpExchange&, HttpReply& r) {
    std::string body = fmt::format(R"({{"i.json":"{}"}})", server.url("/i.json"));
    r.send(testkit::http_head(200, body.size()) + body);
  });
  job.api_url = presign.url("/api");
  run.view.ingestion_manifest_key = "i.json";
  // A bare array counts as the groups themselves, and an object is read through its rules array.
  // Other shapes and text that is not JSON give no groups.
  struct Case {
    const char* document;
    std::size_t groups;
  } cases[] = {{R"([{"a":1}])", 1},
               {R"({"rules":[{"a":1},{"b":2}]})", 2},
               {R"({"other":[{"a":1}]})", 0},
               {R"("text")", 0},
               {"not json", 0}};
  for (const auto& c : cases) {
    document = c.document;
    // A leftover group is planted first, so the cases that expect 0 also prove that old groups are
    // cleared.
    run.ingestion_groups = {sorted_json(1)};
    download_ingestion_manifest(run);
    EXPECT_EQ(run.ingestion_groups.size(), c.groups) << c.document;
  }
  run.view.ingestion_manifest_key = "";
  download_ingestion_manifest(run);
  EXPECT_TRUE(run.ingestion_groups.empty());
}

// A stored ZIP of one entry of zeros, written to the socket as it goes.
class ZeroZip {
 public:
  // The local header carries the CRC and precedes the data, so the checksum must be known before
  // the first byte is sent. The table is the usual reflected CRC-32 one; since every data byte is
  // zero, the table index is just the low byte of the running value.
  explicit ZeroZip(std::uint32_t size) : size_(size) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < size; ++i) c = table[c & 0xFF] ^ (c >> 8);
    crc_ = c ^ 0xFFFFFFFFu;
  }
  // Local header, name, data, central header, name, end record. With the 12-byte name that is the
  // data plus 122 bytes, 524288122 for the 500 MiB case. It must match what send writes, as it
  // goes out as the reply's length.
  std::uint64_t length() const { return 30 + kName.size() + size_ + 46 + kName.size() + 22; }
  // Writes the archive front to back in pieces of at most 1 MiB taken from one reused buffer, so
  // the sender's memory stays small too. It stops at the first send that fails.
  void send(HttpReply& r) const {
    std::string head = header(0x04034b50, false);
    if (!r.send(head)) return;
    std::string zeros(1 << 20, '\0');
    for (std::uint64_t left = size_; left > 0;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      if (!r.send(std::string_view(zeros).substr(0, n))) return;
      left -= n;
    }
    std::string central = header(0x02014b50, true);
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0), put16(end, 0), put16(end, 1), put16(end, 1);
    put32(end, static_cast<std::uint32_t>(central.size()));
    // The central directory starts right after the local header and the data. This offset and the
    // sizes are 32-bit fields, so the whole entry must stay below 4 GiB.
    put32(end, static_cast<std::uint32_t>(head.size() + size_));
    put16(end, 0);
    r.send(central + end);
  }

 private:
  static constexpr std::string_view kName = "Data/big.bin";
  // ZIP numbers are little-endian: 0x0800 is written as 00 08.
  static void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF)), s.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF)), put16(s, static_cast<std::uint16_t>(v >> 16));
  }
  // Builds both headers from their shared fields: 30 bytes for the local one, 46 for the central
  // one, plus the name. The central form adds the creator version in front and 14 bytes before the
  // name, the last four being offset 0, where the entry begins.
  std::string header(std::uint32_t signature, bool central) const {
    std::string h;
    put32(h, signature);
    if (central) put16(h, 20);
    put16(h, 20), put16(h, 0x0800), put16(h, 0), put16(h, 0), put16(h, 0x21);
    // The entry is stored without compression, so the packed and the unpacked size are the same
    // number.
    put32(h, crc_), put32(h, size_), put32(h, size_);
    put16(h, static_cast<std::uint16_t>(kName.size())), put16(h, 0);
    if (central) put16(h, 0), put16(h, 0), put16(h, 0), put32(h, 0), put32(h, 0);
    return h + std::string(kName);
  }
  std::uint32_t size_;
  std::uint32_t crc_ = 0;
};

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so only the difference
// between two readings says something about the work between them.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(Downloads, A500MegabyteArchiveGoesThroughInFlatMemory) {
  constexpr std::uint32_t kSize = 500u << 20;
  ZeroZip zip(kSize);
  testkit::LoopbackHttpServer storage([&](const HttpExchange&, HttpReply& r) {
    if (r.send(testkit::http_head(200, zip.length(), "Content-Type: application/zip\r\n")))
      zip.send(r);
  });
  testkit::LoopbackHttpServer presign([&](const HttpExchange&, HttpReply& r) {
    std::string body = fmt::format(R"({{"big.zip":"{}"}})", storage.url("/big.zip"));
    r.send(testkit::http_head(200, body.size()) + body);
  });
  job.api_url = presign.url("/api");
  run.scan.master_archive_keys = {"big.zip"};

  // Read after the archive generator and both servers exist, so that their set-up is not counted
  // as growth.
  const long before = peak_rss_kib();
  ASSERT_EQ(download_master_archives(run), "");
  const long grown_mib = (peak_rss_kib() - before) / 1024;
  // The limit leaves room for buffers on both sides, since the server runs in this process as
  // well, yet is far below the 500 MiB that a copy held in memory would add.
  EXPECT_LT(grown_mib, 64) << "the peak grew by " << grown_mib << " MiB";
  EXPECT_EQ(fs::file_size(tmp / "run/input/Data/big.bin"), kSize);
  EXPECT_EQ(files_under(tmp / "run"),
            (std::vector<std::string>{"input/", "input/Data/", "input/Data/big.bin"}));
}

}  // namespace
}  // namespace kavrin::mutfak
