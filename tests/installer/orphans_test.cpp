// Clean-up between versions on a real folder: which orphans go, which originals come back,
// which lines say so, and what is never touched.
#include "installer/orphans.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_fixture.hpp"

namespace kavrin::installer::testing {
namespace {

using ::testing::ElementsAre;
using testkit::read_file;
using testkit::write_file;

// Fixture for the clean-up tests. The game folder is a subfolder of the temporary root, so a test
// can put files beside it and see whether they were touched. root_ has to stay declared before
// game_, which is built from it.
class OrphansTest : public ::testing::Test {
 protected:
  // Keeps the paths the clean-up reports as acted on in acted_, and returns just the "packer-log"
  // payloads in the order they were sent, so a test can check both.
  std::vector<std::string> run(const std::vector<InventoryFile>& inventory,
                               const Manifest* previous) {
    acted_ = collect_orphan_files(sink_, game_, inventory, previous);
    std::vector<std::string> out;
    for (const auto& p : sink_.payloads("packer-log")) out.push_back(p.get<std::string>());
    return out;
  }

  testkit::TempDir root_;
  fs::path game_ = root_ / "game";
  RecordingSink sink_;
  std::vector<std::string> acted_;
};

TEST_F(OrphansTest, NoPreviousManifestChangesNothing) {
  write_file(game_ / "a.txt", "oyunun");
  const auto before = snapshot(game_);
  // Without a manifest there is no list of what was installed, so even an empty inventory makes
  // nothing an orphan.
  EXPECT_THAT(run({}, nullptr), ElementsAre(kCleanStart, kCleanEnd));
  EXPECT_EQ(snapshot(game_), before);
}

TEST_F(OrphansTest, DeletesAndRestoresWhatTheNewVersionNoLongerShips) {
  write_file(game_ / "keep.txt", "oyunun");
  write_file(game_ / "Data/New.dat", "v1, v2 de taşıyor");
  write_file(game_ / "Eski/Alt/orphan.dat", "yalnız v1");
  // A name with no extension gets a double dot in its backup: level1 becomes level1..kavrin.bak,
  // while Text.TXT becomes Text.TXT.kavrin.bak.
  write_file(game_ / "Data/level1", "v1'in yazdığı");
  write_file(game_ / "Data/level1..kavrin.bak", "orijinal");
  write_file(game_ / "Data/no-backup.dat", "v1'in yazdığı");
  write_file(game_ / "Data/Text.TXT", "v1");
  write_file(game_ / "Data/Text.TXT.kavrin.bak", "orijinal metin");
  write_file(game_ / "Data/filtered.dat", "v1");
  Manifest previous;
  // gone.dat is listed but not on disk, so it must give neither a log line nor an entry in acted_.
  previous.added_files = {"Data/New.dat", "Eski/Alt/orphan.dat", "gone.dat", "Data/filtered.dat"};
  // The first entry is a marker for the packer's work and not a path; here it must produce no
  // line.
  previous.modified_files = {"__PACKER_MODIFIED__", "Data/level1", "Data/no-backup.dat",
                             "Data/Text.TXT"};
  // The new inventory lists some paths in another spelling; a listed file is kept whatever
  // this install's filters let through.
  const std::vector<InventoryFile> inventory = {{"data\\new.dat", "h", "AUDIO"},
                                                {"data/text.txt", "h", "TEXT"},
                                                {"Data/Filtered.dat", "h", "IMAGE"}};
  EXPECT_THAT(run(inventory, &previous),
              ElementsAre(kCleanStart, " 🗑️ Siliniyor (Eklenti): Eski/Alt/orphan.dat",
                          " ♻️ Orijinale Döndürülüyor: Data/level1", kCleanEnd));
  // Eski and Eski/Alt vanish with their last file, and level1's backup is used up by the restore.
  // Text.TXT is still shipped, so it keeps both its mod content and its backup.
  EXPECT_EQ(snapshot(game_),
            (std::map<std::string, std::string>{{"keep.txt", "oyunun"},
                                                {"Data", "<folder>"},
                                                {"Data/New.dat", "v1, v2 de taşıyor"},
                                                {"Data/level1", "orijinal"},
                                                {"Data/no-backup.dat", "v1'in yazdığı"},
                                                {"Data/Text.TXT", "v1"},
                                                {"Data/Text.TXT.kavrin.bak", "orijinal metin"},
                                                {"Data/filtered.dat", "v1"}}));
  EXPECT_THAT(acted_, ElementsAre("Eski/Alt/orphan.dat", "Data/level1"));
}

TEST_F(OrphansTest, EntriesOutsideTheGameFolderAreSkipped) {
  write_file(root_ / "outside.dll", "dokunma");
  write_file(root_ / "target.dll", "dokunma");
  write_file(root_ / "target.dll.kavrin.bak", "yedek");
  // The files above go beside the game folder, so nothing has created it yet.
  fs::create_directories(game_);
  Manifest previous;
  previous.added_files = {"../outside.dll", (root_ / "outside.dll").string(), "C:\\x.dll"};
  // The second path starts inside the game folder but ends one level above it. The target has a
  // backup beside it, so following either entry would change its content.
  previous.modified_files = {"../target.dll", "a/../../target.dll"};
  // The snapshot covers the root and not just the game folder, since the damage looked for here
  // would be outside.
  const auto before = snapshot(root_.path());
  EXPECT_THAT(run({}, &previous), ElementsAre(kCleanStart, kCleanEnd));
  EXPECT_EQ(snapshot(root_.path()), before);
}

}  // namespace
}  // namespace kavrin::installer::testing
