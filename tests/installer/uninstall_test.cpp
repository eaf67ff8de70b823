// Uninstall and inspection on real folders: pruning, backups put back, the data folder's
// backups, links that must not be followed, entries that point outside, unreadable manifests.
#include "installer/uninstall.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "install_fixture.hpp"
#include "installer/jobs.hpp"

namespace kavrin::installer::testing {
namespace {

using ::testing::ElementsAre;
using testkit::read_file;
using testkit::write_file;

// Fixture that fakes a finished install by writing its manifest and marker, then uninstalls it.
// The game lies one level below the temporary root, which leaves room for files outside it that
// must survive. The executable is never created, since only its path is used.
class UninstallTest : public ::testing::Test {
 protected:
  // Writes the two files an install leaves for a package. A failed ASSERT here ends only this
  // helper, not the calling test.
  void install_manifest(const std::vector<std::string>& added,
                        const std::vector<std::string>& modified,
                        const std::string& package = "Kavrin Dub-Sub") {
    Manifest m;
    m.added_files = added;
    m.modified_files = modified;
    m.version_id = 3;
    // Needed for tests that put no game file in place before the manifest is written.
    fs::create_directories(game_);
    ASSERT_EQ(write_file_atomic(game_ / (package + "_manifest.json"), *serialize_manifest(m)), "");
    write_file(game_ / (package + ".txt"), "ekip");
  }
  // Calls the package-level function directly, so the checks on path, code and folder claim that
  // uninstall_mod makes are not part of these tests.
  Status uninstall(const std::string& package = "Kavrin Dub-Sub") {
    return uninstall_package(game_, package, exe_);
  }

  testkit::TempDir root_;
  fs::path game_ = root_ / "game";
  fs::path exe_ = game_ / "Game.exe";
};

TEST_F(UninstallTest, PrunesFoldersThatBecameEmptyButNeverTheGameFolder) {
  write_file(game_ / "a/b/c.txt", "1");
  write_file(game_ / "a/d.txt", "2");
  install_manifest({"a/b/c.txt", "a/d.txt"}, {});
  EXPECT_EQ(uninstall(), "");
  EXPECT_TRUE(fs::is_directory(game_));
  // An empty folder also proves that the manifest and the marker were removed, not only the added
  // files and their folders.
  EXPECT_TRUE(fs::is_empty(game_));
}

TEST_F(UninstallTest, PruningStopsAtTheFirstFolderThatStillHoldsSomething) {
  write_file(game_ / "a/keep.txt", "oyunun");
  fs::create_directories(game_ / "a/b/c");  // an added file already gone: its folder still goes
  // The listed file never existed. Pruning still starts from its folder, removes c and b, and
  // stops at a, which holds keep.txt.
  install_manifest({"a/b/c/gone.txt"}, {});
  EXPECT_EQ(uninstall(), "");
  EXPECT_EQ(snapshot(game_),
            (std::map<std::string, std::string>{{"a", "<folder>"}, {"a/keep.txt", "oyunun"}}));
}

TEST_F(UninstallTest, PruneComparesByComponents) {
  fs::create_directories(game_ / "x/y");
  // A trailing separator on the game folder does not matter; a prefix that is not a
  // component ("game" vs "gamex") stops the climb.
  prune_empty_folders(game_ / "x/y", fs::path(game_.string() + "/"));
  EXPECT_TRUE(fs::is_directory(game_));
  EXPECT_FALSE(fs::exists(game_ / "x"));
  fs::create_directories(root_ / "gamex/z");
  // As text, the path of "game" is a prefix of "gamex", so a plain string comparison would take z
  // to be inside the game folder and delete it, as it is empty.
  prune_empty_folders(root_ / "gamex/z", game_);
  EXPECT_TRUE(fs::is_directory(root_ / "gamex/z"));
}

TEST_F(UninstallTest, ModifiedEntriesMissingBackupAndMissingTarget) {
  write_file(game_ / "Data/no-backup.dat", "şimdiki");
  write_file(game_ / "Data/no-target.dat.kavrin.bak", "orijinal");
  write_file(game_ / "Data/both.dat", "mod");
  write_file(game_ / "Data/both.dat.kavrin.bak", "orijinal2");
  write_file(game_ / "Data/level1", "mod");
  write_file(game_ / "Data/level1..kavrin.bak", "orijinal3");
  install_manifest({},
                   {"Data/no-backup.dat", "Data/no-target.dat", "Data/both.dat", "Data/level1"});
  EXPECT_EQ(uninstall(), "");
  // Without a backup the current file stays, as there is nothing better to put back. With a backup
  // but no target, the original is created again. Where a restore happens the backup is gone
  // afterwards, so it is a move and not a copy.
  EXPECT_EQ(snapshot(game_), (std::map<std::string, std::string>{{"Data", "<folder>"},
                                                                 {"Data/no-backup.dat", "şimdiki"},
                                                                 {"Data/no-target.dat", "orijinal"},
                                                                 {"Data/both.dat", "orijinal2"},
                                                                 {"Data/level1", "orijinal3"}}));
}

TEST_F(UninstallTest, PackerEntryRestoresTheDataFolder) {
  // The data folder's name comes from the executable: Game.exe gives Game_Data.
  const fs::path data = game_ / "Game_Data";
  write_file(data / "sharedassets1.assets", "mühürlü");
  write_file(data / "sharedassets1.assets.bak", "orijinal");  // another tool's backup
  // A file named level0 would have been backed up as level0..kavrin.bak. With one dot only the
  // final .bak is stripped, leaving level0.kavrin.
  write_file(data / "sub/level0.kavrin.bak", "x");            // not by our rule: level0.kavrin
  write_file(data / "sub/x.assets.kavrin.bak", "orijinal-x");
  write_file(data / "sub/Game..kavrin.bak", "orijinal-g");
  // The restored name itself ends in .bak, so a walk that picked up its own results would strip it
  // again and leave a file called a.
  write_file(data / "sub/a.bak.kavrin.bak", "orijinal-a");  // back to a.bak, not further
  write_file(data / "sub/notes.txt", "dokunma");
  // This single entry names no file; it makes uninstall search the data folder and its subfolders
  // for backups.
  install_manifest({}, {"__PACKER_MODIFIED__"});
  EXPECT_EQ(uninstall(), "");
  EXPECT_EQ(snapshot(data), (std::map<std::string, std::string>{
                                {"sharedassets1.assets", "orijinal"},
                                {"sub", "<folder>"},
                                {"sub/level0.kavrin", "x"},
                                {"sub/x.assets", "orijinal-x"},
                                {"sub/Game", "orijinal-g"},
                                {"sub/a.bak", "orijinal-a"},
                                {"sub/notes.txt", "dokunma"},
                            }));
}

TEST_F(UninstallTest, PackerEntryWithoutADataFolderDoesNothing) {
  // Other_Data does not belong to Game.exe, so its backup must stay even though it has a name the
  // restore would accept.
  write_file(game_ / "Other_Data/x.assets.bak", "yedek");
  install_manifest({}, {"__PACKER_MODIFIED__"});
  EXPECT_EQ(uninstall(), "");
  EXPECT_EQ(read_file(game_ / "Other_Data/x.assets.bak"), "yedek");
}

TEST_F(UninstallTest, RestoreNeverFollowsFolderLinks) {
  const fs::path data = game_ / "Game_Data";
  write_file(data / "a.assets.kavrin.bak", "orijinal");
  // A loop back up, and a link to a folder outside the game that holds backups.
  fs::create_directory_symlink("..", data / "loop");
  // This backup would be renamed to z.assets if the walk entered the link, so the file keeping its
  // name shows that it did not.
  write_file(root_ / "outside/z.assets.bak", "dışarıda");
  fs::create_directory_symlink(root_ / "outside", data / "elsewhere");
  install_manifest({}, {"__PACKER_MODIFIED__"});
  // Following the loop would lead from Game_Data back to the game folder and down again without
  // end.
  EXPECT_EQ(uninstall(), "");  // ends
  EXPECT_EQ(read_file(data / "a.assets"), "orijinal");
  EXPECT_EQ(read_file(root_ / "outside/z.assets.bak"), "dışarıda");
  // The link itself is left in place too.
  EXPECT_TRUE(fs::is_symlink(data / "loop"));
  // A data folder that is itself a link is not walked either.
  fs::remove_all(data);
  // remove_all deletes links without touching what they point to, so the outside folder is still
  // there to link to.
  fs::create_directory_symlink(root_ / "outside", data);
  // The first uninstall deleted the manifest, so a new one is needed for the second run to reach
  // the data folder at all.
  install_manifest({}, {"__PACKER_MODIFIED__"});
  EXPECT_EQ(uninstall(), "");
  EXPECT_EQ(read_file(root_ / "outside/z.assets.bak"), "dışarıda");
}

TEST(RestoreNames, InverseOfTheBackupRule) {
  // For a name ending in .kavrin.bak, "Game." loses the dot that was added for a missing
  // extension, while "a.b." keeps its dot because it was part of the name. Other names just lose
  // .bak. A null result means the name is no backup: the ending is case-sensitive and something
  // must stand before it.
  const std::pair<const char*, const char*> cases[] = {
      {"sharedassets0.assets.kavrin.bak", "sharedassets0.assets"},
      {"Game..kavrin.bak", "Game"},
      {".ini..kavrin.bak", ".ini"},
      {"a.b..kavrin.bak", "a.b."},
      {"a.bak.kavrin.bak", "a.bak"},
      {"level0.kavrin.bak", "level0.kavrin"},  // not ours: the generic rule
      {"x.assets.bak", "x.assets"},
      {"x.BAK", nullptr},
      {".bak", nullptr},
      {"bak", nullptr},
      {"x.bakk", nullptr},
  };
  for (const auto& [name, want] : cases) {
    auto got = restore_name_for(name);
    if (want == nullptr) {
      EXPECT_FALSE(got) << name;
    } else {
      // Stops before the dereference below when no name came back.
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(*got, want) << name;
      // Every name of ours maps back to the file whose backup it is.
      if (std::string_view(name).ends_with(".kavrin.bak") && *got != "level0.kavrin") {
        // Checks the round trip, such as Game to Game..kavrin.bak and back. level0.kavrin is left
        // out because its own backup would have a longer name.
        EXPECT_EQ(kavrin::backup_path_for(*got).string(), name);
      }
    }
  }
}

TEST_F(UninstallTest, UnsafeEntriesLeaveTheSentinelUntouched) {
  const fs::path sentinel = root_ / "sentinel";
  write_file(sentinel / "file.dll", "dokunma");
  // With a backup beside the file, both a wrong delete and a wrong restore would change the
  // snapshot.
  write_file(sentinel / "file.dll.kavrin.bak", "yedek");
  // An empty folder is what pruning would remove, and the entry "../sentinel/empty/x" points
  // straight into it.
  fs::create_directories(sentinel / "empty");
  write_file(game_ / "keep.txt", "oyunun");
  // Taken before the manifest and marker are written, so the final comparison also requires
  // uninstall to remove those two.
  const auto before = snapshot(root_.path());
  const std::vector<std::string> hostile = {
      "../sentinel/file.dll",
      "..\\sentinel\\file.dll",
      "sub/../../sentinel/file.dll",
      (sentinel / "file.dll").string(),
      "C:\\Windows\\x.dll",
      "\\\\server\\share\\file.dll",
      "../sentinel/empty/x",
      "",
      ".",
  };
  // The same list serves as added and as modified files, so each entry is tried against both
  // deleting and restoring.
  install_manifest(hostile, hostile);
  EXPECT_EQ(uninstall(), "");
  auto after = snapshot(root_.path());
  auto expected = before;
  expected.erase("game/Kavrin Dub-Sub_manifest.json");
  expected.erase("game/Kavrin Dub-Sub.txt");
  // One bad entry does not make the uninstall fail: the entries are skipped and the status is
  // still empty.
  EXPECT_EQ(after, expected);
}

TEST_F(UninstallTest, UnreadableManifestKeepsEverythingAndSaysSo) {
  write_file(game_ / "added.txt", "mod");
  // In turn: broken JSON, valid JSON behind a byte order mark, a manifest without modified_files,
  // and bytes that are not UTF-8. The third names a file that exists, so acting on a half-read
  // manifest would delete added.txt.
  const std::string bodies[] = {"{bozuk", "\xEF\xBB\xBF{\"added_files\":[],\"modified_files\":[]}",
                                "{\"added_files\":[\"added.txt\"]}", std::string("\xFF\xFE", 2)};
  for (const auto& body : bodies) {
    write_file(game_ / "Kavrin Dub-Sub_manifest.json", body);
    write_file(game_ / "Kavrin Dub-Sub.txt", "ekip");
    EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"),
              "Kurulum kaydı okunamadı; mod kaldırılamadı.");
    // The manifest must survive byte for byte, as it is the only record of what was installed.
    EXPECT_EQ(read_file(game_ / "Kavrin Dub-Sub_manifest.json"), body);
    EXPECT_TRUE(fs::exists(game_ / "Kavrin Dub-Sub.txt"));
    EXPECT_TRUE(fs::exists(game_ / "added.txt"));
  }
  // A manifest that is a folder cannot be read either.
  fs::remove(game_ / "Kavrin Dub-Sub_manifest.json");
  // The path exists but cannot be read as a file, which must count as unreadable and not as having
  // no manifest.
  fs::create_directories(game_ / "Kavrin Dub-Sub_manifest.json");
  EXPECT_EQ(uninstall(), kUnreadableManifest);
}

TEST_F(UninstallTest, NoManifestDeletesOnlyTheMarker) {
  write_file(game_ / "Kavrin Sub.txt", "ekip");
  write_file(game_ / "other.txt", "oyunun");
  // A missing manifest is not an error: the code selects the package "Kavrin Sub", its marker goes
  // and the call succeeds.
  EXPECT_EQ(uninstall_mod(exe_.string(), "TEXT_ONLY_TR"), "");
  EXPECT_EQ(snapshot(game_), (std::map<std::string, std::string>{{"other.txt", "oyunun"}}));
}

TEST_F(UninstallTest, LeftoversOfAnInterruptedWriteGo) {
  install_manifest({}, {});
  // Temporary names are a dot, the final file name, 16 hexadecimal digits and .tmp. Only this
  // shape, for this package's manifest or marker, is cleaned up.
  write_file(game_ / ".Kavrin Dub-Sub_manifest.json.0123456789abcdef.tmp", "yarım");
  write_file(game_ / ".Kavrin Dub-Sub.txt.fedcba9876543210.tmp", "yarım");
  write_file(game_ / ".Kavrin Dub-Sub.txt.not-ours.tmp", "başkasının");
  // The right shape but for another package, whose name is the start of this one's, so matching by
  // a loose prefix would be wrong.
  write_file(game_ / ".Kavrin Dub.txt.0123456789abcdef.tmp", "başka paket");
  EXPECT_EQ(uninstall(), "");
  EXPECT_EQ(snapshot(game_), (std::map<std::string, std::string>{
                                 {".Kavrin Dub-Sub.txt.not-ours.tmp", "başkasının"},
                                 {".Kavrin Dub.txt.0123456789abcdef.tmp", "başka paket"}}));
}

TEST_F(UninstallTest, CommandRejectionsInTheirOrder) {
  // Both arguments are bad here, and the answer shows that the path is checked before the code.
  EXPECT_EQ(uninstall_mod("", "XYZ"), "Invalid path");
  EXPECT_EQ(uninstall_mod("/", "FULL_TR"), "Invalid path");
  EXPECT_EQ(uninstall_mod(exe_.string(), "XYZ"), "Invalid");
  EXPECT_EQ(uninstall_mod(exe_.string(), "full_tr"), "Invalid");
  // While an install holds the folder.
  auto claim = claim_game_folder(game_, FolderJob::Install);
  // The claim must be held during the next call, which is then turned away with the message for a
  // running install.
  ASSERT_TRUE(claim);
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"),
            "Bu oyun klasöründe zaten bir kurulum sürüyor.");
  // Released by hand so that the same call can be seen to succeed within this test.
  claim->release();
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
}

TEST_F(UninstallTest, InstalledModsAndManifestInfo) {
  struct Case {
    std::vector<std::string> markers;
    std::vector<std::string> codes;
  };
  // The codes come back in a fixed order, full, voice, text, whatever order the markers were made
  // in. The last row gives none: "Kavrin Mod" is not a package with a code of its own, and the
  // other name differs in case.
  const Case cases[] = {
      {{}, {}},
      {{"Kavrin Sub.txt", "Kavrin Dub.txt"}, {"VOICE_ONLY_TR", "TEXT_ONLY_TR"}},
      {{"Kavrin Sub.txt", "Kavrin Dub.txt", "Kavrin Dub-Sub.txt"},
       {"FULL_TR", "VOICE_ONLY_TR", "TEXT_ONLY_TR"}},
      {{"Kavrin Mod.txt", "kavrin dub.txt"}, {}},
  };
  for (const auto& c : cases) {
    // Clears the markers of the previous case, which would otherwise be counted again.
    fs::remove_all(game_);
    fs::create_directories(game_);
    for (const auto& m : c.markers) write_file(game_ / m, "");
    EXPECT_EQ(check_installed_mods(exe_.string()), c.codes);
  }
  // A folder named like a marker counts.
  fs::create_directories(game_ / "Kavrin Dub-Sub.txt");
  // Only the existence of the name is tested, not that it is a file.
  EXPECT_THAT(check_installed_mods(exe_.string()), ElementsAre("FULL_TR"));

  Manifest m;
  m.installed_at = "2025-01-02";
  m.version_name = "v1.4";
  m.version_id = 14;
  ASSERT_EQ(write_file_atomic(game_ / "Kavrin Mod_manifest.json", *serialize_manifest(m)), "");
  auto info = get_manifest_info(exe_.string(), "XYZ");  // any other code reads "Kavrin Mod"
  ASSERT_TRUE(info);
  // Compares the dumped text, so the order of the keys is checked as well as their values, and the
  // file lists must not appear.
  EXPECT_EQ(encode_manifest_info(*info).dump(),
            R"({"installed_at":"2025-01-02","version_name":"v1.4","version_id":14})");
  // Only the "Kavrin Mod" manifest exists, and FULL_TR looks for another package's file.
  EXPECT_FALSE(get_manifest_info(exe_.string(), "FULL_TR"));
  // An empty path gives no result here, unlike check_installed_mods, which takes it as the working
  // folder.
  EXPECT_FALSE(get_manifest_info("", "XYZ"));
}

TEST_F(UninstallTest, EmptyGamePathLooksInTheWorkingFolder) {
  write_file(game_ / "Kavrin Dub.txt", "");
  // The working folder is shared by the whole process, so it is saved here and restored before the
  // results are checked; a failed check then cannot leave later tests in a deleted folder.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(game_.c_str()), 0);
  auto codes = check_installed_mods("");
  // A bare file name has an empty parent, which leads to the working folder just as the empty path
  // does.
  auto bare = check_installed_mods("Game.exe");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_THAT(codes, ElementsAre("VOICE_ONLY_TR"));
  EXPECT_THAT(bare, ElementsAre("VOICE_ONLY_TR"));
}

}  // namespace
}  // namespace kavrin::installer::testing
