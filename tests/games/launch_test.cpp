/*
 * Starts programs through launch_game and compares its answer, which is empty on success and an
 * error text otherwise. The main case launches a shell script that writes its folder, pid and open
 * descriptors into a file; the test polls for that file, parses it, then watches /proc until the
 * script is no longer a child of the test. The order matters, because the pid used in the last
 * part comes from the file.
 */
#include "games/launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

namespace kavrin::games {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

TEST(LaunchGame, PathsWithoutAParentFolderAreRefused) {
  for (const char* path : {"", "/", "///", "Game.exe", "C:\\", "C:\\Game.exe", "Some Game/"})
    EXPECT_EQ(launch_game(path), "Invalid path") << '"' << path << '"';
}

TEST(LaunchGame, AFailedStartAnswersTheSystemsText) {
  TempDir tmp;
  testkit::write_file(tmp / "Some Game" / "data.bin", "not a program");
  EXPECT_EQ(launch_game((tmp / "Some Game" / "missing").string()), "No such file or directory");
  EXPECT_EQ(launch_game((tmp / "Some Game" / "data.bin").string()), "Permission denied");
}

// The stat line reads "pid (name) state ppid ...", and the name may hold spaces or ")". Cutting at
// the last ")" turns "42 (a) b) S 7" into " S 7", so ppid is 7. The result is 0 when nothing could
// be parsed.
std::uint32_t parent_of(const std::string& pid) {
  auto stat = testkit::read_file(fs::path("/proc") / pid / "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  std::uint32_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The game runs in its own folder, gets none of our descriptors and is not left behind as
// our zombie.
TEST(LaunchGame, StartsInItsFolderWithNoInheritedDescriptors) {
  TempDir tmp;
  fs::path folder = tmp / "Some Game";
  fs::path out = tmp / "seen.txt";
  fs::path game = folder / "start game";
  // The script writes to ".part" and then renames it, so the poll for out cannot catch a
  // half-written file.
  testkit::write_file(game, "#!/bin/sh\n{ pwd -P; echo \"pid $$\"; ls -l /proc/self/fd/; } > '" +
                                out.string() + ".part'\nmv '" + out.string() + ".part' '" +
                                out.string() + "'\n");
  fs::permissions(game, fs::perms::owner_all);

  // Descriptors without close-on-exec, as a library might leave them.
  int marker = ::open((tmp / "leak-marker").c_str(), O_RDWR | O_CREAT, 0600);
  int pipe_fds[2];
  ASSERT_GE(marker, 0);
  ASSERT_EQ(::pipe(pipe_fds), 0);

  ASSERT_EQ(launch_game(game.string()), "");
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) ::usleep(10000);
  ::close(marker);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ASSERT_TRUE(fs::exists(out));

  std::istringstream seen(testkit::read_file(out));
  std::string line, pid;
  std::getline(seen, line);
  EXPECT_EQ(line, fs::canonical(folder).string());
  std::getline(seen, line);
  ASSERT_TRUE(line.starts_with("pid "));
  pid = line.substr(4);

  std::vector<int> fds;
  while (std::getline(seen, line)) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // In a line ending "64 12 -> /x" this finds the space before 12, so the text from there to the
    // arrow is the descriptor number.
    auto space = line.rfind(' ', arrow - 1);
    int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    std::string target = line.substr(arrow + 4);
    fds.push_back(fd);
    // Above 2 there is only the listing's own handle on its folder.
    if (fd > 2) {
      EXPECT_TRUE(target.starts_with("/proc/") && target.ends_with("/fd")) << line;
    }
  }
  EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + std::min<std::size_t>(3, fds.size())),
            (std::vector<int>{0, 1, 2}));

  // Once it has ended nothing of it stays as a child of ours.
  auto self = static_cast<std::uint32_t>(::getpid());
  bool ours = true;
  for (int i = 0; i < 1000 && ours; ++i) {
    // A zombie keeps its /proc entry and its parent, so this stays true until the process is
    // reaped or gets another parent.
    ours = fs::exists(fs::path("/proc") / pid) && parent_of(pid) == self;
    if (ours) ::usleep(10000);
  }
  EXPECT_FALSE(ours) << "the game stays a child (zombie) of the program";
}

}  // namespace
}  // namespace kavrin::games
