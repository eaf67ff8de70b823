// A packer run against the local service: the exact events, requests and bodies of the seed
// project's whole run through the delivery, the package it uploaded, the runs that must end
// early (and how), and the guard of one job per target version.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/workdir.hpp"
#include "core/zip.hpp"
#include "delivery_fixture.hpp"
#include "kitchen_events.hpp"
#include "local_service.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/stages.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

class PackerRunTest : public DeliveryFixture {
 protected:
  PackerRunTest() : drive_env("KAVRIN_TEST_DRIVE_URL", service.api.c_str()) {}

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

  fs::path run_folder(std::uint32_t id = 12) { return *run_folder_for(RunKind::Packer, id); }

  // Every line and error so far: no token and no query string of a pre-signed URL.
  void expect_no_secrets() {
    DeliveryFixture::expect_no_secrets();
    for (const auto& line : kitchen_events(sink)) {
      EXPECT_EQ(line.find("drive-refresh"), std::string::npos) << line;
      EXPECT_EQ(line.find("ya29."), std::string::npos) << line;
    }
  }

  testkit::ScopedEnv drive_env;
};

// The seed's downloads, as every run of the seed project logs them.
const std::vector<std::string> kSeedDownloads = {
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
    "log: ⏳ Ingestion Manifest indiriliyor: projects/501/ingestion.json",
    "log: ✅ İndirmeler tamamlandı. Dosya Dönüşümleri & FFmpeg işleniyor...",
};

// The events with the service's address as "{api}" and the archive lines of the sealing in
// name order (the walk follows the file system's order).
std::vector<std::string> normalised(std::vector<std::string> events, const std::string& api) {
  for (auto& e : events)
    for (std::size_t at; (at = e.find(api)) != std::string::npos;)
      e.replace(at, api.size(), "{api}");
  auto adding = [](const std::string& e) { return e.starts_with("log:   ↪ Arşive ekleniyor: "); };
  auto first = std::find_if(events.begin(), events.end(), adding);
  std::sort(first, std::find_if_not(first, events.end(), adding));
  return events;
}

TEST_F(PackerRunTest, TheSeedProjectIsCookedSealedUploadedAndReported) {
  run_grand_packer_task(app, seed_job());
  expect_no_secrets();

  // The proposed key and the file name share the sealing seconds.
  const auto upload_urls = bodies_of("upload-url");
  ASSERT_EQ(upload_urls.size(), 1u);
  const std::string name = upload_urls[0]["filename"].get<std::string>();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(golgelerin-sarkisi_FULL_TR_(\d+)\.zip)")))
      << name;
  const std::string key = fmt::format("packages/golgelerin-sarkisi/FULL_TR_{}.zip", m[1].str());
  const std::string package = stored_object(key);
  const double size_mb = package.size() / 1048576.0;

  std::vector<std::string> expected = kSeedDownloads;
  expected.insert(expected.end(),
                  {
                      "log: 📝 Metinler işleniyor (Mod: MIRROR)...",
                      "log: 🎵 Sesler işleniyor...",
                      "log:   🎵 Ses İşleniyor (Orijinal Metadata): Audio/vo/intro_01.wav",
                      "log:     ✅ Tamamlandı: Audio/vo/intro_01.wav",
                      "log: 📦 Arşivlenecek dosya adedi: 3. Çıktılar mühürleniyor...",
                      "log:   ↪ Arşive ekleniyor: Audio/vo/intro_01.wav",
                      "log:   ↪ Arşive ekleniyor: Localization/tr/subtitles.txt",
                      "log:   ↪ Arşive ekleniyor: Localization/tr/text_en.json",
                      fmt::format("log: ✓ ZIP Hazır ({:.2f} MB). B2'ye yükleniyor...", size_mb),
                      "log: 🔗 Sunucu URL: {api}/api/projects/501/hotfix/upload-url",
                      "log: ✅ B2 Yüklemesi Başarılı!",
                      "log: 🎉 Sistem Başarıyla Güncellendi!",
                      "done: ",
                  });
  EXPECT_EQ(normalised(kitchen_events(sink), service.api), expected);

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
                                         "POST api /api/projects/501/hotfix/upload-url",
                                         "PUT cdn /storage/" + key,
                                         "POST api /api/kitchen/callback",
                                         // the test's own read-back of the package
                                         "POST api /api/storage/presign-downloads",
                                         "GET cdn /storage/" + key,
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
  for (const auto& r : kitchen["requests"]) {
    if (r["kind"] == "upload") {
      bodies.push_back(
          fmt::format("upload {} {}", r["contentType"].dump(), r["body"]["size"].dump()));
      continue;
    }
    bodies.push_back(r["kind"].get<std::string>() + " " + r["contentType"].dump() + " " +
                     r["raw"].get<std::string>());
  }
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          R"(presign "application/json" {"keys":["projects/501/master/ana-paket.zip","projects/501/master/sesler.zip"]})",
          // No body; the content type is the HTTP client's default for a POST.
          R"(drive-token "application/x-www-form-urlencoded" )",
          R"(presign "application/json" {"keys":["projects/501/ingestion.json"]})",
          fmt::format(R"(upload-url "application/json" {{"contentType":"application/zip",)"
                      R"("customKey":"{}","filename":"{}"}})",
                      key, name),
          fmt::format(R"(upload "application/zip" {})", package.size()),
          fmt::format(R"(callback "application/json" {{"affectedVersions":[12],"fileUrl":"{}",)"
                      R"("manifest":{{"sizeMb":{}}},"targetVersionId":12,"type":"MANDATORY_FIX",)"
                      R"("versionName":"Yama 1.1 "}})",
                      key, json(size_mb).dump()),
          // the test's own read-back
          fmt::format(R"(presign "application/json" {{"keys":["{}"]}})", key),
      }));

  // The package: the seed's texts translated under the path rule's folder, the dubbed take
  // converted to the original's format in place of the source recording. The localized
  // Drive file belongs to no asset, so no stage puts it into the package.
  const fs::path zip_file = tmp / "uploaded.zip";
  testkit::write_file(zip_file, package);
  auto reader = ZipReader::open(zip_file);
  ASSERT_TRUE(reader) << reader.error();
  auto entries = reader->entries();
  ASSERT_TRUE(entries) << entries.error();
  std::map<std::string, std::string> contents;
  for (const auto& e : *entries) {
    std::string bytes;
    ZipFailure failure = reader->read(e.index, [&](std::string_view chunk) {
      bytes.append(chunk);
      return true;
    });
    ASSERT_FALSE(failure) << failure.text();
    EXPECT_EQ(e.method, e.is_directory ? 0 : 8) << e.name;
    contents[e.name] = e.is_directory ? "<folder>" : bytes;
  }
  // The take (0.31 s at 48 kHz) as the original's 22,050 Hz mono 16-bit PCM; the source
  // recording (0.1 s at 8 kHz) is some 1.6 KB.
  const std::string wav = contents["Audio/vo/intro_01.wav"];
  ASSERT_GT(wav.size(), 44u);
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(wav[at + i]);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4) + wav.substr(8, 8), "RIFFWAVEfmt ");
  EXPECT_EQ(le(22, 2), 1u);      // channels
  EXPECT_EQ(le(24, 4), 22050u);  // sample rate
  EXPECT_EQ(le(34, 2), 16u);     // bits per sample
  EXPECT_GT(wav.size(), 12000u);
  contents.erase("Audio/vo/intro_01.wav");
  EXPECT_EQ(contents, (std::map<std::string, std::string>{
                          {"Audio/", "<folder>"},
                          {"Audio/vo/", "<folder>"},
                          {"Localization/", "<folder>"},
                          {"Localization/tr/", "<folder>"},
                          {"Localization/tr/subtitles.txt",
                           "line_01\tLiman bu gece sessiz.\nline_02\tFenerleri alçak tutun.\n"},
                          {"Localization/tr/text_en.json",
                           "{\n  \"intro_01\": \"Liman bu gece sessiz.\",\n"
                           "  \"intro_02\": \"Fenerleri alçak tutun.\"\n}\n"},
                      }));
  EXPECT_FALSE(fs::exists(run_folder()));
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
       "Dosya bir ZIP arşivi değil: projects/501/master/ana-paket.zip"},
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

// An ingestion manifest nested past the reader's limit ends the run before any conversion, in
// its own words; it never takes the program down.
TEST_F(PackerRunTest, ADeepIngestionManifestEndsTheRunInErrorMode) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');  // 200 KB
  service.fault(
      {{"path", "/storage/projects/501/ingestion.json"}, {"server", "cdn"}, {"body", deep}});
  run_grand_packer_task(app, seed_job());
  auto events = kitchen_events(sink);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), "error: Ingestion Manifest okunamadı: 512 düzeyden derin iç içe yapı.");
  EXPECT_EQ(events[events.size() - 2],
            "log: ❌ Ingestion Manifest okunamadı: 512 düzeyden derin iç içe yapı.");
  for (const auto& line : service.request_lines())
    EXPECT_EQ(line.find("upload-url"), std::string::npos);
}

TEST_F(PackerRunTest, NothingToFetchDeliversAnEmptyPackageFromAFreshFolder) {
  // A stale output file would be sealed into the package if the folder were not emptied.
  const fs::path stale = run_folder(0);
  testkit::write_file(stale / "output/old.txt", "from an earlier run");
  PackerJob job = seed_job(0);
  job.manifest = parse_lenient(fmt::format(
      R"({{"authConfig":{{"callbackUrl":"{}/api/kitchen/callback"}},"databaseDump":{{"assets":[]}}}})",
      service.api));
  run_grand_packer_task(app, job);
  EXPECT_EQ(normalised(kitchen_events(sink), service.api),
            (std::vector<std::string>{
                "log: 🚀 Host Grand Packer motoru başlatıldı...",
                "log: 📦 Master ZIP adedi: 0",
                "log: 🎤 İndirilecek dublaj (Drive) adedi: 0",
                "log: ✅ İndirmeler tamamlandı. Dosya Dönüşümleri & FFmpeg işleniyor...",
                "log: 📦 Arşivlenecek dosya adedi: 0. Çıktılar mühürleniyor...",
                "log: ✓ ZIP Hazır (0.00 MB). B2'ye yükleniyor...",
                "log: 🔗 Sunucu URL: {api}/api/projects/501/hotfix/upload-url",
                "log: ✅ B2 Yüklemesi Başarılı!",
                "log: 🎉 Sistem Başarıyla Güncellendi!",
                "done: ",
            }));
  // No source is fetched; the package (an end record alone) is still delivered.
  const auto lines = service.request_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "GET api /api/projects/501/hotfix/mutfak-manifest");  // the test's own
  EXPECT_EQ(lines[1], "POST api /api/projects/501/hotfix/upload-url");
  EXPECT_TRUE(lines[2].starts_with("PUT cdn /storage/packages/mod/TEST_")) << lines[2];
  EXPECT_EQ(lines[3], "POST api /api/kitchen/callback");
  const auto callbacks = bodies_of("callback");
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0]["affectedVersions"], json::array({0}));
  EXPECT_EQ(callbacks[0]["targetVersionId"], 0);
  EXPECT_DOUBLE_EQ(callbacks[0]["manifest"]["sizeMb"].get<double>(), 22 / 1048576.0);
  EXPECT_EQ(stale.filename(), "kavrin_run_0");
  EXPECT_FALSE(fs::exists(stale));
}

// A delivery that fails ends the run with its own failure after the request's lines: the
// interface sees an error as the last event, never a silent end, and the work folder is gone.
TEST_F(PackerRunTest, AFailedDeliveryEndsTheRunInErrorModeAndRemovesItsFolder) {
  PackerJob job = seed_job(0);
  job.manifest = parse_lenient(fmt::format(
      R"({{"authConfig":{{"callbackUrl":"{}/api/kitchen/callback"}},"databaseDump":{{"assets":[]}}}})",
      service.api));
  service.fault(
      {{"path", "/storage/packages/*"}, {"server", "cdn"}, {"method", "PUT"}, {"status", 403}});
  run_grand_packer_task(app, job);
  auto events = kitchen_events(sink);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (std::vector<std::string>{
                "log: ❌ ❌ B2 Yüklemesi Başarısız!",
                "error: ❌ B2 Yüklemesi Başarısız!",
                "log: ❌ Paket depolamaya yüklenemedi; sunucuya bildirilmedi.",
                "error: Paket depolamaya yüklenemedi; sunucuya bildirilmedi.",
            }));
  for (const auto& e : events) EXPECT_FALSE(e.starts_with("done")) << e;
  for (const auto& line : service.request_lines())
    EXPECT_EQ(line.find("callback"), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(run_folder(0)));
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
  // The dubbed asset then has no take: it is left out, and the rest is still delivered.
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "error:   ⚠️ Dublaj dosyası eksik, atlanıyor: Audio/vo/intro_01.wav"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "log: 📦 Arşivlenecek dosya adedi: 2. Çıktılar mühürleniyor..."),
            events.end());
  EXPECT_EQ(events.back(), "done: ");

  // A take answering 404 leaves no file and says so; the next take still arrives.
  service.call("POST", "/__fake/reset");
  service.fault({{"path", "/drive/v3/files/1OzanElif_intro01-take"}, {"status", 404}});
  RecordingSink second;
  HeadlessApp second_app(second, {});
  run_grand_packer_task(second_app, seed_job());
  events = kitchen_events(second);
  const auto failed_take = std::find(
      events.begin(), events.end(),
      "log: ❌   ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not "
      "Found): temp_dub_7003.wav");
  ASSERT_NE(failed_take, events.end());
  EXPECT_EQ(*(failed_take + 1),
            "error:   ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not "
            "Found): temp_dub_7003.wav");
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "log:   ↪ Drive'dan çekiliyor: Audio/vo/intro_02.mp3"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "error:   ⚠️ Dublaj dosyası eksik, atlanıyor: Audio/vo/intro_01.wav"),
            events.end());
  EXPECT_EQ(events.back(), "done: ");
  EXPECT_FALSE(fs::exists(run_folder()));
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

// Another local user who made our fixed work folder first blocks nothing: the run cooks in a
// private folder beside it, and that folder is not touched.
TEST_F(PackerRunTest, AnotherUsersWorkFolderDoesNotStopTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const fs::path taken = tmp.path() / ("kavrin-" + std::to_string(::geteuid()));
  fs::create_directory(taken);
  ::chmod(taken.c_str(), 0700);
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  run_grand_packer_task(app, seed_job());
  auto events = kitchen_events(sink);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "done: ") << ::testing::PrintToString(events);
  EXPECT_TRUE(fs::is_empty(taken));
  EXPECT_NE(run_folder().parent_path(), taken);
}

TEST(PackerRunHttps, TheSeedRunOverHttpsWithTheTestCa) {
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
  job.project_id = 501;
  job.target_version_id = 12;
  job.patch_type = "MANDATORY_FIX";
  job.manifest = parse_lenient(manifest->body);
  job.api_token = kKitchenToken;
  job.api_url = service.api_https + "/api";
  RecordingSink sink;
  HeadlessApp app(sink, {});
  run_grand_packer_task(app, job);
  auto events = kitchen_events(sink);
  EXPECT_EQ(events.back(), "done: ");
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
  // The sources, then the upload URL, the package's PUT and the callback.
  ASSERT_EQ(schemes.size(), 12u);
  EXPECT_EQ(schemes[9], "https /api/projects/501/hotfix/upload-url");
  EXPECT_TRUE(schemes[10].starts_with("https /storage/packages/golgelerin-sarkisi/FULL_TR_"));
  EXPECT_EQ(schemes[11], "https /api/kitchen/callback");
}

// A job's folder is cleared of what an earlier program left set aside, but not of what this
// program's own threads are still deleting (nobody waits for those).
TEST(JobFolders, ClearingTakesOnlyAnEarlierProgramsLeftovers) {
  testkit::TempDir dir;
  const fs::path folder = dir / "mutfak_12";
  const fs::path earlier = dir / "mutfak_12.removing-999999999-0";
  const fs::path ours = dir / fmt::format("mutfak_12.removing-{}-7", ::getpid());
  const fs::path other = dir / "mutfak_13.removing-999999999-0";
  for (const auto& p : {folder, earlier, ours, other}) testkit::write_file(p / "f", "x");
  clear_job_folder(folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_TRUE(fs::exists(ours / "f"));
  EXPECT_TRUE(fs::exists(other / "f"));
}

}  // namespace
}  // namespace kavrin::mutfak
