// The installer on Wine's own drive, as it meets a game folder on Windows: an install and its
// uninstall give back the folder byte for byte, names in their letter case, where the archive
// spells one file in two cases and names a device; and a game file a running program holds open
// fails its layer cleanly, the folder given back by the uninstall once the program is gone; a
// game file deeper than MAX_PATH goes the same round trip, and so do the packer's backups in a
// game folder that deep; and a version that no longer ships an overwritten file gives the
// original back in the game's own letter case.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/events.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "installer/layers.hpp"
#include "installer/manifest.hpp"
#include "installer/names.hpp"
#include "installer/orphans.hpp"
#include "installer/packer.hpp"
#include "installer/uninstall.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"
#include "win_testkit.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;
using testkit::ZipItem;

constexpr std::string_view kPackage = "Kavrin Dub-Sub";

// The holder keeps the file open as a running game does (reading shared, deletion not).
struct RunningGame : wintest::Holder {
  explicit RunningGame(const fs::path& file) : Holder(L"open", file) {}
};

class WindowsInstall : public testing::Test {
 protected:
  // On the prefix's C: drive (the user's temporary folder), not the build tree's Z:.
  WindowsInstall() {
    wchar_t temp[MAX_PATH + 2];
    GetTempPathW(MAX_PATH + 2, temp);
    std::mt19937_64 rng{std::random_device{}()};
    root_ = fs::path(temp) / path_from_utf8(fmt::format("kavrin-install-{:016x}", rng()));
    game_ = root_ / L"Oyun Klasörü";
    fs::create_directories(game_);
  }
  ~WindowsInstall() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  Status layer(const std::vector<ZipItem>& items) {
    const fs::path archive = root_ / "layer.zip";
    testkit::write_zip(archive, items);
    return extract_layer(events_, archive, "katman.zip", game_, lists_, {}, {}, {}, {});
  }
  // The manifest the install leaves, then the uninstall that reads it.
  Status uninstall() {
    Manifest m;
    lists_.move_into(m);
    m.version_id = 1;
    auto text = serialize_manifest(m);
    if (!text) return text.error();
    if (std::string err =
            write_file_atomic(game_ / path_from_utf8(manifest_file_name(kPackage)), *text);
        !err.empty())
      return err;
    return uninstall_package(game_, std::string(kPackage), game_ / "Game.exe");
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& p : events_.payloads("packer-log")) out.push_back(p.get<std::string>());
    return out;
  }

  fs::path root_, game_;
  RecordingSink events_;
  InstallLists lists_;
};

TEST_F(WindowsInstall, RoundTripWithNamesInTwoLetterCasesAndADeviceName) {
  testkit::write_file(game_ / "Game.exe", "MZ game");
  testkit::write_file(game_ / "Data" / "Config.ini", "original config");
  testkit::write_file(game_ / "Readme.txt", "original readme");
  const auto before = testkit::snapshot(game_);

  ASSERT_EQ(layer({{"data/config.ini", "mod config 1", testkit::kStored},
                   {"DATA/CONFIG.INI", "mod config 2", testkit::kStored},
                   {"README.TXT", "mod readme", testkit::kZstd},
                   {"Data/Sesler/Ses.wav", "RIFF", testkit::kStored},
                   {"data/sesler/ses.WAV", "RIFF 2", testkit::kStored},
                   {"nul.txt", "device", testkit::kStored},
                   {"Ekstra/Yeni.txt", "new", testkit::kStored}}),
            "");
  // One file per name whatever its spelling, the last spelling's bytes in it, and the game's
  // own file kept once, in its own letter case, as the backup.
  EXPECT_EQ(testkit::read_file(game_ / "Data" / "Config.ini"), "mod config 2");
  EXPECT_EQ(testkit::read_file(game_ / "Data" / "Config.ini.kavrin.bak"), "original config");
  EXPECT_EQ(testkit::read_file(game_ / "Readme.txt.kavrin.bak"), "original readme");
  EXPECT_EQ(testkit::read_file(game_ / "Data" / "Sesler" / "Ses.wav"), "RIFF 2");
  EXPECT_FALSE(fs::exists(game_ / "Data" / "Sesler" / "Ses.wav.kavrin.bak"));
  EXPECT_EQ(testkit::snapshot(game_).count("Data/Config.ini.kavrin.bak"), 1u);
  const auto lines = logs();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), " 🚫 Atlandı (Windows bu adı kabul etmez): nul.txt"),
      lines.end());

  ASSERT_EQ(uninstall(), "");
  EXPECT_EQ(testkit::snapshot(game_), before);
}

TEST_F(WindowsInstall, AFileHeldOpenByARunningGameFailsItsLayerAndUninstallGivesTheFolderBack) {
  testkit::write_file(game_ / "Game.exe", "MZ game");
  testkit::write_file(game_ / "Data" / "Level.dat", "original level");
  {
    RunningGame game(game_ / "Data" / "Level.dat");
    ASSERT_TRUE(game.ready());
    const auto before = testkit::snapshot(game_);
    Status st = layer({{"Data/Yeni.txt", "new", testkit::kStored},
                       {"data/level.dat", "mod level", testkit::kStored},
                       {"Data/Sonra.txt", "after", testkit::kStored}});
    EXPECT_NE(st.find("evel.dat"), std::string::npos) << st;
    // The held file is untouched and no backup of it was made; what came before is recorded.
    EXPECT_EQ(testkit::read_file(game_ / "Data" / "Level.dat"), "original level");
    EXPECT_FALSE(fs::exists(game_ / "Data" / "Level.dat.kavrin.bak"));
    EXPECT_FALSE(fs::exists(game_ / "Data" / "Sonra.txt"));
    EXPECT_EQ(lists_.added(), std::vector<std::string>{"Data/Yeni.txt"});
    game.end();
    ASSERT_EQ(uninstall(), "");
    EXPECT_EQ(testkit::snapshot(game_), before);
  }
}

// Past MAX_PATH (260): the game file backed up, the mod's file and a new folder placed beside
// it, and all of it given back by the uninstall, byte for byte.
TEST_F(WindowsInstall, RoundTripOfAGameFileDeeperThanMaxPath) {
  std::string deep = "Data";
  while (utf8_of(game_).size() + deep.size() < 300) deep += "/Çok Uzun Bir Klasör Adı";
  const std::string sound = deep + "/Ses Dosyası.wav";
  testkit::write_file(game_ / "Game.exe", "MZ game");
  testkit::write_file(game_ / path_from_utf8(sound), "original sound");
  ASSERT_GT(utf8_of(game_ / path_from_utf8(sound)).size(), 300u);
  const auto before = wintest::tree_of(game_);
  ASSERT_EQ(before.count(sound), 1u);

  ASSERT_EQ(layer({{sound, "mod sound", testkit::kStored},
                   {deep + "/Yeni Klasör/Altyazı.srt", "new", testkit::kStored}}),
            "");
  auto during = wintest::tree_of(game_);
  EXPECT_EQ(during[sound], "mod sound");
  EXPECT_EQ(during[sound + ".kavrin.bak"], "original sound");
  EXPECT_EQ(during[deep + "/Yeni Klasör/Altyazı.srt"], "new");

  ASSERT_EQ(uninstall(), "");
  EXPECT_EQ(wintest::tree_of(game_), before);
}

// A game folder itself deeper than 300 characters: the engine is told by its listing, the
// packer's backups in the data folder are walked and given back, and a manifest's write cut
// short is swept away with the manifest.
TEST_F(WindowsInstall, PackerBackupsAndLeftoversInAGameFolderDeeperThan300Characters) {
  fs::path game = game_;
  while (game.native().size() < 300) game /= L"Çok Uzun Bir Klasör Adı";
  std::error_code ec;
  make_folder_with_parents(game, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::map<std::string, std::string> original = {
      {"Game.exe", "MZ game"},
      {"Game_Data", "<folder>"},
      {"Game_Data/sharedassets0.assets", "original assets"},
      {"Game_Data/Sub", "<folder>"},
      {"Game_Data/Sub/level1", "original level"},
  };
  for (const auto& [name, bytes] : original) {
    const fs::path path = game / path_from_utf8(name);
    if (bytes == "<folder>")
      ASSERT_EQ(make_folder(path), 0) << name;
    else
      ASSERT_EQ(write_file_atomic(path, bytes), "") << name;
  }
  EXPECT_EQ(detect_game_engine(game), GameEngine::Unity);

  // What the packer leaves: its output in place, the game's files as backups beside it.
  for (const char* name : {"Game_Data/sharedassets0.assets", "Game_Data/Sub/level1"}) {
    const fs::path path = game / path_from_utf8(name);
    ASSERT_EQ(rename_without_replacing(path, fs::path(path) += L".bak"), 0);
    ASSERT_EQ(write_file_atomic(path, "packed"), "");
  }
  Manifest m;
  m.modified_files = {std::string(kPackerModified)};
  m.version_id = 1;
  const std::string manifest = manifest_file_name(kPackage);
  ASSERT_EQ(write_file_atomic(game / path_from_utf8(manifest), *serialize_manifest(m)), "");
  const fs::path leftover = game / path_from_utf8("." + manifest + ".0123456789abcdef.tmp");
  ASSERT_EQ(write_file_atomic(leftover, "cut short"), "");

  ASSERT_EQ(uninstall_package(game, std::string(kPackage), game / "Game.exe"), "");
  EXPECT_EQ(wintest::tree_of(game), original);
}

// The earlier version overwrote "Data/Config.ini" under the archive's spelling; the next one no
// longer ships it, and the game's file comes back under its own name.
TEST_F(WindowsInstall, AnOrphanedOverwriteComesBackInTheGamesOwnLetterCase) {
  testkit::write_file(game_ / "Game.exe", "MZ game");
  testkit::write_file(game_ / "Data" / "Config.ini", "original config");
  const auto before = testkit::snapshot(game_);
  ASSERT_EQ(layer({{"data/config.ini", "mod config", testkit::kStored}}), "");
  Manifest previous;
  lists_.move_into(previous);
  ASSERT_EQ(previous.modified_files.size(), 1u);

  RecordingSink events;
  collect_orphan_files(events, game_, {}, &previous);
  EXPECT_EQ(testkit::snapshot(game_), before);
}

}  // namespace
}  // namespace kavrin::installer
