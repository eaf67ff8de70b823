// The whole install worker against a loopback server, archives built here and the stand-in
// sealers: every event of each run, in order, and what the game folder holds afterwards.
#include "installer/install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "install_fixture.hpp"
#include "installer/jobs.hpp"
#include "installer/manifest.hpp"
#include "installer/names.hpp"
#include "installer/uninstall.hpp"

namespace kavrin::installer::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testkit::read_file;
using testkit::write_file;

// Joins the lists in order into one flat list. Expected runs mix fixed lines with lists computed
// at run time, such as progress_of(size_of(...)), and ElementsAreArray needs a single sequence to
// compare against the recorded events.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class WorkerTest : public InstallFixture {
 protected:
  // Reads and parses the record that belongs to the given package name. A record that does not
  // parse adds a test failure showing its raw text and yields an empty Manifest, so the caller
  // carries on to its own checks instead of dereferencing a missing value.
  Manifest manifest(const std::string& package = "Kavrin Dub-Sub") const {
    auto text = read_file(game_ / (package + "_manifest.json"));
    auto m = read_manifest(text);
    EXPECT_TRUE(m) << text;
    return m ? *m : Manifest{};
  }
};

TEST_F(WorkerTest, FreshInstall) {
  write_file(exe_, "oyun");
  // This path has an original, so the install must back it up and list it as modified.
  // Data/Yeni/ek.txt has none and must end up under added files.
  write_file(game_ / "Data/tr.txt", "ingilizce");
  std::string base =
      publish("base.zip",
              {{"Data/tr.txt", "türkçe"}, {"Data/Yeni/ek.txt", "ek"}, {"Data/Ses/a.wav", "ses"}});
  InstallPayload p = payload();
  p.urls.base = base;
  // The inventory spells its paths in lower case while the archive says Data/Ses/a.wav, so the
  // audio filter only works if the lookup ignores case. Data/Yeni/ek.txt is not listed at all and
  // is still placed by the base layer.
  p.inventory = {{"data/ses/a.wav", "h1", "AUDIO"}, {"data/tr.txt", "h2", "TEXT"}};
  p.filters.audio = false;

  // The archive holds three files, but the layer reports 2, because the filtered sound is not
  // counted. The clean-up runs with nothing between its two lines, as there is no earlier install
  // to clean up after.
  EXPECT_THAT(install(p), ElementsAreArray(cat({
                              {"[KATMAN 1] Ana paket kuruluyor...", kStart},
                              progress_of(size_of("base.zip")),
                              {kFetched, placed("Data/tr.txt"), placed("Data/Yeni/ek.txt"),
                               " 🚫 Atlandı (Ses Filtresi): data/ses/a.wav", layer_done(2),
                               kCleanStart, kCleanEnd, kDone, "finished 0"},
                          })));
  EXPECT_EQ(read_file(game_ / "Data/tr.txt"), "türkçe");
  EXPECT_EQ(read_file(game_ / "Data/tr.txt.kavrin.bak"), "ingilizce");
  // Compared as exact text, so key order, indentation and the absence of a final newline are all
  // pinned. Only Data/Yeni is an added folder: Data existed before, and Data/Ses never came into
  // being because its one file was filtered out.
  EXPECT_EQ(read_file(game_ / "Kavrin Dub-Sub_manifest.json"),
            "{\n"
            "  \"added_files\": [\n"
            "    \"Data/Yeni/ek.txt\"\n"
            "  ],\n"
            "  \"modified_files\": [\n"
            "    \"Data/tr.txt\"\n"
            "  ],\n"
            "  \"installed_at\": \"2025-01-02T03:04:05Z\",\n"
            "  \"version_name\": \"v2.0\",\n"
            "  \"version_id\": 2,\n"
            "  \"mod_type\": \"FULL_TR\",\n"
            "  \"added_folders\": [\n"
            "    \"Data/Yeni\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(read_file(game_ / "Kavrin Dub-Sub.txt"), p.teamInfo);
  // The installer's own client, and only one request.
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  // Stays empty when the request has no header of exactly this name, so a missing header fails the
  // comparison below as well.
  std::string agent;
  for (const auto& [k, v] : seen[0].headers)
    if (k == "User-Agent") agent = v;
  EXPECT_EQ(agent, "KavrinHub/2.0");
}

TEST_F(WorkerTest, VersionUpdateCleansUpAppliesAHotfixAndUninstallsToTheOriginal) {
  // A Unity game with originals that version 1 overwrites.
  write_file(exe_, "oyun");
  write_file(game_ / "Game_Data/level0", "seviye");
  write_file(game_ / "Data/tr.txt", "ingilizce");
  write_file(game_ / "Data/menu.txt", "menu-en");
  // Taken before the first install. Comparing it with the folder at the very end covers what both
  // versions, the hotfix and the clean-up did, including leftover backups and records.
  const auto pristine = snapshot(game_);

  InstallPayload v1 = payload("FULL_TR", 1);
  // Two of these files replace originals (Data/tr.txt, Data/menu.txt) and two are new
  // (Eski/yalnız-v1.txt, Data/ortak.txt). The update below has to treat each kind differently:
  // restore the former, delete the latter.
  v1.urls.base = publish("v1.zip", {{"Data/tr.txt", "tr-v1"},
                                    {"Data/menu.txt", "menu-tr"},
                                    {"Eski/yalnız-v1.txt", "eski"},
                                    {"Data/ortak.txt", "ortak-v1"}});
  auto first = install(v1);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.back(), "finished 0");

  // Version 2 no longer ships Eski/yalnız-v1.txt or Data/menu.txt, keeps Data/tr.txt as it is
  // (the text filter is off now) and patches Data/ortak.txt; a hotfix follows.
  InstallPayload v2 = payload("FULL_TR", 2);
  // Version 2 comes as a patch without a base package, so its archive alone does not say what the
  // version consists of. The inventory does: a file of version 1 that it does not list is cleaned
  // up.
  v2.urls.versionPatches = {publish("v2.zip", {{"Data/ortak.txt", "ortak-v2"}})};
  // The first name uses a backslash and must land on the same file as Data/ortak.txt. The second
  // is in neither the inventory nor the game folder, and the hotfix layer skips it instead of
  // adding it.
  v2.urls.hotfixes = {publish("hf.zip", {{"Data\\ortak.txt", "ortak-hf"}, {"Data/yok.txt", "x"}})};
  // Data/Ortak.txt differs in case from the file on disk and must still count as the same file.
  // Data/tr.txt is listed but not shipped, which is what keeps the clean-up away from it.
  v2.inventory = {{"data/tr.txt", "h", "TEXT"}, {"Data/Ortak.txt", "h", "UNKNOWN"}};
  v2.filters.text = false;
  const std::vector<std::string> sealer = standin_lines("Kavrin Packer.exe", exe_);
  // The order matters: the clean-up runs after the version patches and before the hotfixes, and
  // the sealer runs last, over the final files. The clean-up deletes what version 1 added and
  // restores what it overwrote.
  EXPECT_THAT(install(v2),
              ElementsAreArray(cat({
                  {"[KATMAN 2] Sürüm yaması uygulanıyor (1/1)...", kStart},
                  progress_of(size_of("v2.zip")),
                  {kFetched, placed("Data/ortak.txt"), layer_done(1), kCleanStart,
                   " 🗑️ Siliniyor (Eklenti): Eski/yalnız-v1.txt",
                   " ♻️ Orijinale Döndürülüyor: Data/menu.txt", kCleanEnd,
                   "[KATMAN 3] Hotfix uygulanıyor (1/1)...", kStart},
                  progress_of(size_of("hf.zip")),
                  {kFetched, placed("Data/ortak.txt"),
                   " ⚠️ Atlandı (Eşleşme Bulunamadı): Data/yok.txt", layer_done(1),
                   "[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor...",
                   fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: Kavrin Packer.exe \"{}\"",
                               exe_.string())},
                  sealer,
                  {kDone, "finished 0"},
              })));
  // Version 1 created this folder for a single file. Once that file is deleted the empty folder
  // must go too.
  EXPECT_FALSE(fs::exists(game_ / "Eski"));
  EXPECT_EQ(read_file(game_ / "Data/menu.txt"), "menu-en");
  EXPECT_EQ(read_file(game_ / "Data/ortak.txt"), "ortak-hf");
  EXPECT_EQ(read_file(game_ / "Data/tr.txt"), "tr-v1");
  // Data/tr.txt was neither placed again nor cleaned up: the new manifest still owns its
  // original, so uninstalling brings every original back.
  Manifest m = manifest();
  // Version 1, the patch and the hotfix all wrote Data/ortak.txt, yet it is one entry and still an
  // added one: the game never had such a file, so uninstalling has to delete it.
  EXPECT_THAT(m.added_files, ElementsAre("Data/ortak.txt"));
  EXPECT_THAT(m.modified_files, ElementsAre("Data/tr.txt"));
  EXPECT_EQ(m.version_id, 2u);
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  EXPECT_EQ(snapshot(game_), pristine);
}

TEST_F(WorkerTest, SecondOfThreePatchesFailsAndNothingIsReportedAsSuccess) {
  write_file(exe_, "oyun");
  write_file(game_ / "Data/a.txt", "orijinal");
  InstallPayload p = payload("VOICE_ONLY_TR", 7);
  // Nothing is published under /p2.zip, so the server answers 404 for the middle patch while its
  // neighbours download normally.
  p.urls.versionPatches = {publish("p1.zip", {{"Data/a.txt", "1"}}), server_.url("/p2.zip"),
                           publish("p3.zip", {{"Data/c.txt", "3"}})};
  // A failed patch does not stop the ones after it: patch 3 is still fetched and placed. It does
  // cancel the clean-up and turns the end of the run into kFailed and "finished 1", even though
  // two of the three layers succeeded.
  EXPECT_THAT(install(p),
              ElementsAreArray(cat({
                  {"[KATMAN 2] Sürüm yaması uygulanıyor (1/3)...", kStart},
                  progress_of(size_of("p1.zip")),
                  {kFetched, placed("Data/a.txt"), layer_done(1),
                   "[KATMAN 2] Sürüm yaması uygulanıyor (2/3)...", kStart,
                   " ❌ KATMAN 2 HATASI: Sunucu hatası: HTTP 404 Not Found",
                   "[KATMAN 2] Sürüm yaması uygulanıyor (3/3)...", kStart},
                  progress_of(size_of("p3.zip")),
                  {kFetched, placed("Data/c.txt"), layer_done(1),
                   " ⚠️ Çöp toplama atlandı: bir katman başarısız oldu, önceki "
                   "sürümün dosyaları "
                   "yerinde bırakıldı.",
                   kFailed, "finished 1"},
              })));
  EXPECT_THAT(requested(), ElementsAre("/p1.zip", "/p2.zip", "/p3.zip"));
  // Written anyway, so uninstall can undo what was placed, with no version on record: the
  // next attempt is again a version change.
  Manifest m = manifest("Kavrin Dub");
  EXPECT_THAT(m.added_files, ElementsAre("Data/c.txt"));
  EXPECT_THAT(m.modified_files, ElementsAre("Data/a.txt"));
  EXPECT_EQ(m.version_id, 0u);
  EXPECT_EQ(m.version_name, "");
  EXPECT_EQ(m.mod_type, "VOICE_ONLY_TR");
  EXPECT_TRUE(m.incomplete);  // the interface shows a broken install, not "OYNA"
  EXPECT_TRUE(fs::exists(game_ / "Kavrin Dub.txt"));
  // An incomplete record must be enough to undo the run: a.txt gets its original back and c.txt,
  // which the third patch added, disappears.
  EXPECT_EQ(uninstall_mod(exe_.string(), "VOICE_ONLY_TR"), "");
  EXPECT_EQ(read_file(game_ / "Data/a.txt"), "orijinal");
  EXPECT_FALSE(fs::exists(game_ / "Data/c.txt"));
}

TEST_F(WorkerTest, FailedUpdateKeepsThePreviousVersionOnRecord) {
  write_file(exe_, "oyun");
  InstallPayload v1 = payload("TEXT_ONLY_TR", 1);
  v1.urls.base = publish("v1.zip", {{"a.txt", "1"}});
  ASSERT_EQ(install(v1).back(), "finished 0");
  InstallPayload v2 = payload("TEXT_ONLY_TR", 2);
  // A path the server does not have, so the only layer of the update fails and none of its files
  // are placed.
  v2.urls.base = server_.url("/missing.zip");
  auto lines = install(v2);
  ASSERT_EQ(lines.back(), "finished 1");
  Manifest m = manifest("Kavrin Sub");
  // Here an earlier install is on record, so the failed update leaves its id 1 and name v1.0 in
  // place. A failed first install has nothing to fall back on and records id 0 with an empty name.
  EXPECT_EQ(m.version_id, 1u);
  EXPECT_EQ(m.version_name, "v1.0");
  EXPECT_THAT(m.added_files, ElementsAre("a.txt"));  // still owned: carried forward
}

TEST_F(WorkerTest, NoUrlsAtAll) {
  write_file(exe_, "oyun");
  // Without URLs no layer line appears, but the run still counts as a version change, from no
  // record to version 2, and so goes through the clean-up. The game folder shows no known engine,
  // so no sealer line follows.
  EXPECT_THAT(install(payload()), ElementsAre(kCleanStart, kCleanEnd, kDone, "finished 0"));
  EXPECT_TRUE(requested().empty());
  Manifest m = manifest();
  EXPECT_TRUE(m.added_files.empty());
  EXPECT_TRUE(m.modified_files.empty());
  // The record is written even though no file was placed. The second install below depends on it:
  // finding version 2 already there is what makes it leave out the clean-up.
  EXPECT_EQ(m.version_id, 2u);
  EXPECT_FALSE(m.incomplete);
  // The same version again: no clean-up.
  EXPECT_THAT(install(payload()), ElementsAre(kDone, "finished 0"));
}

TEST_F(WorkerTest, ManualModeAppliesOnlyTheBaseLayer) {
  write_file(exe_, "oyun");
  write_file(game_ / "data.win", "gamemaker");  // would be sealed outside manual mode
  write_file(game_ / "Data/tr.txt", "ingilizce");
  InstallPayload p = payload();
  p.isManual = true;
  p.urls.base = publish("manual.zip", {{"Data/tr.txt", "türkçe"}, {"Data/ek.txt", "ek"}});
  // Neither this address nor the hotfix one leads to a file. If manual mode asked for them, the
  // run would show errors and the server would have seen more than the one request checked below.
  p.urls.versionPatches = {server_.url("/patch.zip")};
  p.urls.hotfixes = {server_.url("/hotfix.zip")};
  EXPECT_THAT(install(p),
              ElementsAreArray(cat({
                  {"[KATMAN 1] Ana paket kuruluyor...", kStart},
                  progress_of(size_of("manual.zip")),
                  {kFetched, placed("Data/tr.txt"), placed("Data/ek.txt"), layer_done(2),
                   "[SİSTEM] Manuel Mod aktif: Yamalar, Çöp Toplama (GC) ve Mühürleme "
                   "(Packer) adımları atlandı.",
                   kDone, "finished 0"},
              })));
  EXPECT_THAT(requested(), ElementsAre("/manual.zip"));
  // The base layer keeps its backups and lists, so a manual package uninstalls too.
  Manifest m = manifest();
  EXPECT_THAT(m.added_files, ElementsAre("Data/ek.txt"));
  EXPECT_THAT(m.modified_files, ElementsAre("Data/tr.txt"));
  // The backup holds the original text, which shows that manual mode still saves a file before
  // overwriting it.
  EXPECT_EQ(read_file(game_ / "Data/tr.txt.kavrin.bak"), "ingilizce");
}

TEST_F(WorkerTest, RemovesOtherPackagesButKeepsItsOwnPreviousInstall) {
  write_file(exe_, "oyun");
  write_file(game_ / "Data/orijinal.txt", "Kavrin Dub'un üzerine yazdığı");
  // Taken before the files of any package are written, Data/dubsub.txt included. The last
  // comparison therefore also demands that this file is gone, although it existed before the final
  // install.
  const auto pristine = snapshot(game_);
  // Kavrin Dub is installed, with an added file and an overwritten original.
  InstallPayload dub = payload("VOICE_ONLY_TR", 4);
  dub.urls.base = publish("dub.zip", {{"Ses/dub.wav", "dub"}, {"Data/orijinal.txt", "dub"}});
  ASSERT_EQ(install(dub).back(), "finished 0");
  // An older Kavrin Dub-Sub (the package being installed) and two names that do not count.
  Manifest own;
  // A record written by hand instead of by an install. Its version 9 equals the version installed
  // below, so that run is no version change and its expected events contain no clean-up lines.
  own.added_files = {"Data/dubsub.txt"};
  own.version_id = 9;
  write_file(game_ / "Data/dubsub.txt", "önceki kurulum");
  ASSERT_EQ(write_file_atomic(game_ / "Kavrin Dub-Sub_manifest.json", *serialize_manifest(own)),
            "");
  // Differs from a real package's record only in its lower-case first letters. It must not be
  // taken for an installed package, so no removal line mentions it and the file survives.
  write_file(game_ / "kavrin sub_manifest.json", "küçük harf: tanınmaz");
  // The name is recognised as another package, but the content does not parse. The run must report
  // that it cannot remove this package and then carry on with its own install.
  write_file(game_ / "Kavrin Mod_manifest.json", "{bozuk");
  write_file(game_ / "Kavrin Mod.txt", "ekip");

  InstallPayload p = payload("FULL_TR", 9);
  p.urls.base = publish("dubsub.zip", {{"Data/dubsub.txt", "yeni"}});
  // Kavrin Dub is removed without further lines. Kavrin Mod draws a warning, and the run still
  // ends with "finished 0": failing to remove another package does not fail the install.
  EXPECT_THAT(install(p),
              ElementsAreArray(cat({
                  {"[SİSTEM] Eski mod algılandı (Kavrin Dub), kaldırılıyor...",
                   "[SİSTEM] Eski mod algılandı (Kavrin Mod), kaldırılıyor...",
                   " ⚠️ Kurulum kaydı okunamadı; mod kaldırılamadı.",
                   "[KATMAN 1] Ana paket kuruluyor...", kStart},
                  progress_of(size_of("dubsub.zip")),
                  // Its own previous file counts as its own: replaced without a backup.
                  {kFetched, placed("Data/dubsub.txt"), layer_done(1), kDone, "finished 0"},
              })));
  EXPECT_FALSE(fs::exists(game_ / "Kavrin Dub_manifest.json"));
  EXPECT_FALSE(fs::exists(game_ / "Kavrin Dub.txt"));
  EXPECT_FALSE(fs::exists(game_ / "Ses"));
  EXPECT_EQ(read_file(game_ / "Data/orijinal.txt"), "Kavrin Dub'un üzerine yazdığı");
  EXPECT_FALSE(fs::exists(game_ / "Data/dubsub.txt.kavrin.bak"));
  // The unreadable package keeps its manifest and its marker.
  EXPECT_TRUE(fs::exists(game_ / "Kavrin Mod_manifest.json"));
  EXPECT_TRUE(fs::exists(game_ / "Kavrin Mod.txt"));
  EXPECT_TRUE(fs::exists(game_ / "kavrin sub_manifest.json"));
  EXPECT_THAT(manifest().added_files, ElementsAre("Data/dubsub.txt"));
  // Data/dubsub.txt had no backup and is listed as added, so uninstalling deletes it. The three
  // files removed next belong to no readable package, which is why the test has to delete them
  // itself before comparing with the first snapshot.
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  fs::remove(game_ / "Kavrin Mod_manifest.json");
  fs::remove(game_ / "Kavrin Mod.txt");
  fs::remove(game_ / "kavrin sub_manifest.json");
  EXPECT_EQ(snapshot(game_), pristine);
}

TEST_F(WorkerTest, GameMakerBeatsUnity) {
  write_file(exe_, "oyun");
  write_file(game_ / "data.win", "gm");
  // Now both engines' marks are present: data.win, and a _Data folder named after Game.exe. One
  // sealer must run, and it has to be GameMaker's.
  fs::create_directories(game_ / "Game_Data");
  EXPECT_THAT(install(payload()),
              ElementsAreArray(cat({
                  {kCleanStart, kCleanEnd,
                   "[SİSTEM] GameMaker motoru algılandı, mühürleme işlemi hazırlanıyor...",
                   fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: GameMakerKavrin.exe \"{}\"",
                               exe_.string())},
                  standin_lines("GameMakerKavrin.exe", exe_),
                  {kDone, "finished 0"},
              })));
}

TEST_F(WorkerTest, UnityWithTheSealerMissingGoesOnToItsWrites) {
  write_file(exe_, "oyun");
  fs::create_directories(game_ / "Game_Data");
  testkit::TempDir empty_resources;
  // The engine is still detected and announced, but there is no program to run, so neither a start
  // line nor a warning follows and the install ends as a success.
  app_.resource_dir_ = empty_resources.path();
  EXPECT_THAT(install(payload()),
              ElementsAre(kCleanStart, kCleanEnd,
                          "[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor...",
                          kDone, "finished 0"));
  EXPECT_TRUE(fs::exists(game_ / "Kavrin Dub-Sub_manifest.json"));
}

TEST_F(WorkerTest, SealerThatCannotStartIsReportedAndTheInstallGoesOn) {
  write_file(exe_, "oyun");
  fs::create_directories(game_ / "Game_Data");
  testkit::TempDir resources;
  // A Windows program, and no Wine on the search path.
  write_file(resources / "Kavrin Packer.exe", std::string("MZ\x90\0\x03", 5));
  fs::permissions(resources / "Kavrin Packer.exe", fs::perms::owner_all);
  app_.resource_dir_ = resources.path();
  // Copied into a string because the pointer from getenv may no longer be valid after setenv. The
  // search path belongs to the whole process, so it is put back right after the run, before any
  // check.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (root_ / "no-bin").c_str(), 1);
  auto lines = install(payload());
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_THAT(
      lines,
      ElementsAre(kCleanStart, kCleanEnd,
                  "[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor...",
                  fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: Kavrin Packer.exe \"{}\"",
                              exe_.string()),
                  " ⚠️ Mühürleyici başlatılamadı: Wine bulunamadı; Windows programı bu "
                  "sistemde çalıştırılamıyor",
                  kDone, "finished 0"));
}

TEST_F(WorkerTest, WriteFailuresAreReportedAsFailure) {
  write_file(exe_, "oyun");
  // A folder where the marker goes: the write fails after the manifest was written, which
  // then says the install did not complete.
  fs::create_directories(game_ / "Kavrin Dub-Sub.txt" / "x");
  // A file cannot replace a folder, so the marker's write ends with the system's own message. That
  // alone turns the run into a failure, although no layer failed.
  EXPECT_THAT(install(payload()),
              ElementsAre(kCleanStart, kCleanEnd, " ❌ INFO YAZMA HATASI: Is a directory", kFailed,
                          "finished 1"));
  EXPECT_TRUE(manifest().incomplete);
  // No leftover of the atomic writes beside them.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(game_)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, hence the sort. In byte order '.' (0x2E) comes before '_'
  // (0x5F), so the marker is expected ahead of the manifest. The exact list would also show a
  // temporary file left behind.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Game.exe", "Kavrin Dub-Sub.txt", "Kavrin Dub-Sub_manifest.json"));
}

TEST_F(WorkerTest, AnUnreadableOwnManifestStopsTheInstallBeforeAnythingIsTouched) {
  write_file(exe_, "oyun");
  write_file(game_ / "Data/a.txt", "orijinal");
  // A readable record of another package, which an install would normally remove first. That it
  // survives shows the check of the package's own record comes before that removal.
  write_file(game_ / "Kavrin Dub_manifest.json", "{\"added_files\": [], \"modified_files\": []}");
  write_file(game_ / "Kavrin Dub.txt", "başka paket");
  // Three ways a record can be unreadable: JSON cut off before its closing brace, a byte order
  // mark ahead of otherwise valid JSON, and a folder where the file should be. The last text is a
  // marker for the branch below, never written to disk.
  for (const std::string& damaged : {std::string("{\"added_files\": [\"Data/x.txt\"]"),
                                     std::string("\xEF\xBB\xBF{}"), std::string("<folder>")}) {
    SCOPED_TRACE(damaged);
    const fs::path own = game_ / "Kavrin Dub-Sub_manifest.json";
    // Clears what the previous round left under this name, which may be a file or a folder, so
    // remove_all is used.
    fs::remove_all(own);
    if (damaged == "<folder>")
      fs::create_directories(own / "x");
    else
      write_file(own, damaged);
    // Taken after the damage is in place, so the comparison below also proves that the damaged
    // record was neither repaired nor replaced.
    const auto before = snapshot(game_);
    InstallPayload p = payload();
    p.urls.base = publish("base.zip", {{"Data/a.txt", "yeni"}});
    auto lines = install(p);
    ASSERT_EQ(lines.size(), 2u);
    // Only the beginning is compared, because the reason after the file name depends on the kind
    // of damage.
    EXPECT_THAT(lines[0], ::testing::StartsWith("[KRİTİK HATA] Önceki kurulumun kaydı okunamadı "
                                                "(Kavrin Dub-Sub_manifest.json: "));
    EXPECT_EQ(lines[1], "finished 1");
    EXPECT_TRUE(requested().empty());
    // Nothing touched: not the damaged record, not the other package, not the game's files.
    EXPECT_EQ(snapshot(game_), before) << tree_diff(snapshot(game_), before);
  }
}

// Ownership by exact path on a case-sensitive folder: whatever each version ships, uninstall
// gives back the folder as it was, byte for byte.
TEST_F(WorkerTest, OwnershipByExactPathUninstallsToTheSameTree) {
  // One scenario: the files the game starts with, and the archives of successive versions. Paths
  // that differ only in case are different files here, for example Data/A.txt and data/a.txt.
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> originals;
    std::vector<std::vector<testkit::ZipItem>> versions;  // installed one after the other
  };
  const Case cases[] = {
      {"same case", {{"Data/A.txt", "orijinal"}}, {{{"Data/A.txt", "tr"}}}},
      {"other case, both in one archive",
       {{"data/a.txt", "orijinal"}},
       {{{"Data/A.txt", "tr"}, {"data/a.txt", "tr küçük"}}}},
      {"new file", {{"Data/B.txt", "orijinal"}}, {{{"Data/Yeni/yeni.txt", "tr"}}}},
      {"file of an earlier version in another case",
       {{"data/a.txt", "orijinal"}},
       {{{"Data/A.txt", "v1"}}, {{"data/a.txt", "v2"}}}},
      {"the same file placed again by the next version",
       {{"Data/A.txt", "orijinal"}},
       {{{"Data/A.txt", "v1"}, {"Data/Ek.txt", "v1"}},
        {{"Data/A.txt", "v2"}, {"Data/Ek.txt", "v2"}}}},
  };
  // Counts across all scenarios, so every archive gets a name of its own: the five scenarios hold
  // seven versions and use own1.zip to own7.zip.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each scenario starts from an empty folder. A record or backup left by the one before would
    // make its first version look like an update.
    fs::remove_all(game_);
    write_file(exe_, "oyun");
    for (const auto& [path, bytes] : c.originals) write_file(game_ / path, bytes);
    const auto pristine = snapshot(game_);
    // Restarts for each scenario and is raised before use, so versions run 1, 2. In the scenarios
    // with two archives the second install is therefore a version change and goes through the
    // clean-up.
    std::uint32_t version = 0;
    for (const auto& items : c.versions) {
      InstallPayload p = payload("FULL_TR", ++version);
      p.urls.base = publish(fmt::format("own{}.zip", ++n), items);
      // Lists exactly what this version ships, with each path turned into its lookup key, so that
      // the clean-up of a later version can tell which files still belong to it.
      for (const auto& item : items) p.inventory.push_back({path_key(item.name), "h", "UNKNOWN"});
      ASSERT_EQ(install(p).back(), "finished 0");
      for (const auto& item : items) EXPECT_EQ(read_file(game_ / item.name), item.content);
    }
    // An original whose content now differs was overwritten, and without a backup uninstalling
    // could not bring it back. Originals that are untouched need none and are passed over.
    for (const auto& [path, bytes] : c.originals) {
      if (fs::exists(game_ / path) && read_file(game_ / path) != bytes) {
        EXPECT_TRUE(fs::exists(backup_path_for(game_ / path))) << path << " has no backup";
      }
    }
    ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
    const auto after = snapshot(game_);
    EXPECT_EQ(digest(after), digest(pristine)) << tree_diff(after, pristine);
  }
}

TEST_F(WorkerTest, APlantedRecordIsRefusedAndUninstallKeepsTheGame) {
  write_file(exe_, "oyun");
  write_file(game_ / "Data/orijinal.txt", "oyunun dosyası");
  const auto pristine = snapshot(game_);
  // This record claims two of the game's own files as added by the mod. If it were taken over,
  // uninstalling would delete the game's program and its data file.
  const std::string planted = R"({"added_files": ["Data/orijinal.txt", "Game.exe"],)"
                              R"( "modified_files": []})";
  InstallPayload p = payload();
  p.urls.base = publish("planted.zip", {{"Kavrin Dub-Sub_manifest.json", planted},
                                        {"Kavrin Dub-Sub.txt", "sahte"},
                                        {"Data/tr.txt", "türkçe"}});
  auto lines = install(p);
  EXPECT_THAT(lines, ::testing::Contains(" 🚫 Atlandı (Kurulum kaydı arşivden yazılamaz): "
                                         "Kavrin Dub-Sub_manifest.json"));
  ASSERT_EQ(lines.back(), "finished 0");
  // Only the file that was really placed is owned. The archive's record and marker do not show up
  // as added files, and the marker on disk carries the payload's team text.
  EXPECT_THAT(manifest().added_files, ElementsAre("Data/tr.txt"));
  EXPECT_EQ(read_file(game_ / "Kavrin Dub-Sub.txt"), p.teamInfo);
  ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  EXPECT_EQ(snapshot(game_), pristine) << tree_diff(snapshot(game_), pristine);
}

TEST_F(WorkerTest, UninstallRemovesTheFoldersTheInstallMadeAndOnlyThose) {
  write_file(exe_, "oyun");
  fs::create_directories(game_ / "Data/Boş");       // empty before the install, and after
  fs::create_directories(game_ / "Kaydedilenler");  // the game's own, also empty
  const auto pristine = snapshot(game_);
  InstallPayload v1 = payload("FULL_TR", 1);
  // Names ending in a slash are folder entries without content. Kaydedilenler/ and Data/Boş
  // already exist, so the install must not claim them, while Yeni, Yeni/Alt, Ses and Ses/Dub are
  // new.
  v1.urls.base = publish("folders1.zip", {{"Yeni/", ""},
                                          {"Yeni/Alt/", ""},
                                          {"Data/Boş/tr.txt", "tr"},
                                          {"Kaydedilenler/", ""},
                                          {"Ses/Dub/a.wav", "ses"}});
  ASSERT_EQ(install(v1).back(), "finished 0");
  // Parents stand before their children, in the order the archive brings them. Removing them has
  // to go the other way round, since a folder must be empty first.
  EXPECT_THAT(*manifest().added_folders, ElementsAre("Yeni", "Yeni/Alt", "Ses", "Ses/Dub"));
  // Version 2 drops the sound: the clean-up removes Ses/ too, since version 1 made it.
  InstallPayload v2 = payload("FULL_TR", 2);
  v2.urls.versionPatches = {publish("folders2.zip", {{"Data/Boş/tr.txt", "tr2"}})};
  v2.inventory = {{"data/boş/tr.txt", "h", "TEXT"}};
  ASSERT_EQ(install(v2).back(), "finished 0");
  EXPECT_FALSE(fs::exists(game_ / "Ses"));
  // The two Yeni folders stay on record although version 2 mentions neither. Dropped from the
  // list, they would be left behind by the uninstall below.
  EXPECT_THAT(*manifest().added_folders, ElementsAre("Yeni", "Yeni/Alt"));
  ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  EXPECT_EQ(snapshot(game_), pristine) << tree_diff(snapshot(game_), pristine);
}

TEST_F(WorkerTest, AHungSealerIsEndedAndTheFolderFreed) {
  write_file(exe_, "oyun");
  fs::create_directories(game_ / "Game_Data");
  testkit::TempDir resources;
  // A native sealer that never ends, with a child that would keep its output open.
  write_file(resources / "Kavrin Packer.exe", "#!/bin/sh\necho basladi\nsleep 600 &\nwait\n");
  fs::permissions(resources / "Kavrin Packer.exe", fs::perms::owner_all);
  app_.resource_dir_ = resources.path();
  // The job is prepared and started in two steps instead of through install(), because the
  // sealer's time limit has to be shortened to one second before the worker begins.
  auto job = prepare_install(app_, payload());
  ASSERT_TRUE(job) << job.error();
  job->sealer_time_limit = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  start_install(std::move(*job));
  wait_for_workers();
  // Far above the limit of 1 second, to allow for a slow machine, and far below the 600 seconds
  // for which the sleeping child would hold the output open if only the shell were ended.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  std::vector<std::string> lines;
  for (const auto& e : sink_.events()) lines.push_back(event_line(e.name, e.payload));
  EXPECT_THAT(lines,
              ElementsAre(kCleanStart, kCleanEnd,
                          "[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor...",
                          fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: Kavrin Packer.exe "
                                      "\"{}\"",
                                      exe_.string()),
                          "[PACKER] basladi",
                          " ⚠️ Mühürleyici 1 saniye içinde bitmedi ve durduruldu; oyun "
                          "dosyaları eksik mühürlenmiş olabilir.",
                          kDone, "finished 0"));
  // An empty answer also shows that the worker gave the folder back: while a job still holds it,
  // uninstall_mod answers with a refusal text instead.
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
}

// Another local user who made our fixed work folder first blocks nothing: the download goes
// to a private folder beside it, and that folder is not touched.
TEST_F(WorkerTest, AnotherUsersWorkFolderDoesNotStopTheInstall) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  // The fixed name ends in the effective user id, so for root, the only user who gets past the
  // skip above, it is kavrin-0.
  const fs::path taken = root_ / "tmp" / ("kavrin-" + std::to_string(::geteuid()));
  fs::create_directory(taken);
  ::chmod(taken.c_str(), 0700);
  // Root could write into this folder whatever its mode says, so permissions alone would not keep
  // the download out. What matters is that the owner is a different user.
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  write_file(exe_, "oyun");
  InstallPayload p = payload();
  p.urls.base = publish("base.zip", {{"Data/tr.txt", "türkçe"}});
  auto events = install(p);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "finished 0") << ::testing::PrintToString(events);
  EXPECT_EQ(read_file(game_ / "Data/tr.txt"), "türkçe");
  EXPECT_TRUE(fs::is_empty(taken));
}

TEST_F(WorkerTest, InvalidGamePathSendsNothing) {
  // None of these names a file inside a game folder: nothing at all, a root in either slash style,
  // and a drive with and without its slash. The refusal comes back as the return value, before any
  // event or request.
  for (const char* path : {"", "/", "\\", "C:\\", "C:"}) {
    InstallPayload p = payload();
    p.gameExePath = path;
    p.urls.base = server_.url("/x.zip");
    EXPECT_EQ(download_and_install(app_, p), "Geçersiz oyun yolu") << path;
  }
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(requested().empty());
}

TEST_F(WorkerTest, OneJobPerGameFolder) {
  write_file(exe_, "oyun");
  write_file(game_ / "Data/a.txt", "orijinal");
  // Written straight into the served folder, because the handler below replaces the normal file
  // serving and reads the archive itself.
  testkit::write_zip(root_ / "srv/slow.zip", {{"Data/a.txt", "yeni"}});
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, arrived = false;
  // The handler holds the first download open until the test sets release, which keeps that
  // install running for as long as needed. The wait ends after 20 seconds at the latest, and the
  // lock is given up before the reply is sent.
  serve([&](const testkit::HttpExchange&, testkit::HttpReply& reply) {
    {
      std::unique_lock lock(mu);
      arrived = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    }
    const std::string bytes = read_file(root_ / "srv/slow.zip");
    reply.send(testkit::http_head(200, bytes.size()) + bytes);
  });
  InstallPayload p = payload();
  p.urls.base = server_.url("/slow.zip");
  ASSERT_EQ(download_and_install(app_, p), "");
  {
    std::unique_lock lock(mu);
    // Once the request has arrived, the first install is certainly under way. Without this wait
    // the refusals below could be checked before the download began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived; }));
  }
  // The same folder under another spelling, while the first install is downloading.
  InstallPayload again = payload("TEXT_ONLY_TR");
  // Goes up one level and back down into the same folder. The guard has to compare the folder
  // itself and not the text of the path; the different package type makes no difference either.
  again.gameExePath = (game_ / ".." / game_.filename() / "Game.exe").string();
  EXPECT_EQ(download_and_install(app_, again), "Bu oyun klasöründe zaten bir kurulum sürüyor.");
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"),
            "Bu oyun klasöründe zaten bir kurulum sürüyor.");
  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  wait_for_workers();
  // The last event is that of the first install, which shows that the refused calls did not
  // disturb it.
  EXPECT_EQ(event_line("packer-finished", sink_.events().back().payload), "finished 0");
  EXPECT_EQ(read_file(game_ / "Data/a.txt.kavrin.bak"), "orijinal");
  // An uninstall holds the folder for as long as it runs, too.
  {
    // The claim lives until the end of this block. The uninstall after it succeeds only because
    // leaving the block gives the folder back.
    auto claim = claim_game_folder(game_, FolderJob::Uninstall);
    ASSERT_TRUE(claim);
    EXPECT_EQ(download_and_install(app_, payload()),
              "Bu oyun klasöründe şu an bir mod kaldırılıyor.");
  }
  // Free again once the worker is done.
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  EXPECT_EQ(read_file(game_ / "Data/a.txt"), "orijinal");
}

}  // namespace
}  // namespace kavrin::installer::testing
