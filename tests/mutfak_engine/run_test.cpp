// A packer run against the local service: the exact events and requests of the seed project's
// frame up to the first stage that is not built, the runs that must end early (and how),
// and the guard of one job per target version.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/workdir.hpp"
#include "kitchen_events.hpp"
#include "local_service.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/stages.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKitchenToken = "mutfak-501-colab-finish";

class PackerRunTest : public ::testing::Test {
 protected:
  PackerRunTest()
      : tmpdir_env("TMPDIR", tmp.path().c_str()),
        drive_env("KAVRIN_TEST_DRIVE_URL", service.api.c_str()) {}

  // The seed manifest as the cook console gets it, and a job built on it.
  PackerJob seed_job(std::uint32_t target_version_id = 12) {
    json manifest = service.call(
        "GET", "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX",
        nullptr, demo_token());
    PackerJob job;
    job.project_id = 501;
    job.target_version_id = target_version_id;
    job.version_name = "Yama 1.1 ";
    job.patch_type = "MANDATORY_FIX";
    job.manifest = parse_lenient(dump_compact(manifest));
    job.api_token = kKitchenToken;
    job.api_url = service.api + "/api";
    return job;
  }

  static std::string demo_token() {
    auto users =
        parse_strict(testkit::read_file(testkit::source_dir() / "tools/service/seed/users.json"));
    return (*users.value)[0]["accessToken"].get<std::string>();
  }

  fs::path run_folder(std::uint32_t id = 12) { return *run_folder_for(RunKind::Packer, id); }

  // Every line and error so far: no token and no query string of a pre-signed URL.
  void expect_no_secrets() {
    for (const auto& line : kitchen_events(sink)) {
      EXPECT_EQ(line.find(kKitchenToken), std::string::npos) << line;
      EXPECT_EQ(line.find("drive-refresh"), std::string::npos) << line;
      EXPECT_EQ(line.find("ya29."), std::string::npos) << line;
      EXPECT_EQ(line.find("X-Signature"), std::string::npos) << line;
      EXPECT_EQ(line.find('?'), std::string::npos) << line;
    }
  }

  testkit::TempDir tmp;
  testkit::ScopedEnv tmpdir_env;
  testkit::LocalService service;
  testkit::ScopedEnv drive_env;
  RecordingSink sink;
  HeadlessApp app{sink, {}};
};

TEST_F(PackerRunTest, SeedProjectFrameDownloadsEverySourceAndStopsBeforeThePackage) {
  run_grand_packer_task(app, seed_job());

  const std::string seam = stage_not_built("process_texts");
  EXPECT_EQ(kitchen_events(sink), (std::vector<std::string>{
                                      "log: 🚀 Host Grand Packer motoru başlatıldı...",
                                      "log: 📦 Master ZIP adedi: 2",
                                      "log: 🎤 İndirilecek dublaj (Drive) adedi: 2",
                                      "log: ⏳ B2 Master Zipleri indiriliyor...",
                                      "log: İndiriliyor: projects/501/master/ana-paket.zip",
                                      "log:   ↪ Ayıklandı: Data/subtitles.txt",
                                      "log:   ↪ Ayıklandı: Data/text_en.json",
                                      "log: İndiriliyor: projects/501/master/sesler.zip",
                                      "log:   ↪ Ayıklandı: Audio/vo/intro_01.wav",
                                      "log: ⏳ Google Drive dublaj sesleri indiriliyor...",
                                      "log:   ↪ Drive'dan çekiliyor: temp_dub_7003.wav",
                                      "log:   ↪ Drive'dan çekiliyor: Audio/vo/intro_02.mp3",
                                      "log: ⏳ Ingestion Manifest indiriliyor: "
                                      "projects/501/ingestion.json",
                                      "log: ✅ İndirmeler tamamlandı. Dosya Dönüşümleri & "
                                      "FFmpeg işleniyor...",
                                      "log: ❌ " + seam,
                                      "error: " + seam,
                                  }));
  expect_no_secrets();

  EXPECT_EQ(service.request_lines(), (std::vector<std::string>{
                                         "GET api /api/projects/501/hotfix/mutfak-manifest",
                                         "POST api /api/storage/presign-downloads",
                                         "GET cdn /storage/projects/501/master/ana-paket.zip",
                                         "GET cdn /storage/projects/501/master/sesler.zip",
                                         "POST api /api/kitchen/drive-token",
                                         "GET api /drive/v3/files/1OzanElif_intro01-take",
                                         "GET api /drive/v3/files/1KaraBaron_intro02-take",
                                         "POST api /api/storage/presign-downloads",
                                         "GET cdn /storage/projects/501/ingestion.json",
                                     }));
  // Headers: bearer tokens to the service and Drive only, none to the pre-signed URLs, and
  // no user agent of the kitchen's own.
  for (const auto& e : service.call("GET", "/__fake/log")) {
    if (e["path"] == "/api/projects/501/hotfix/mutfak-manifest") continue;  // the test's own
    const json& h = e["headers"];
    EXPECT_EQ(h.contains("authorization"), e["server"] == "api") << e["path"];
    EXPECT_FALSE(h.contains("user-agent")) << e["path"];
    if (e["path"] == "/drive/v3/files/1OzanElif_intro01-take") {
      EXPECT_EQ(e["search"], "alt=media");
    }
  }
  json kitchen = service.call("GET", "/__fake/kitchen");
  std::vector<std::string> bodies;
  for (const auto& r : kitchen["requests"])
    bodies.push_back(r["kind"].get<std::string>() + " " + r["contentType"].dump() + " " +
                     r["raw"].get<std::string>());
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          R"(presign "application/json" {"keys":["projects/501/master/ana-paket.zip","projects/501/master/sesler.zip"]})",
          // No body; the content type is the HTTP client's default for a POST.
          R"(drive-token "application/x-www-form-urlencoded" )",
          R"(presign "application/json" {"keys":["projects/501/ingestion.json"]})",
      }));
  EXPECT_TRUE(kitchen["uploads"].empty());

  const fs::path input = run_folder() / "input";
  const fs::path seed = testkit::source_dir() / "tools/service/seed/kitchen";
  EXPECT_EQ(
      testkit::read_file(input / "Data/text_en.json"),
      testkit::read_file(seed / "storage/projects/501/master/ana-paket.zip/Data/text_en.json"));
  EXPECT_EQ(
      testkit::read_file(input / "Audio/vo/intro_01.wav"),
      testkit::read_file(seed / "storage/projects/501/master/sesler.zip/Audio/vo/intro_01.wav"));
  EXPECT_EQ(testkit::read_file(input / "temp_dub_7003.wav"),
            testkit::read_file(seed / "drive/1OzanElif_intro01-take.opus"));
  EXPECT_EQ(testkit::read_file(input / "Audio/vo/intro_02.mp3"),
            testkit::read_file(seed / "drive/1KaraBaron_intro02-take.mp3"));
  std::vector<std::string> left;  // no archive and no part file stays behind
  for (const auto& e : fs::recursive_directory_iterator(run_folder()))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), run_folder()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"input/Audio/vo/intro_01.wav", "input/Audio/vo/intro_02.mp3",
                                      "input/Data/subtitles.txt", "input/Data/text_en.json",
                                      "input/temp_dub_7003.wav"}));
  EXPECT_TRUE(fs::is_directory(run_folder() / "output"));
  EXPECT_EQ(run_folder().parent_path(), *private_work_base());
}

// Each early end: the lines so far, then the failure in error mode as the last two events;
// no done event, nothing uploaded and nothing reported.
TEST_F(PackerRunTest, MasterArchiveFailuresEndTheRunInErrorMode) {
  struct Case {
    const char* name;
    json fault;
    std::string failure_begins;
  } cases[] = {
      {"presign dropped",
       {{"path", "/api/storage/presign-downloads"}, {"drop", true}},
       "Master ZIP indirme adresleri alınamadı: "},
      {"presign not JSON",
       {{"path", "/api/storage/presign-downloads"}, {"body", "<html>hata</html>"}, {"status", 502}},
       "Master ZIP indirme adresleri alınamadı: Sunucunun indirme adresi yanıtı okunamadı (HTTP "
       "502 Bad Gateway)"},
      {"presign value not a string",
       {{"path", "/api/storage/presign-downloads"},
        {"json", {{"projects/501/master/ana-paket.zip", 5}}}},
       "Master ZIP indirme adresleri alınamadı: "},
      {"a key missing from the reply",
       {{"path", "/api/storage/presign-downloads"},
        {"json", {{"projects/501/master/ana-paket.zip", "http://127.0.0.1:9/x"}}}},
       "Master ZIP için indirme adresi gelmedi: projects/501/master/sesler.zip"},
      {"archive refused",
       {{"path", "/storage/projects/501/master/sesler.zip"}, {"server", "cdn"}, {"status", 403}},
       "Master ZIP indirilemedi (HTTP 403 Forbidden): projects/501/master/sesler.zip"},
      {"archive not a ZIP",
       {{"path", "/storage/projects/501/master/ana-paket.zip"},
        {"server", "cdn"},
        {"body", "bozuk"}},
       "Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.call("POST", "/__fake/reset");
    service.fault(c.fault);
    RecordingSink case_sink;
    HeadlessApp case_app(case_sink, {});
    run_grand_packer_task(case_app, seed_job());
    auto events = kitchen_events(case_sink);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "log: 🚀 Host Grand Packer motoru başlatıldı...");
    const std::string& last = events.back();
    EXPECT_TRUE(last.starts_with("error: " + c.failure_begins)) << last;
    EXPECT_EQ(events[events.size() - 2], "log: ❌ " + last.substr(7));
    for (const auto& e : events) {
      EXPECT_FALSE(e.starts_with("done")) << e;
      EXPECT_EQ(e.find("X-Signature"), std::string::npos) << e;
      EXPECT_EQ(e.find("Google Drive"), std::string::npos) << e;  // the run went no further
    }
    for (const auto& line : service.request_lines()) {
      EXPECT_EQ(line.find("upload-url"), std::string::npos);
      EXPECT_EQ(line.find("callback"), std::string::npos);
      EXPECT_EQ(line.find("drive"), std::string::npos);
    }
  }
}

TEST_F(PackerRunTest, ManifestChecksEndTheRunBeforeAnythingIsWritten) {
  PackerJob job = seed_job();
  job.manifest = parse_lenient("");
  run_grand_packer_task(app, job);
  EXPECT_EQ(kitchen_events(sink), (std::vector<std::string>{
                                      "log: 🚀 Host Grand Packer motoru başlatıldı...",
                                      "log: ❌ authConfig eksik",
                                      "error: authConfig eksik",
                                  }));
  EXPECT_FALSE(fs::exists(run_folder()));
}

TEST_F(PackerRunTest, NothingToFetchPreparesAFreshFolderAndRequestsNothing) {
  const fs::path stale = run_folder(0);
  testkit::write_file(stale / "input/old.txt", "from an earlier run");
  PackerJob job = seed_job(0);
  job.manifest = parse_lenient(R"({"authConfig":{},"databaseDump":{"assets":[]}})");
  run_grand_packer_task(app, job);
  const std::string seam = stage_not_built("process_texts");
  EXPECT_EQ(kitchen_events(sink), (std::vector<std::string>{
                                      "log: 🚀 Host Grand Packer motoru başlatıldı...",
                                      "log: 📦 Master ZIP adedi: 0",
                                      "log: 🎤 İndirilecek dublaj (Drive) adedi: 0",
                                      "log: ✅ İndirmeler tamamlandı. Dosya Dönüşümleri & "
                                      "FFmpeg işleniyor...",
                                      "log: ❌ " + seam,
                                      "error: " + seam,
                                  }));
  EXPECT_EQ(stale.filename(), "kavrin_run_0");
  EXPECT_FALSE(fs::exists(stale / "input/old.txt"));
  EXPECT_TRUE(fs::is_directory(stale / "input"));
  EXPECT_TRUE(fs::is_directory(stale / "output"));
  EXPECT_EQ(service.request_lines().size(), 1u);  // the manifest fetch alone
}

TEST_F(PackerRunTest, DriveTakesFailWithoutEndingTheRun) {
  // The token URL fails: one warning in error mode, no take, and the run goes on.
  service.fault({{"path", "/api/kitchen/drive-token"}, {"json", {{"accessToken", ""}}}});
  run_grand_packer_task(app, seed_job());
  auto events = kitchen_events(sink);
  auto at = std::find(events.begin(), events.end(),
                      "log: ❌ ⚠️ Google Drive Access Token alınamadı. Sesler atlanabilir.");
  ASSERT_NE(at, events.end());
  EXPECT_EQ(*(at + 1), "error: ⚠️ Google Drive Access Token alınamadı. Sesler atlanabilir.");
  EXPECT_EQ(*(at + 2), "log: ⏳ Ingestion Manifest indiriliyor: projects/501/ingestion.json");
  EXPECT_FALSE(fs::exists(run_folder() / "input/temp_dub_7003.wav"));

  // A take answering 404 leaves no file and says so; the next take still arrives.
  service.call("POST", "/__fake/reset");
  service.fault({{"path", "/drive/v3/files/1OzanElif_intro01-take"}, {"status", 404}});
  RecordingSink second;
  HeadlessApp second_app(second, {});
  run_grand_packer_task(second_app, seed_job());
  events = kitchen_events(second);
  EXPECT_NE(
      std::find(events.begin(), events.end(),
                "log:   ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not "
                "Found): temp_dub_7003.wav"),
      events.end());
  EXPECT_FALSE(fs::exists(run_folder() / "input/temp_dub_7003.wav"));
  EXPECT_TRUE(fs::exists(run_folder() / "input/Audio/vo/intro_02.mp3"));
}

TEST_F(PackerRunTest, OneJobPerTargetVersionAcrossProcesses) {
  auto held = claim_kitchen_target(RunKind::Packer, 12);
  ASSERT_TRUE(held) << held.error();
  // Another target version and the merge of the same one are free.
  EXPECT_TRUE(claim_kitchen_target(RunKind::Packer, 13));
  EXPECT_TRUE(claim_kitchen_target(RunKind::Merge, 12));

  pid_t child = ::fork();
  if (child == 0) _exit(claim_kitchen_target(RunKind::Packer, 12) ? 0 : 3);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);  // refused in another process too

  run_grand_packer_task(app, seed_job());
  EXPECT_EQ(kitchen_events(sink),
            (std::vector<std::string>{
                "log: 🚀 Host Grand Packer motoru başlatıldı...",
                "log: ❌ Bu hedef sürüm (12) için zaten bir paketleme işi sürüyor.",
                "error: Bu hedef sürüm (12) için zaten bir paketleme işi sürüyor.",
            }));
  EXPECT_EQ(service.request_lines().size(), 1u);  // the manifest fetch alone

  held = claim_kitchen_target(RunKind::Merge, 99);  // the old claim goes, 12 is free again
  EXPECT_TRUE(claim_kitchen_target(RunKind::Packer, 12));
}

TEST(PackerRunHttps, TheSeedFrameOverHttpsWithTheTestCa) {
  testkit::TempDir tmp;
  testkit::ScopedEnv tmpdir_env("TMPDIR", tmp.path().c_str());
  testkit::LocalService service(/*https=*/true);
  testkit::ScopedEnv ca_env("KAVRIN_TEST_CA_FILE", service.ca_file.c_str());
  testkit::ScopedEnv drive_env("KAVRIN_TEST_DRIVE_URL", service.api_https.c_str());
  auto users =
      parse_strict(testkit::read_file(testkit::source_dir() / "tools/service/seed/users.json"));
  HttpClientSettings trusted;
  trusted.extra_ca_file = service.ca_file;
  HttpRequest get;
  get.url = service.api_https + "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12";
  get.headers = {
      {"Authorization", "Bearer " + (*users.value)[0]["accessToken"].get<std::string>()}};
  auto manifest = HttpClient(trusted).fetch(get);
  ASSERT_TRUE(manifest) << manifest.error();

  PackerJob job;
  job.target_version_id = 12;
  job.manifest = parse_lenient(manifest->body);
  job.api_token = kKitchenToken;
  job.api_url = service.api_https + "/api";
  RecordingSink sink;
  HeadlessApp app(sink, {});
  run_grand_packer_task(app, job);
  auto events = kitchen_events(sink);
  EXPECT_EQ(events.back(), "error: " + stage_not_built("process_texts"));
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.starts_with("log:   ↪ Ayıklandı:"); }),
            3);
  EXPECT_EQ(
      std::count(events.begin(), events.end(),
                 "log: ❌ ⚠️ Google Drive Access Token alınamadı. Sesler atlanabilir."),
      0);
  std::vector<std::string> schemes;
  for (const auto& e : service.call("GET", "/__fake/log"))
    schemes.push_back(e["scheme"].get<std::string>() + " " + e["path"].get<std::string>());
  for (const auto& s : schemes) EXPECT_TRUE(s.starts_with("https ")) << s;
  EXPECT_EQ(schemes.size(), 9u);
}

}  // namespace
}  // namespace kavrin::mutfak
