/*
 * Runs save, remove and get on game_paths.json in temporary folders and compares both the answers
 * and the exact bytes left on disk. A table drives the plain cases: AnswersAndFile prepares the
 * folder and file, passes the steps in order to run, then checks the store, the damaged copy and
 * leftovers. The steps share nothing but the files, so a later step sees what an earlier one
 * wrote. Separate tests cover an empty folder path, replacement of the file as a whole and a store
 * that cannot be read.
 */
#include "games/path_store.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

namespace kavrin::games {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// The system's text for a missing folder.
#ifdef _WIN32
constexpr const char* kNoSuchFolder = "Path not found.";
#else
constexpr const char* kNoSuchFolder = "No such file or directory";
#endif

enum class Op { Save, Remove, Get };

// One call and the exact text that run must give for it. A saved path is expected in quotes, so an
// empty path (two quotes) differs from a missing one (null).
struct Step {
  Op op;
  std::string slug;
  std::string path;    // Save only
  std::string answer;  // "null", a JSON string, or "error: <message>"
};

struct Case {
  const char* name;
  bool folder;                      // the data folder exists beforehand
  std::optional<std::string> file;  // game_paths.json beforehand
  std::vector<Step> steps;
  std::optional<std::string> after;                   // game_paths.json afterwards; nullopt: absent
  std::optional<std::string> corrupt = std::nullopt;  // the damaged copy afterwards
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string run(const fs::path& dir, const Step& s) {
  auto error = [](const std::string& e) { return "error: " + e; };
  switch (s.op) {
    case Op::Save: {
      auto err = save_game_path(dir, s.slug, s.path);
      return err.empty() ? "null" : error(err);
    }
    case Op::Remove: {
      auto err = remove_game_path(dir, s.slug);
      return err.empty() ? "null" : error(err);
    }
    case Op::Get: {
      auto r = get_saved_game_path(dir, s.slug);
      if (!r) return error(r.error());
      // The path is quoted as it stands, without JSON escapes: an answer has single backslashes
      // where the file text doubles them.
      return *r ? "\"" + **r + "\"" : "null";
    }
  }
  return {};
}

// In the row with "b": 5, Get answers null even for the valid "a", Save then writes a file with
// just "c", and the old bytes must be in the damaged copy. Rows without a corrupt value require
// that no such copy exists, which includes the row with the empty file.
const std::vector<Case> kCases = {
    {"fresh read answers null and creates nothing",
     false,
     std::nullopt,
     {{Op::Get, "hades", "", "null"}},
     std::nullopt},
    {"first save creates the folder and one member",
     false,
     std::nullopt,
     {{Op::Save, "hades", "C:\\Games\\Hades\\Hades.exe", "null"},
      {Op::Get, "hades", "", "\"C:\\Games\\Hades\\Hades.exe\""}},
     "{\n  \"hades\": \"C:\\\\Games\\\\Hades\\\\Hades.exe\"\n}"},
    {"save replaces the earlier path of a key",
     true,
     "{\n  \"a\": \"/old\",\n  \"b\": \"/b\"\n}",
     {{Op::Save, "a", "/new", "null"}},
     "{\n  \"a\": \"/new\",\n  \"b\": \"/b\"\n}"},
    {"an empty path is kept and answered as an empty string",
     true,
     std::nullopt,
     {{Op::Save, "project-12", "", "null"}, {Op::Get, "project-12", "", "\"\""}},
     "{\n  \"project-12\": \"\"\n}"},
    {"keys are case-sensitive",
     true,
     std::nullopt,
     {{Op::Save, "Hades", "/g", "null"},
      {Op::Get, "hades", "", "null"},
      {Op::Get, "HADES", "", "null"},
      {Op::Get, "Hades", "", "\"/g\""}},
     "{\n  \"Hades\": \"/g\"\n}"},
    {"quotes and control characters are escaped, other text stays UTF-8",
     true,
     std::nullopt,
     {{Op::Save, "a\"b", "/Oyunlar/Şahin\n\\x", "null"}},
     "{\n  \"a\\\"b\": \"/Oyunlar/Şahin\\n\\\\x\"\n}"},
    {"a member that is not a string makes the file read as empty and is kept aside",
     true,
     "{\"a\": \"/a\", \"b\": 5}",
     {{Op::Get, "a", "", "null"}, {Op::Save, "c", "/c", "null"}},
     "{\n  \"c\": \"/c\"\n}",
     "{\"a\": \"/a\", \"b\": 5}"},
    {"text that does not parse is kept aside before the save replaces it",
     true,
     "{\"a\": \"/a\"",
     {{Op::Get, "a", "", "null"}, {Op::Save, "b", "/b", "null"}},
     "{\n  \"b\": \"/b\"\n}",
     "{\"a\": \"/a\""},
    {"a repeated key counts as damaged",
     true,
     "{\"a\": \"/1\", \"a\": \"/2\"}",
     {{Op::Remove, "x", "", "null"}},
     "{}",
     "{\"a\": \"/1\", \"a\": \"/2\"}"},
    {"an empty file reads as an empty map and is not kept aside",
     true,
     "",
     {{Op::Get, "a", "", "null"}, {Op::Save, "a", "/a", "null"}},
     "{\n  \"a\": \"/a\"\n}"},
    {"remove drops the key and keeps the others",
     true,
     "{\n  \"a\": \"/a\",\n  \"b\": \"/b\"\n}",
     {{Op::Remove, "a", "", "null"}, {Op::Get, "a", "", "null"}},
     "{\n  \"b\": \"/b\"\n}"},
    {"remove of an absent key rewrites the same content",
     true,
     "{\"a\":\"/a\"}",
     {{Op::Remove, "zz", "", "null"}},
     "{\n  \"a\": \"/a\"\n}"},
    {"remove without the folder fails with the system's text and creates nothing",
     false,
     std::nullopt,
     {{Op::Remove, "a", "", std::string("error: ") + kNoSuchFolder}},
     std::nullopt},
    {"remove without the file writes an empty map",
     true,
     std::nullopt,
     {{Op::Remove, "a", "", "null"}},
     "{}"},
};

class PathStoreTable : public ::testing::TestWithParam<Case> {};

TEST_P(PathStoreTable, AnswersAndFile) {
  const Case& c = GetParam();
  TempDir tmp;
  // Two levels that do not exist yet, like the real per-user folder joined with the id.
  fs::path dir = tmp / "share" / "app.kavrin.hub";
  if (c.folder) fs::create_directories(dir);
  if (c.file) testkit::write_file(dir / kGamePathsFile, *c.file);

  for (const auto& step : c.steps) EXPECT_EQ(run(dir, step), step.answer) << step.slug;

  if (c.after) {
    EXPECT_EQ(testkit::read_file(dir / kGamePathsFile), *c.after);
  } else {
    // With no folder beforehand the check is on "share", so a failed or read-only step may not
    // have made even the upper level.
    EXPECT_FALSE(fs::exists(c.folder ? dir / kGamePathsFile : tmp / "share"));
  }
  if (c.corrupt)
    EXPECT_EQ(testkit::read_file(dir / kCorruptGamePathsFile), *c.corrupt);
  else
    EXPECT_FALSE(fs::exists(dir / kCorruptGamePathsFile));
  // Nothing but the store (and its damaged copy) is left behind: no temporary siblings.
  if (fs::exists(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      auto name = e.path().filename().string();
      EXPECT_TRUE(name == kGamePathsFile || name == kCorruptGamePathsFile) << name;
    }
  }
}

// Names come from the index, because GoogleTest names may not contain the spaces that the case
// names have.
INSTANTIATE_TEST_SUITE_P(Cases, PathStoreTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// An empty folder path means the data folder is unknown. Joined with the file name it would give a
// relative path in the working directory, so all three calls must answer with an error instead.
TEST(PathStore, UnknownFolderFailsEveryCommand) {
  EXPECT_EQ(save_game_path({}, "a", "/a"), "unknown path");
  EXPECT_EQ(remove_game_path({}, "a"), "unknown path");
  auto r = get_saved_game_path({}, "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown path");
}

TEST(PathStore, ReplacesTheFileInsteadOfWritingIntoIt) {
  TempDir tmp;
  ASSERT_EQ(save_game_path(tmp.path(), "a", "/a"), "");
  auto file = tmp / kGamePathsFile;
  // A hard link still names the old inode after an atomic replacement.
  fs::create_hard_link(file, tmp / "old");
  ASSERT_EQ(save_game_path(tmp.path(), "b", "/b"), "");
  EXPECT_EQ(testkit::read_file(tmp / "old"), "{\n  \"a\": \"/a\"\n}");
  EXPECT_EQ(testkit::read_file(file), "{\n  \"a\": \"/a\",\n  \"b\": \"/b\"\n}");
}

#ifndef _WIN32  // POSIX modes and a privilege-dropped child
// A store the user cannot read is not replaced (that would drop every saved game). Runs in
// a child without privileges, since root reads anything.
TEST(PathStore, UnreadableFileIsNotReplaced) {
  TempDir tmp;
  auto dir = tmp / "data";
  fs::create_directories(dir);
  const std::string original = "{\"a\": \"/a\"}";
  testkit::write_file(dir / kGamePathsFile, original);
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    // The child ends up owning the folder, and a rename needs write access to the folder, not to
    // the file. Replacing the store would therefore be possible, so the refusal has to come from
    // the failed read.
    ASSERT_EQ(::chown(tmp.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((dir / kGamePathsFile).c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod((dir / kGamePathsFile).c_str(), 0), 0);

  // A GoogleTest failure recorded in a forked child would not reach the parent, so the child sends
  // its answers as text through this pipe and the parent compares them.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so no destructor of this scope, TempDir's included, runs a
  // second time in it.
  if (child == 0) {
    ::close(pipefd[0]);
    // The group goes first: after setuid the process lacks the right to change it.
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    std::string answer = save_game_path(dir, "b", "/b") + "|" + remove_game_path(dir, "a");
    auto got = get_saved_game_path(dir, "a");
    // A failed read makes Get answer that nothing is saved rather than give an error, unlike Save
    // and Remove.
    answer += got && !*got ? "|null" : "|?";
    (void)!::write(pipefd[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string answer;
  char buf[256];
  // Ends when read returns 0, which needs the parent's own write end closed first. Reading before
  // waitpid also keeps a child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) answer.append(buf, n);
  ::close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not drop privileges";
  EXPECT_EQ(answer, "Permission denied|Permission denied|null");
  ::chmod((dir / kGamePathsFile).c_str(), 0644);
  EXPECT_EQ(testkit::read_file(dir / kGamePathsFile), original);
}
#endif

}  // namespace
}  // namespace kavrin::games
