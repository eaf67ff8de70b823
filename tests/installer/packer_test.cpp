// The packer runner with real child programs: engine detection, the packer's lines as it prints
// them, a packer that fails or cannot start, and a Windows packer started through Wine.
#include "installer/packer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/app.hpp"
#include "install_fixture.hpp"

namespace kavrin::installer::testing {
namespace {

using ::testing::ElementsAre;
using testkit::write_file;

// Replaces the file and gives its owner all rights; without the execute bit the script could not
// be started as a program.
void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// Turns every event, whatever its name, into one text line in the order received. Comparing the
// whole list therefore also catches extra, missing or reordered events.
std::vector<std::string> lines_of(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) out.push_back(event_line(e.name, e.payload));
  return out;
}

TEST(GameEngine, DetectionTable) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    GameEngine engine;
  };
  // A data.win entry of either type means GameMaker and wins over a Unity folder. Unity needs a
  // real folder whose name ends in exactly "_Data": a plain file, "_data" in lower case or a
  // symbolic link does not count.
  const Case cases[] = {
      {"empty", [](const fs::path&) {}, GameEngine::Unknown},
      {"data.win", [](const fs::path& g) { write_file(g / "data.win", ""); },
       GameEngine::GameMaker},
      {"data.win as a folder", [](const fs::path& g) { fs::create_directories(g / "data.win"); },
       GameEngine::GameMaker},
      {"both",
       [](const fs::path& g) {
         write_file(g / "data.win", "");
         fs::create_directories(g / "Game_Data");
       },
       GameEngine::GameMaker},
      {"_Data folder", [](const fs::path& g) { fs::create_directories(g / "_Data"); },
       GameEngine::Unity},
      {"Game_Data file", [](const fs::path& g) { write_file(g / "Game_Data", ""); },
       GameEngine::Unknown},
      {"Game_data folder", [](const fs::path& g) { fs::create_directories(g / "Game_data"); },
       GameEngine::Unknown},
      {"link to a folder",
       [](const fs::path& g) {
         fs::create_directories(g / "real");
         // The real folder's name lacks the suffix, so only the link could match.
         fs::create_directory_symlink(g / "real", g / "Link_Data");
       },
       GameEngine::Unknown},
  };
  for (const auto& c : cases) {
    // Each case gets a new folder, so what one case creates cannot decide the next.
    testkit::TempDir dir;
    c.make(dir.path());
    EXPECT_EQ(detect_game_engine(dir.path()), c.engine) << c.label;
  }
  // A folder that cannot be listed gives Unknown and not an error.
  EXPECT_EQ(detect_game_engine("/nonexistent/kavrin/game"), GameEngine::Unknown);
}

TEST(PackerRunner, LinesAsThePackerPrintsThem) {
  testkit::TempDir dir;
  struct Case {
    const char* label;
    std::string script;
    std::vector<std::string> lines;
  };
  // The closing "finished 0" does not carry the exit status: a script that exits with 3 ends the
  // same way. A line with the byte \377 disappears without leaving an empty line, while a truly
  // empty line is kept. The last case shows that quotes, blanks, "$x" and ";" reach the packer
  // literally as a single argument, so no shell reads the path.
  const Case cases[] = {
      {"CR LF and a last line without LF",
       "printf 'a\\r\\nb'\n",
       {"[PACKER] a", "[PACKER] b", "finished 0"}},
      {"empty line",
       "printf 'x\\n\\ny\\n'\n",
       {"[PACKER] x", "[PACKER] ", "[PACKER] y", "finished 0"}},
      {"invalid UTF-8 dropped whole",
       "printf 'ok\\n\\377bad\\nçok iyi\\n'\n",
       {"[PACKER] ok", "[PACKER] çok iyi", "finished 0"}},
      {"exit status 3", "echo bitti; exit 3\n", {"[PACKER] bitti", "finished 0"}},
      {"standard error is not a line",
       "echo hata >&2; echo tamam\n",
       {"[PACKER] tamam", "finished 0"}},
      {"one argument, as given",
       "printf '%s|%s\\n' \"$#\" \"$1\"\n",
       {"[PACKER] 1|/oyun yolu/\"tırnak\" $x;rm/Game.exe", "finished 0"}},
  };
  for (const auto& c : cases) {
    write_script(dir / "packer", c.script);
    RecordingSink sink;
    // The sink is read right after this call, so all lines and the finishing event must have been
    // delivered by the time it returns.
    run_packer_process(sink, dir / "packer", "/oyun yolu/\"tırnak\" $x;rm/Game.exe");
    EXPECT_EQ(lines_of(sink), c.lines) << c.label;
  }
  // A long line is read whole.
  write_script(dir / "packer", "head -c 20000 /dev/zero | tr '\\0' 'k'; echo\n");
  RecordingSink sink;
  run_packer_process(sink, dir / "packer", "x");
  auto lines = lines_of(sink);
  // Two events mean that the 20000 characters came as one line, followed by the finishing event,
  // and were not split at a buffer boundary.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[PACKER] " + std::string(20000, 'k'));
}

TEST(PackerRunner, ThePackerInheritsNoDescriptorOfOurs) {
  testkit::TempDir dir;
  // A descriptor left open without close-on-exec must not reach the packer either.
  int canary = ::open((dir / "canary").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(canary, 0);
  // The script prints the target of each descriptor open in its own shell, one per line.
  write_script(dir / "packer", "for f in /proc/$$/fd/*; do readlink \"$f\"; done\n");
  RecordingSink sink;
  // The canary has to stay open during this call, or its absence from the list would prove
  // nothing.
  run_packer_process(sink, dir / "packer", "x");
  ::close(canary);
  auto lines = lines_of(sink);
  // Three standard descriptors and the finishing event make four lines.
  ASSERT_GE(lines.size(), 4u);  // standard input, output and error at least
  // Descriptor 0 sorts first, so this is standard input, which must be the null device and not the
  // parent's own input.
  EXPECT_EQ(lines[0], "[PACKER] /dev/null");
  EXPECT_EQ(lines.back(), "finished 0");
  for (const auto& l : lines) {
    EXPECT_THAT(l, ::testing::Not(::testing::HasSubstr("canary")));
    // Linux shows a socket descriptor as a link reading "socket:[number]", so this would reveal
    // one passed on by the parent.
    EXPECT_THAT(l, ::testing::Not(::testing::HasSubstr("socket:")));
  }
}

TEST(PackerRunner, APackerThatCannotStartEndsSilently) {
  testkit::TempDir dir;
  write_file(dir / "not-executable", "#!/bin/sh\necho x\n");
  // One path does not exist and the other lacks the execute bit.
  for (const fs::path& p : {dir / "missing", dir / "not-executable"}) {
    RecordingSink sink;
    run_packer_process(sink, p, "x");
    // Not even the finishing event is sent, so a listener gets no sign that the run is over.
    EXPECT_TRUE(sink.events().empty()) << p;
  }
}

TEST(PackerRunner, WindowsPackerRunsThroughWine) {
  testkit::TempDir dir;
  write_file(dir / "Kavrin Packer.exe", "MZ\x90");
  // A stand-in for Wine that says what it was asked to run.
  write_script(dir / "bin/wine", "printf 'wine:%s:%s:%s\\n' \"$#\" \"$1\" \"$2\"\n");
  // PATH belongs to the whole process, so it is copied here and put back before the checks. The
  // copy is needed because setenv may invalidate the pointer from getenv.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  RecordingSink sink;
  run_packer_process(sink, dir / "Kavrin Packer.exe", "/g/Game.exe");
  RecordingSink without;
  ::setenv("PATH", (dir / "none").c_str(), 1);
  // Uses the inner function because it returns the reason as a status, which run_packer_process
  // does not hand back here.
  Status st = run_packer_lines(without, dir / "Kavrin Packer.exe", "/g/Game.exe");
  ::setenv("PATH", saved.c_str(), 1);
  // Wine gets two arguments, the packer's own path and then the game's, each kept whole despite
  // the blank in the packer's name.
  EXPECT_THAT(lines_of(sink), ElementsAre(fmt::format("[PACKER] wine:2:{}:/g/Game.exe",
                                                      (dir / "Kavrin Packer.exe").string()),
                                          "finished 0"));
  EXPECT_EQ(st, "Wine bulunamadı; Windows programı bu sistemde çalıştırılamıyor");
  EXPECT_TRUE(without.events().empty());
}

// Fixture for the whole command, from engine detection to the streamed output. sink_ is declared
// before app_ because app_ is built from it, and so it is also destroyed later.
class RunPackerCommand : public ::testing::Test {
 protected:
  // Polls every 10 ms for up to 1000 rounds, about ten seconds. On a timeout it returns what has
  // arrived, so the caller's comparison shows which lines are missing.
  std::vector<std::string> wait_lines(std::size_t at_least) {
    for (int i = 0; i < 1000 && sink_.events().size() < at_least; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines_of(sink_);
  }
  testkit::TempDir game_;
  RecordingSink sink_;
  HeadlessApp app_{sink_, {"kavrin"}};
};

TEST_F(RunPackerCommand, PicksThePackerByEngineAndStreamsIt) {
  app_.resource_dir_ = fs::path(KAVRIN_BINARY_DIR) / "resources";
  const fs::path exe = game_ / "Game.exe";
  write_file(exe, "oyun");
  fs::create_directories(game_ / "Game_Data");
  // The empty status only says that the run was accepted; the packer's lines may arrive later,
  // hence the wait below.
  ASSERT_EQ(run_packer(app_, exe.string()), "");
  std::vector<std::string> want = {
      "[SİSTEM] Unity motoru algılandı, Kavrin Packer kullanılıyor..."};
  // The packer must be handed the same executable path that the command was given.
  for (auto& l : standin_lines("Kavrin Packer.exe", exe)) want.push_back(l);
  want.push_back("finished 0");
  EXPECT_EQ(wait_lines(want.size()), want);
}

TEST_F(RunPackerCommand, DetectionLinesAndRejection) {
  testkit::TempDir empty_resources;
  app_.resource_dir_ = empty_resources.path();
  struct Case {
    std::function<void()> make;
    const char* line;
  };
  // The cases build on each other in one game folder: empty, then with Game_Data, then with
  // data.win added. The last one gives GameMaker though the Unity folder is still there, so the
  // order of the rows matters.
  const Case cases[] = {
      {[] {}, "[SİSTEM] Özel bir motor yapısı algılanamadı, varsayılan Packer deneniyor..."},
      {[&] { fs::create_directories(game_ / "Game_Data"); },
       "[SİSTEM] Unity motoru algılandı, Kavrin Packer kullanılıyor..."},
      {[&] { write_file(game_ / "data.win", ""); },
       "[SİSTEM] GameMaker motoru algılandı, GameMakerKavrin kullanılıyor..."},
  };
  // The sink is not cleared between cases, so the expected lines pile up too.
  std::vector<std::string> want;
  for (const auto& c : cases) {
    c.make();
    ASSERT_EQ(run_packer(app_, (game_ / "Game.exe").string()), "");
    want.push_back(c.line);  // and nothing more: no packer in the resource folder
  }
  // Absence cannot be waited for, so this gives an unexpected late line time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(lines_of(sink_), want);
  // None of these paths has a parent folder to search. They are refused before any detection line
  // is sent, as the unchanged list below confirms.
  for (const char* path : {"", "/", "C:\\"})
    EXPECT_EQ(run_packer(app_, path), "Oyun dizini bulunamadı");
  EXPECT_EQ(lines_of(sink_), want);
}

}  // namespace
}  // namespace kavrin::installer::testing
