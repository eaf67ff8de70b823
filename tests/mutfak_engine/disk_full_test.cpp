// A work folder whose disk fills while the package is assembled: the copy and the text write
// that fail are error lines naming their file, and the count before sealing names them again.
// The output folder is a small tmpfs of its own (the tests run as root; elsewhere they skip).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "kitchen_events.hpp"
#include "mutfak_engine/art.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/stages.hpp"
#include "step_run.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

// A tmpfs of `kib` KiB at `dir` for the test's lifetime.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, int kib) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = fmt::format("size={}k,mode=0700", kib);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

TEST(DiskFull, FailedCopiesAndTextWritesAreNamedAndCounted) {
  testkit::TempDir tmp;
  SmallDisk disk(tmp / "output", 64);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";

  const std::string big(256 * 1024, 'x');  // four times the disk
  testkit::write_file(tmp / "input" / "Data/dialogue.txt", big);
  testkit::write_file(tmp / "input" / "UI/logo.png", big);
  testkit::write_file(tmp / "input" / "UI/small.png", "png");

  StepRun step(
      {{"authConfig", sorted_json::object()},
       {"databaseDump",
        {{"assets",
          {{{"id", 1}, {"type", "TEXT"}, {"metadata", {{"relativePath", "Data/dialogue.txt"}}}}}},
         {"localizedArtAssets",
          {{{"id", 2}, {"metadata", {{"relativePath", "UI/logo.png"}}}},
           {{"id", 3}, {"metadata", {{"relativePath", "UI/small.png"}}}}}}}}},
      tmp.path());
  PackerRun& run = step.run;

  EXPECT_EQ(process_texts(run), "");
  EXPECT_EQ(process_art(run), "");
  announce_failed_files(run);

  const fs::path text_target = run.output_folder / "Data/dialogue.txt";
  const fs::path art_target = run.output_folder / "UI/logo.png";
  const std::string text_line = fmt::format(
      "  ❌ Metin dosyası pakete yazılamadı (Data/dialogue.txt): Diskte yer kalmadı: {} (No space "
      "left on device)",
      text_target.string());
  const std::string art_line = fmt::format(
      "  ❌ Dosya pakete yazılamadı (UI/logo.png): Diskte yer kalmadı: {} (No space left on "
      "device)",
      art_target.string());
  EXPECT_EQ(kitchen_events(step.sink),
            (std::vector<std::string>{
                "log: 📝 Metinler işleniyor (Mod: MIRROR)...",
                "log: ❌ " + text_line,
                "error: " + text_line,
                "log: 🎨 Görseller işleniyor...",
                "log: ❌ " + art_line,
                "error: " + art_line,
                "log: ⚠️ 2 dosya pakete eklenemedi: Data/dialogue.txt, "
                "UI/logo.png",
            }));
  // What fitted is placed; what failed left nothing behind, partial names included.
  EXPECT_EQ(testkit::snapshot(run.output_folder),
            (std::map<std::string, std::string>{
                {"Data", "<folder>"}, {"UI", "<folder>"}, {"UI/small.png", "png"}}));
}

TEST(DiskFull, TheCountLineShortensALongList) {
  RecordingSink sink;
  HeadlessApp app(sink, {});
  PackerJob job;
  PackerRun run(app, job);
  announce_failed_files(run);
  EXPECT_TRUE(sink.events().empty());  // nothing failed: no line
  for (int i = 1; i <= 12; ++i) note_failed_file(run, fmt::format("f{}.ogg", i));
  announce_failed_files(run);
  EXPECT_EQ(
      kitchen_events(sink),
      (std::vector<std::string>{"log: ⚠️ 12 dosya pakete eklenemedi: f1.ogg, f2.ogg, f3.ogg, "
                                "f4.ogg, f5.ogg, f6.ogg, f7.ogg, f8.ogg, f9.ogg, f10.ogg "
                                "ve 2 dosya daha"}));
}

}  // namespace
}  // namespace kavrin::mutfak
