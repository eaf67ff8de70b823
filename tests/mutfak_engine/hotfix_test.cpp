// The hotfix merge against the local service: two seed hotfixes folded into one package with
// its requests and events, the extraction rules, the ids, and every ending that must stop
// before anything is uploaded or reported.
#include "mutfak_engine/hotfix.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "core/workdir.hpp"
#include "delivery_fixture.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/seal.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

// Drives the hotfix merge end to end against the local service and checks its events, its requests
// and the uploaded package. The fixture fetches a real merge manifest once per test and then
// resets the service; a test edits a copy of it, wraps it in a job with job_with and runs the
// merge task. Afterwards the order of events and requests is compared, and uploaded_tree unpacks
// the stored result. The seed hotfixes are plain folders with .zip names here, so their files can
// be read directly for comparison.
const fs::path kSeedStorage = testkit::source_dir() / "tools/service/seed/kitchen/storage";

class HotfixMergeTest : public DeliveryFixture {
 protected:
  // The manifest is asked for before the reset, so each test starts from the service's reset state
  // with the manifest already in hand.
  HotfixMergeTest() {
    manifest = service.call("POST", "/api/projects/501/hotfix/merge-manifest",
                            json{{"targetVersionId", 12}}, demo_token());
    service.call("POST", "/__fake/reset");
  }

  MergeJob job_with(const json& m) const {
    MergeJob job;
    job.project_id = 501;
    job.target_version_id = 12;
    // The manifest travels as text, so it passes through the lenient parser. A null manifest
    // becomes empty text, which that parser turns into null again, and this is how a manifest that
    // could not be read is played.
    job.manifest = parse_lenient(m.is_null() ? "" : dump_compact(m));
    job.api_token = kKitchenToken;
    job.api_url = api_url();
    return job;
  }

  // The id must equal the job's target version, 12, or the checks that the folder is gone would
  // look at the wrong place.
  fs::path merge_folder() const { return *run_folder_for(RunKind::Merge, 12); }

  // The uploaded merged package's tree, unpacked with the core's reader.
  std::map<std::string, std::string> uploaded_tree(const std::string& key) {
    // The object is written to a file first because the reader opens archives from disk. If it
    // cannot be read, the map comes back empty, so the caller's comparison fails instead of
    // crashing.
    const fs::path file = tmp / "merged.zip";
    testkit::write_file(file, stored_object(key));
    auto reader = ZipReader::open(file);
    EXPECT_TRUE(reader) << reader.error();
    std::map<std::string, std::string> out;
    if (!reader) return out;
    auto entries = reader->entries();
    if (!entries) return out;
    for (const ZipEntry& e : *entries) {
      std::string data;
      reader->read(e.index, [&](std::string_view c) {
        data.append(c);
        return true;
      });
      // Folders get a marker in place of contents, so they cannot be mistaken for empty files.
      out[e.name] = e.is_directory ? "<folder>" : data;
    }
    return out;
  }

  json manifest;
};

TEST_F(HotfixMergeTest, TwoHotfixesMergeLaterOverEarlierAndAreReported) {
  // The package name carries the time in seconds. The readings before and after the run give the
  // range it must fall in, so no fixed clock is needed.
  const auto before = unix_seconds_now();
  run_hotfix_merge_task(app, job_with(manifest));
  const auto after = unix_seconds_now();

  auto events = kitchen_events(sink);
  ASSERT_EQ(events.size(), 8u) << ::testing::PrintToString(events);
  std::smatch m;
  const std::regex ready(
      R"(log: ✓ Birleşik ZIP Hazır \((\d+\.\d\d) MB\)\. B2'ye yükleniyor\.\.\.)");
  ASSERT_TRUE(std::regex_match(events[4], m, ready)) << events[4];
  // Copied out now because m is reused for the file name further down, and its matches only refer
  // to the matched string.
  const std::string logged_size = m[1];
  // The size in the fifth event depends on the packed bytes, so that line is checked by the
  // pattern above and then stands for itself in the expected list.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "log: 🚀 Host Merge Motoru başlatıldı...",
                "log: ⏳ [1/2] Hotfix indiriliyor: packages/golgelerin-sarkisi/hotfix-9001.zip",
                "log: ⏳ [2/2] Hotfix indiriliyor: packages/golgelerin-sarkisi/hotfix-9002.zip",
                "log: 📦 Tüm yamalar birleştirildi, yeni arşiv mühürleniyor...",
                events[4],
                "log: ✅ B2 Yüklemesi Başarılı! Veritabanı temizleniyor...",
                "log: 🎉 İşlem Başarıyla Tamamlandı!",
                "done: ",
            }));
  expect_no_secrets();

  auto requests = kitchen_requests();
  // Two presigns, one upload-url, one upload and one callback. Each hotfix is presigned on its own
  // with a single key, so the order of the downloads shows in the requests.
  ASSERT_EQ(requests.size(), 5u) << ::testing::PrintToString(requests);
  EXPECT_EQ(requests[0], R"(presign {"keys":["packages/golgelerin-sarkisi/hotfix-9001.zip"]})");
  EXPECT_EQ(requests[1], R"(presign {"keys":["packages/golgelerin-sarkisi/hotfix-9002.zip"]})");
  // The file name and the storage key differ in form but must carry the same seconds: the name
  // puts the slug in front, while the key has it as a folder.
  const json upload = bodies_of("upload-url").at(0);
  const std::string filename = upload["filename"].get<std::string>();
  ASSERT_TRUE(
      std::regex_match(filename, m, std::regex(R"(golgelerin-sarkisi_MERGED_FIX_(\d+)\.zip)")));
  const std::int64_t seconds = std::stoll(m[1]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  const std::string key = fmt::format("packages/golgelerin-sarkisi/MERGED_FIX_{}.zip", seconds);
  EXPECT_EQ(upload, (json{{"contentType", "application/zip"},
                          {"customKey", key},
                          {"filename", upload["filename"]}}));
  const std::string merged = stored_object(key);
  // The logged upload ends in the byte count, which must match the object that the service stored.
  EXPECT_EQ(requests[3], fmt::format("upload /storage/{} {}", key, merged.size()));
  // The callback names the replaced hotfixes in manifest order and gives the size unrounded, as
  // bytes divided by 1048576.
  const json callback = bodies_of("merge-callback").at(0);
  EXPECT_EQ(callback, (json{{"fileUrl", key},
                            {"oldHotfixIds", {9001, 9002}},
                            {"sizeMb", merged.size() / 1048576.0},
                            {"targetVersionId", 12}}));
  // The log shows the same size with two decimals: 1572864 bytes would be reported as 1.5 and
  // logged as 1.50.
  EXPECT_EQ(fmt::format("{:.2f}", callback["sizeMb"].get<double>()), logged_size);

  // The later hotfix's text wins; what only the earlier one has stays.
  const fs::path h1 = kSeedStorage / "packages/golgelerin-sarkisi/hotfix-9001.zip";
  const fs::path h2 = kSeedStorage / "packages/golgelerin-sarkisi/hotfix-9002.zip";
  auto tree = uploaded_tree(key);
  // Both hotfixes may bring the same path, and the list order decides: the second is laid over the
  // first. The subtitles come from the first and must survive.
  EXPECT_EQ(tree["Localization/tr/text_en.json"],
            testkit::read_file(h2 / "Localization/tr/text_en.json"));
  EXPECT_EQ(tree["Localization/tr/subtitles.txt"],
            testkit::read_file(h1 / "Localization/tr/subtitles.txt"));
  EXPECT_EQ(tree["Audio/vo/intro_02.ogg"], testkit::read_file(h2 / "Audio/vo/intro_02.ogg"));
  EXPECT_EQ(tree["Localization/"], "<folder>");
  // Checked after the lookups, which add an empty entry for a name that is missing. The folders
  // are Localization/, Localization/tr/, Audio/ and Audio/vo/.
  EXPECT_EQ(tree.size(), 7u) << ::testing::PrintToString(tree);  // 4 folders, 3 files
  EXPECT_FALSE(fs::exists(merge_folder()));
}

TEST_F(HotfixMergeTest, NoHotfixesGiveAnEmptyPackageThatIsStillReported) {
  json m = manifest;
  m["hotfixesToMerge"] = json::array();
  run_hotfix_merge_task(app, job_with(m));
  auto events = kitchen_events(sink);
  // Without downloads the two progress lines drop out, which leaves 6 of the usual 8 events and
  // moves the size line to index 2.
  ASSERT_EQ(events.size(), 6u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[2], "log: ✓ Birleşik ZIP Hazır (0.00 MB). B2'ye yükleniyor...");
  EXPECT_EQ(events.back(), "done: ");
  auto requests = kitchen_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].starts_with("upload-url ")) << requests[0];
  // A ZIP with no entries is just its 22-byte end record. That is about 0.00002 MB, so the log
  // shows 0.00.
  EXPECT_TRUE(requests[1].ends_with(" 22")) << requests[1];
  EXPECT_EQ(bodies_of("merge-callback").at(0)["oldHotfixIds"], json::array());
}

TEST_F(HotfixMergeTest, ArchiveEntriesStayInsideTheOutputFolder) {
  const fs::path hostile = tmp / "hostile.zip";
  // Four entries would leave the output folder and must be dropped; the backslash path, the empty
  // folder and the plain file must be kept.
  testkit::write_zip(hostile, {{"../kacak.txt", "dışarı"},
                               {"Data\\Lang\\tr.txt", "ters bölü"},
                               {"/mutlak.txt", "kök"},
                               {"C:\\surucu.txt", "sürücü"},
                               {"a/../../yukari.txt", "yukarı"},
                               {"Boş/", ""},
                               {"iyi.txt", "iyi"}});
  store_object("packages/golgelerin-sarkisi/hostile.zip", testkit::read_file(hostile));
  json m = manifest;
  m["hotfixesToMerge"] = {{{"id", 1}, {"fileUrl", "packages/golgelerin-sarkisi/hostile.zip"}}};
  run_hotfix_merge_task(app, job_with(m));
  // Dropped entries do not stop the merge: it still ends in done.
  ASSERT_EQ(kitchen_events(sink).back(), "done: ");
  const std::string key = bodies_of("upload-url").at(0)["customKey"];
  // Data/ and Data/Lang/ have no entries of their own in the archive; they come from the path of
  // the file inside them. No a/ folder appears, so the climbing path is refused before anything is
  // created for it.
  EXPECT_EQ(uploaded_tree(key), (std::map<std::string, std::string>{
                                    {"Boş/", "<folder>"},
                                    {"Data/", "<folder>"},
                                    {"Data/Lang/", "<folder>"},
                                    {"Data/Lang/tr.txt", "ters bölü"},
                                    {"iyi.txt", "iyi"},
                                }));
  // Looked for beside the merge folder, because the folder itself is removed when the run ends.
  EXPECT_FALSE(fs::exists(merge_folder().parent_path() / "kacak.txt"));
}

TEST(CollectHotfixIds, TakesIntegersThatFitAndZeroForTheRest) {
  json hotfixes = json::parse(R"([{"id":17},{"id":-5},{"id":1.5},{"id":"17"},{},
    {"id":9223372036854775807},{"id":9223372036854775808},{"id":3.0}, 4])");
  // The result has one id per list element, in place. A fraction, a string, a missing id and a
  // bare number give 0, and so does 3.0, which is a float to JSON. The largest signed 64-bit value
  // passes; one more does not fit and gives 0.
  EXPECT_EQ(collect_hotfix_ids(hotfixes),
            (std::vector<std::int64_t>{17, -5, 0, 0, 0, 9223372036854775807, 0, 0, 0}));
}

// Each of these ends the merge in error mode as its last two events, before any upload
// (or, for the callback, without done), and leaves no merge folder.
TEST_F(HotfixMergeTest, FailuresEndInErrorModeBeforeAnythingIsRetired) {
  // The second hotfix is the broken one, so this failure comes after the first has already been
  // fetched.
  json missing = manifest;
  missing["hotfixesToMerge"][1]["fileUrl"] = "packages/golgelerin-sarkisi/yok.zip";
  json no_url = manifest;
  no_url["hotfixesToMerge"][0].erase("fileUrl");
  json no_list = manifest;
  no_list.erase("hotfixesToMerge");
  json no_auth = manifest;
  no_auth.erase("authConfig");
  const json none = nullptr;
  struct Case {
    const char* name;
    // A reference, so the edited manifests above must outlive the table.
    const json& manifest;
    json fault;
    // Compared as a prefix only, which leaves room for details after it.
    std::string failure_begins;
    // A request answered by a planted fault is not in this list: with presign refused it is empty,
    // and with the callback refused it stops at upload.
    std::vector<std::string> kinds;  // the requests the service handled
    bool folder_made = true;
  } cases[] = {
      {"a hotfix storage does not hold",
       missing,
       nullptr,
       "Hotfix [2/2] alınamadı (packages/golgelerin-sarkisi/yok.zip): Depolama bu hotfix için "
       "indirme adresi vermedi. Birleştirme durduruldu, hiçbir şey yüklenmedi.",
       {"presign", "presign"}},
      {"a hotfix without a storage key",
       no_url,
       nullptr,
       "Hotfix [1/2] alınamadı (): ",
       {"presign"}},
      {"presign refused",
       manifest,
       {{"path", "/api/storage/presign-downloads"}, {"status", 502}, {"body", "<html/>"}},
       "Hotfix [1/2] alınamadı (packages/golgelerin-sarkisi/hotfix-9001.zip): Sunucunun indirme "
       "adresi yanıtı okunamadı (HTTP 502 Bad Gateway)",
       {}},
      {"download refused",
       manifest,
       {{"path", "/storage/packages/golgelerin-sarkisi/hotfix-9002.zip"},
        {"server", "cdn"},
        {"status", 404}},
       "Hotfix [2/2] alınamadı (packages/golgelerin-sarkisi/hotfix-9002.zip): Depolama yanıtı "
       "HTTP 404 Not Found",
       {"presign", "presign"}},
      {"download not an archive",
       manifest,
       {{"path", "/storage/packages/golgelerin-sarkisi/hotfix-9001.zip"},
        {"server", "cdn"},
        {"body", "bozuk"}},
       "Hotfix [1/2] alınamadı (packages/golgelerin-sarkisi/hotfix-9001.zip): Dosya bir ZIP "
       "arşivi değil: packages/golgelerin-sarkisi/hotfix-9001.zip",
       {"presign"}},
      {"manifest not JSON",
       none,
       nullptr,
       "Birleştirme manifestosunda hotfixesToMerge listesi yok.",
       {},
       false},
      {"no hotfix list",
       no_list,
       nullptr,
       "Birleştirme manifestosunda hotfixesToMerge listesi yok.",
       {},
       false},
      {"no authConfig",
       no_auth,
       nullptr,
       "Birleştirme manifestosunda authConfig eksik.",
       {},
       false},
      {"upload URL dropped",
       manifest,
       {{"path", "/api/projects/501/hotfix/upload-url"}, {"drop", true}},
       "Sunucudan yükleme adresi alınamadı.",
       {"presign", "presign"}},
      {"upload refused",
       manifest,
       {{"path", "/storage/packages/*"}, {"server", "cdn"}, {"method", "PUT"}, {"status", 403}},
       "B2 Yüklemesi Başarısız! Birleşik paket yüklenmedi.",
       {"presign", "presign", "upload-url"}},
      {"callback refused",
       manifest,
       {{"path", "/api/kitchen/merge-callback"}, {"status", 500}},
       "Birleşik paket yüklendi ama veritabanına kaydedilemedi",
       {"presign", "presign", "upload-url", "upload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the faults and the recorded requests of the case before, so each case can state its
    // complete list.
    service.call("POST", "/__fake/reset");
    if (!c.fault.is_null()) service.fault(c.fault);
    RecordingSink case_sink;
    HeadlessApp case_app(case_sink, {});
    run_hotfix_merge_task(case_app, job_with(c.manifest));
    auto events = kitchen_events(case_sink);
    // The shortest failure is the start line, the error line and the error event. When the
    // manifest is refused before a folder is made, there must be exactly these three.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "log: 🚀 Host Merge Motoru başlatıldı...");
    if (!c.folder_made) {
      EXPECT_EQ(events.size(), 3u);
    }
    const std::string& last = events.back();
    EXPECT_TRUE(last.starts_with("error: " + c.failure_begins)) << last;
    // The seven characters of "error: " are cut off; the rest must be the log line just before it,
    // behind its marker.
    EXPECT_EQ(events[events.size() - 2], "log: ❌ " + last.substr(7));
    // The interface must not be told of success as well, so done may not appear anywhere in the
    // events.
    for (const auto& e : events) EXPECT_FALSE(e.starts_with("done")) << e;
    std::vector<std::string> kinds;
    const json seen = service.call("GET", "/__fake/kitchen");
    for (const auto& r : seen["requests"]) kinds.push_back(r["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds);
    // Cleaning up is part of the failure path too, so a stopped merge leaves no half-built package
    // on disk.
    EXPECT_FALSE(fs::exists(merge_folder()));
    for (const auto& e : events) {
      // Neither the signature of a presigned URL nor the job's token may show up in an event, even
      // when the failing request used them.
      EXPECT_EQ(e.find("X-Signature"), std::string::npos) << e;
      EXPECT_EQ(e.find(kKitchenToken), std::string::npos) << e;
    }
  }
}

}  // namespace
}  // namespace kavrin::mutfak
