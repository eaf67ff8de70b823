// Sealing and delivering a packer run's output against the local service: the lines, the
// three requests with their bodies, the uploaded object equal to the package, the package
// installed by the installer into a game folder, and every way the delivery ends early.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "core/zip.hpp"
#include "delivery_fixture.hpp"
#include "installer/install.hpp"
#include "mutfak_engine/requests.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/seal.hpp"
#include "mutfak_engine/stages.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

// Builds a packer run by hand in the state it has after its file stages, then calls seal_package
// and, where a test goes that far, deliver_package on it. Sealing leaves the package name, path,
// storage key and size in the run, and delivery depends on them, so the order of the two calls is
// fixed. An empty Status means success. Outcomes are checked from three sides: the events in the
// sink, the requests the local service recorded, and the bytes in storage or in a game folder.
class DeliveryTest : public DeliveryFixture {
 protected:
  DeliveryTest() {
    json manifest = service.call(
        "GET", "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX",
        nullptr, demo_token());
    job.project_id = 501;
    job.target_version_id = 12;
    // The trailing space is deliberate input: the callback body is expected to carry "Yama 1.1 "
    // untrimmed.
    job.version_name = "Yama 1.1 ";
    job.patch_type = "MANDATORY_FIX";
    job.manifest = parse_lenient(dump_compact(manifest));
    job.api_token = kKitchenToken;
    job.api_url = api_url();
    // Comes after the manifest read, so a test starts from the service's reset state and not from
    // one that read has touched.
    service.call("POST", "/__fake/reset");
  }

  // A run whose file stages are done: its output folder holds `files`.
  std::unique_ptr<PackerRun> run_with(const std::map<std::string, std::string>& files) {
    return run_with(files, app);
  }
  // Takes the app separately so that a caller can collect a run's events in a sink of its own.
  std::unique_ptr<PackerRun> run_with(const std::map<std::string, std::string>& files,
                                      AppHandle& on) {
    auto run = std::make_unique<PackerRun>(on, job);
    run->view = *read_kitchen_manifest(job.manifest);
    // The folder name is fixed, so two runs in one test share it; a caller that builds several
    // must remove it in between.
    run->run_folder = tmp / "kavrin_run_12";
    run->input_folder = run->run_folder / "input";
    run->output_folder = run->run_folder / "output";
    fs::create_directories(run->input_folder);
    fs::create_directories(run->output_folder);
    for (const auto& [name, bytes] : files) {
      // A trailing slash marks a folder, which lets the map describe an empty one; its bytes are
      // ignored.
      if (name.ends_with('/'))
        fs::create_directories(run->output_folder / name);
      else
        write_file(run->output_folder / name, bytes);
    }
    run->client = std::make_unique<HttpClient>(kitchen_http_settings());
    return run;
  }

  // The last line before delivery's first outcome is known. The failure cases use it as the marker
  // after which their own lines begin.
  std::string upload_url_line() const {
    return fmt::format("log: 🔗 Sunucu URL: {}/projects/501/hotfix/upload-url", api_url());
  }

  PackerJob job;
};

// Three files and one empty folder. The folder is neither counted nor listed in the sealing lines,
// yet it must exist after the install. The audio entry is 70,002 bytes, more than 64 KiB.
const std::map<std::string, std::string> kOutput = {
    {"Localization/tr/text_en.json", R"({"intro_01":"Liman bu gece sessiz."})"},
    {"Localization/tr/subtitles.txt", "intro_01\tLiman bu gece sessiz.\n"},
    {"Audio/vo/intro_02.ogg", std::string(70000, 'o') + "gg"},
    {"Boş klasör/", ""},
};

TEST_F(DeliveryTest, APackageIsSealedUploadedReportedAndInstallsAsItWasCooked) {
  auto run = run_with(kOutput);
  // Sealing stamps the current second into the names, so the clock is read on both sides and the
  // stamp must lie between the two readings, ends included.
  const auto before = unix_seconds_now();
  ASSERT_EQ(seal_package(*run), "");
  const auto after = unix_seconds_now();

  // The name and the storage key share the sealing seconds.
  std::smatch m;
  // The match keeps iterators into package_name, so that string must not change before m[1] is
  // read.
  ASSERT_TRUE(std::regex_match(run->package_name, m,
                               std::regex(R"(golgelerin-sarkisi_FULL_TR_(\d+)\.zip)")))
      << run->package_name;
  const std::int64_t seconds = std::stoll(m[1]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // With a stamp of 1700000000 the file is golgelerin-sarkisi_FULL_TR_1700000000.zip and the key
  // packages/golgelerin-sarkisi/FULL_TR_1700000000.zip.
  EXPECT_EQ(run->custom_key, fmt::format("packages/golgelerin-sarkisi/FULL_TR_{}.zip", seconds));
  EXPECT_EQ(run->package_path, run->run_folder / run->package_name);
  const std::uint64_t size = fs::file_size(run->package_path);
  // The size is kept unrounded: 524288 bytes give 0.5. The log line shows two decimals, while the
  // callback sends the full value.
  EXPECT_DOUBLE_EQ(run->size_mb, size / 1048576.0);

  ASSERT_EQ(deliver_package(*run), "");

  auto events = kitchen_events(sink);
  // One count line, three file lines and five delivery lines make nine; with fewer, the begin() +
  // 4 ranges below would run past the end.
  ASSERT_GE(events.size(), 9u);
  EXPECT_EQ(events[0], "log: 📦 Arşivlenecek dosya adedi: 3. Çıktılar mühürleniyor...");
  // Sorted before comparing, because a directory walk gives its entries in no specified order.
  std::vector<std::string> added(events.begin() + 1, events.begin() + 4);
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{
                       "log:   ↪ Arşive ekleniyor: Audio/vo/intro_02.ogg",
                       "log:   ↪ Arşive ekleniyor: Localization/tr/subtitles.txt",
                       "log:   ↪ Arşive ekleniyor: Localization/tr/text_en.json",
                   }));
  EXPECT_EQ(std::vector<std::string>(events.begin() + 4, events.end()),
            (std::vector<std::string>{
                fmt::format("log: ✓ ZIP Hazır ({:.2f} MB). B2'ye yükleniyor...", run->size_mb),
                upload_url_line(),
                "log: ✅ B2 Yüklemesi Başarılı!",
                "log: 🎉 Sistem Başarıyla Güncellendi!",
                "done: ",
            }));
  // Checked before the installer starts writing to the same sink, so it covers the kitchen's
  // events alone.
  expect_no_secrets();

  // Bodies are compared as sent text, so key order and number formatting count too. The callback's
  // fileUrl holds the storage key, not a URL. The list is read before the test makes storage calls
  // of its own.
  EXPECT_EQ(kitchen_requests(),
            (std::vector<std::string>{
                fmt::format(R"(upload-url {{"contentType":"application/zip","customKey":"{}",)"
                            R"("filename":"{}"}})",
                            run->custom_key, run->package_name),
                fmt::format("upload /storage/{} {}", run->custom_key, size),
                fmt::format(R"(callback {{"affectedVersions":[12],"fileUrl":"{}","manifest":)"
                            R"({{"sizeMb":{}}},"targetVersionId":12,"type":"MANDATORY_FIX",)"
                            R"("versionName":"Yama 1.1 "}})",
                            run->custom_key, json(run->size_mb).dump()),
            }));
  const std::string uploaded = stored_object(run->custom_key);
  EXPECT_EQ(uploaded, testkit::read_file(run->package_path));

  // The installer takes the uploaded package like any base package: the game folder then
  // holds exactly the cooked files beside the game's own.
  const fs::path game = tmp / "Oyun";
  write_file(game / "Game.exe", "oyun");
  HeadlessApp install_app(sink, {});
  install_app.resource_dir_ = fs::path(KAVRIN_BINARY_DIR) / "resources";
  installer::InstallPayload payload;
  json urls = service.call("POST", "/api/storage/presign-downloads",
                           json{{"keys", {run->custom_key}}}, kKitchenToken);
  payload.urls.base = urls[run->custom_key].get<std::string>();
  payload.filters = {true, true, true};
  payload.isManual = true;
  payload.gameExePath = (game / "Game.exe").string();
  payload.modType = "FULL_TR";
  payload.versionName = "Yama 1.1";
  payload.versionId = 12;
  payload.serverTime = "2025-01-02T03:04:05Z";
  // The installer shares the sink with the kitchen run, so the search for its final event starts
  // after what is already there.
  const std::size_t mark = sink.events().size();
  ASSERT_EQ(installer::download_and_install(install_app, payload), "");
  bool finished = false;
  // An empty result above doesn't mean the install is done: the end is announced by an event,
  // polled here for up to 3000 × 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && !finished; ++i) {
    for (std::size_t k = mark; k < sink.events().size(); ++k)
      finished = finished || sink.events()[k].name == "packer-finished";
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Waits for the workers before the assertion below can leave the test, since a worker still
  // running would use an app and a sink that are being destroyed.
  for (int i = 0; i < 3000 && installer::running_install_workers() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(finished);
  EXPECT_EQ(sink.events().back().payload, json(0)) << "the install failed";

  auto installed = tree_of(game);
  std::map<std::string, std::string> placed;
  // Names outside kOutput, such as Game.exe or the parent folder "Audio/", are left out of the
  // comparison.
  for (const auto& [name, bytes] : installed)
    if (kOutput.count(name) != 0) placed[name] = bytes;
  std::map<std::string, std::string> cooked;
  // tree_of reports a folder's content as "<folder>", so the empty folder's entry is rewritten to
  // match.
  for (const auto& [name, bytes] : kOutput) cooked[name] = name.ends_with('/') ? "<folder>" : bytes;
  EXPECT_EQ(placed, cooked);
  EXPECT_EQ(installed["Game.exe"], "oyun");
}

// A zip without entries is just its end record: the four signature bytes and 18 zero bytes, 22 in
// all. The log rounds that size to 0.00 MB, but the callback must still report 22 / 1048576, about
// 0.000021.
TEST_F(DeliveryTest, AnEmptyOutputIsStillUploadedAndReported) {
  auto run = run_with({});
  ASSERT_EQ(seal_package(*run), "");
  EXPECT_EQ(fs::file_size(run->package_path), 22u);
  ASSERT_EQ(deliver_package(*run), "");
  auto events = kitchen_events(sink);
  EXPECT_EQ(events.front(), "log: 📦 Arşivlenecek dosya adedi: 0. Çıktılar mühürleniyor...");
  EXPECT_EQ(events[1], "log: ✓ ZIP Hazır (0.00 MB). B2'ye yükleniyor...");
  EXPECT_EQ(events.back(), "done: ");
  EXPECT_EQ(stored_object(run->custom_key), std::string("PK\5\6", 4) + std::string(18, '\0'));
  ASSERT_EQ(bodies_of("callback").size(), 1u);
  EXPECT_DOUBLE_EQ(bodies_of("callback")[0]["manifest"]["sizeMb"].get<double>(), 22 / 1048576.0);
}

// A sealing failure comes back as the stage's failure: the run's frame then ends in error
// mode before the delivery, and no package file exists to be uploaded.
TEST_F(DeliveryTest, ASealingFailureLeavesNoPackageAndSendsNothing) {
  auto run = run_with(kOutput);
  // run_with has created the output folder, so it must go before a regular file can take its name.
  // Listing that path as a folder then fails, even for root.
  fs::remove_all(run->output_folder);
  write_file(run->output_folder, "not a folder");
  Status failure = seal_package(*run);
  EXPECT_TRUE(failure.starts_with("Zip hatası: ")) << failure;
  EXPECT_NE(failure.find("output"), std::string::npos) << failure;
  EXPECT_FALSE(fs::exists(run->package_path));
  EXPECT_TRUE(kitchen_requests().empty());
  for (const auto& e : kitchen_events(sink)) EXPECT_EQ(e.find("ZIP Hazır"), std::string::npos);
}

// Each early end of the delivery: its lines, its failure naming the step, then nothing further
// is requested or sent.
TEST_F(DeliveryTest, DeliveryFailuresEndWithTheirLinesAndWithoutDone) {
  struct Case {
    const char* name;
    json fault;
    // Empty for the reply without a URL: the request itself succeeded, so the failure shows in the
    // returned text alone.
    std::vector<std::string> tail;  // the events after the upload-URL line
    std::vector<std::string> kinds;
    // What deliver_package returns, worded differently from the error lines it sends itself.
    const char* failure;
  } cases[] = {
      {"upload URL refused",
       {{"path", "/api/projects/501/hotfix/upload-url"},
        {"status", 500},
        {"json", {{"message", "Depolama kapalı"}}}},
       {"log: ❌ ❌ Upload URL sunucudan alınamadı! (Status: 500)",
        "error: ❌ Upload URL sunucudan alınamadı! (Status: 500)",
        R"(log: ❌ Sunucu Yanıtı: {"message":"Depolama kapalı"})",
        R"(error: Sunucu Yanıtı: {"message":"Depolama kapalı"})"},
       {},
       "Sunucudan yükleme adresi alınamadı; paket yüklenmedi."},
      {"upload URL reply without a URL",
       {{"path", "/api/projects/501/hotfix/upload-url"}, {"json", {{"key", "packages/x.zip"}}}},
       {},
       {},
       "Sunucudan yükleme adresi alınamadı; paket yüklenmedi."},
      {"upload refused",
       {{"path", "/storage/packages/*"}, {"server", "cdn"}, {"method", "PUT"}, {"status", 403}},
       {"log: ❌ ❌ B2 Yüklemesi Başarısız!", "error: ❌ B2 Yüklemesi Başarısız!"},
       {"upload-url"},
       "Paket depolamaya yüklenemedi; sunucuya bildirilmedi."},
      {"callback refused",
       {{"path", "/api/kitchen/callback"}, {"status", 500}},
       {"log: ✅ B2 Yüklemesi Başarılı!",
        "log: ❌ ⚠️ Database Finale kaydedilirken hata oluştu.",
        "error: ⚠️ Database Finale kaydedilirken hata oluştu."},
       {"upload-url", "upload"},
       "Paket yüklendi ama veritabanına kaydedilemedi; sürüm güncellenmedi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's fault and recorded requests, which would otherwise spoil this
    // case's kinds.
    service.call("POST", "/__fake/reset");
    service.fault(c.fault);
    // A fresh sink keeps earlier cases' lines out. Sink, app and run are declared in this order so
    // that they are destroyed in reverse, the run first.
    RecordingSink case_sink;
    HeadlessApp case_app(case_sink, {});
    auto run = run_with(kOutput, case_app);
    // Sealing must succeed with the fault already set: the faulted paths belong to delivery's
    // requests.
    ASSERT_EQ(seal_package(*run), "");
    EXPECT_EQ(deliver_package(*run), c.failure);
    auto events = kitchen_events(case_sink);
    auto at = std::find(events.begin(), events.end(), upload_url_line());
    ASSERT_NE(at, events.end());
    // Comparing the whole remainder also proves that no "done" event followed the failure.
    EXPECT_EQ(std::vector<std::string>(at + 1, events.end()), c.tail);
    // A refused request never reached its handler, so the service recorded only the steps
    // before it: nothing after the failing step was sent.
    std::vector<std::string> kinds;
    const json seen = service.call("GET", "/__fake/kitchen");
    for (const auto& r : seen["requests"]) kinds.push_back(r["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds);
    // The next case builds its run in the same folder and must not find this one's package or
    // output there.
    fs::remove_all(run->run_folder);
  }
}

}  // namespace
}  // namespace kavrin::mutfak
