#include "core/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

ProcessSpec shell(std::string script, std::vector<std::string> extra = {}) {
  ProcessSpec spec{"/bin/sh", {"-c", std::move(script), "sh"}, {}, {}};
  for (auto& e : extra) spec.args.push_back(std::move(e));
  return spec;
}

struct Lines {
  std::vector<std::string> out, err;
};

Lines lines_of(const ProcessSpec& spec, ProcessExit* exit = nullptr) {
  Lines lines;
  auto r = run_process(spec, [&](Stream s, std::string_view line) {
    (s == Stream::Out ? lines.out : lines.err).emplace_back(line);
  });
  EXPECT_TRUE(r) << r.error();
  if (r && exit) *exit = *r;
  return lines;
}

using testkit::ScopedEnv;

// Waits for something the child does on its own; the bound only ends a failing test.
template <class F>
bool eventually(F&& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

using V = std::vector<std::string>;

TEST(Process, LinesOfBothStreams) {
  ProcessExit exit;
  auto lines = lines_of(shell("printf 'o1\\n'; printf 'e1\\n' >&2; printf 'o2\\r\\n\\n';"
                              "printf 'e2' >&2; printf 'a\\rb\\n'; printf 'o3'"),
                        &exit);
  EXPECT_TRUE(exit.ok());
  EXPECT_EQ(lines.out, (V{"o1", "o2", "", "a\rb", "o3"}));
  EXPECT_EQ(lines.err, (V{"e1", "e2"}));
}

TEST(Process, LinesArriveWhileTheProgramRuns) {
  testkit::TempDir dir;
  auto spec = shell(
      "echo first; i=0; while [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done;"
      "if [ -e go ]; then echo second; else echo 'no answer'; fi");
  spec.cwd = dir.path();
  V seen;
  auto r = run_process(spec, [&](Stream, std::string_view line) {
    seen.emplace_back(line);
    if (line == "first") testkit::write_file(dir / "go", "");
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(seen, (V{"first", "second"}));
}

// More than a pipe buffer on each stream, each order: a runner that reads one stream to its
// end before the other leaves the child blocked on a full pipe and never returns.
TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
  auto captured =
      run_capture(shell("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; "
                        "head -c 1048576 /dev/zero >&2"));
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_TRUE(captured->exit.ok());
  EXPECT_EQ(captured->out.size(), 1048576u);
  EXPECT_EQ(captured->err.size(), 2u * 1048576u);
  EXPECT_EQ(captured->out.find_first_not_of('\0'), std::string::npos);

  for (const char* script : {"yes out | head -n 100000; yes err | head -n 100000 >&2",
                             "yes err | head -n 100000 >&2; yes out | head -n 100000"}) {
    SCOPED_TRACE(script);
    std::size_t out = 0, err = 0, wrong = 0;
    auto r = run_process(shell(script), [&](Stream s, std::string_view line) {
      ++(s == Stream::Out ? out : err);
      if (line != (s == Stream::Out ? "out" : "err")) ++wrong;
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(out, 100000u);
    EXPECT_EQ(err, 100000u);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Process, ArgumentsReachTheProgramUntouched) {
  const V args = {"a b", "$HOME", "x;y && z", "", "*", "'q'", "\"", "Türkçe"};
  auto lines = lines_of(shell("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", args));
  V expected;
  for (const auto& a : args) expected.push_back("[" + a + "]");
  EXPECT_EQ(lines.out, expected);
}

TEST(Process, WorkingFolderAndEnvironment) {
  testkit::TempDir dir;
  ScopedEnv inherited("KAVRIN_INHERITED", "from parent");
  ScopedEnv replaced("KAVRIN_REPLACED", "old");
  auto spec = shell(
      "pwd -P; echo \"$KAVRIN_INHERITED|$KAVRIN_REPLACED|$KAVRIN_ADDED\";"
      "env | grep -c '^KAVRIN_REPLACED='");
  spec.cwd = dir.path();
  spec.env = {{"KAVRIN_REPLACED", "new"}, {"KAVRIN_ADDED", "a=b"}};
  auto lines = lines_of(spec);
  EXPECT_EQ(lines.out, (V{fs::canonical(dir.path()).string(), "from parent|new|a=b", "1"}));
}

TEST(Process, BareNameIsFoundThroughTheGivenPath) {
  testkit::TempDir dir;
  testkit::write_file(dir / "bin" / "kavrin-tool", "#!/bin/sh\necho tool \"$1\"\n");
  fs::permissions(dir / "bin" / "kavrin-tool", fs::perms::owner_all);
  ProcessSpec spec{"kavrin-tool", {"ran"}, {}, {{"PATH", (dir / "bin").string()}}};
  EXPECT_EQ(lines_of(spec).out, V{"tool ran"});
  // Without that PATH the name is unknown.
  spec.env.clear();
  auto r = run_process(spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), os_message(ENOENT));
}

TEST(Process, StartFailuresCarryTheOsMessage) {
  testkit::TempDir dir;
  testkit::write_file(dir / "plain.txt", "echo hi\n");
  fs::permissions(dir / "plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  testkit::write_file(dir / "noshebang", "echo hi\n");  // would run if a shell stepped in
  fs::permissions(dir / "noshebang", fs::perms::owner_all);

  struct Case {
    ProcessSpec spec;
    int err;
  };
  Case cases[] = {
      {{"/nonexistent/kavrin-prog", {}, {}, {}}, ENOENT},
      {{"kavrin-no-such-program", {}, {}, {}}, ENOENT},
      {{"", {}, {}, {}}, ENOENT},
      {{"/bin/sh", {"-c", "true"}, "/nonexistent-folder", {}}, ENOENT},
      {{dir / "plain.txt", {}, {}, {}}, EACCES},
      {{dir.path(), {}, {}, {}}, EACCES},
      {{dir / "noshebang", {}, {}, {}}, ENOEXEC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.program.string() + " in " + c.spec.cwd.string());
    auto r = run_process(c.spec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_message(c.err));
    auto captured = run_capture(c.spec);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), os_message(c.err));
    EXPECT_EQ(spawn_detached(c.spec), os_message(c.err));
  }
}

TEST(Process, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
    int signal;
  };
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
      // Ignored here, default again in the child.
      {"kill -PIPE $$; exit 7", -1, SIGPIPE},
  };
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = run_capture(shell(c.script));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit.code, c.code);
    EXPECT_EQ(r->exit.signal, c.signal);
    EXPECT_EQ(r->exit.ok(), c.code == 0 && c.signal == 0);
  }
  ::signal(SIGPIPE, old_pipe);
}

// The child sees /dev/null as stdin and nothing but its three standard streams: not our
// pipe ends, not a descriptor this process opened without close-on-exec.
TEST(Process, ChildInheritsOnlyItsStandardStreams) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  auto lines = lines_of(shell("readlink /proc/$$/fd/0; ls /proc/$$/fd"));
  ::close(leaked);
  EXPECT_EQ(lines.out, (V{"/dev/null", "0", "1", "2"}));
}

// What `pid` is now: gone (or only a zombie left for init to collect) is ended.
bool has_ended(pid_t pid) {
  std::string stat;
  try {
    stat = testkit::read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  } catch (...) {
    return true;
  }
  if (stat.empty()) return true;
  auto paren = stat.rfind(')');
  return paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
}

pid_t read_pid(const fs::path& file) {
  std::string text;
  if (!eventually([&] {
        std::error_code ec;
        if (fs::file_size(file, ec) == 0 || ec) return false;
        text = testkit::read_file(file);
        return text.ends_with("\n");
      }))
    return -1;
  return static_cast<pid_t>(std::stol(text));
}

// A program we wait for runs in a process group of its own, so ending the group ends what it
// started too.
TEST(Process, WaitedProgramsLeadTheirOwnGroup) {
  auto lines = lines_of(shell("echo $$; cut -d' ' -f5 /proc/$$/stat"));
  ASSERT_EQ(lines.out.size(), 2u);
  EXPECT_EQ(lines.out[0], lines.out[1]);
  EXPECT_NE(lines.out[1], std::to_string(::getpgrp()));
}

// The children of a program that is killed end with it (the parent-death signal), and the
// whole group of a child still running ends when the program exits.
TEST(Process, ChildrenEndWithTheProgram) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    std::string script;  // writes the pid to watch into "pid"
    bool killed;         // the program is killed, else it exits
  } cases[] = {
      {"killed", "echo $$ > pid.tmp && mv pid.tmp pid; exec sleep 30", true},
      {"exits", "sleep 30 & echo $! > pid.tmp && mv pid.tmp pid; wait", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "pid");
    fs::remove(dir / "go");
    ProcessSpec spec = shell(c.script);
    spec.cwd = dir.path();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      std::thread([spec] { (void)run_capture(spec); }).detach();
      if (!c.killed) {
        // Exits only when told, so the watched child is seen running first.
        while (!fs::exists(dir / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
      }
      for (;;) ::pause();
    }
    const pid_t watched = read_pid(dir / "pid");
    ASSERT_GT(watched, 0);
    EXPECT_FALSE(has_ended(watched));
    if (c.killed)
      ::kill(program, SIGKILL);
    else
      testkit::write_file(dir / "go", "");
    int status = 0;
    ::waitpid(program, &status, 0);
    EXPECT_TRUE(eventually([&] { return has_ended(watched); }));
    ::kill(watched, SIGKILL);  // whatever the outcome, nothing is left running
  }
}

TEST(Process, DetachedProgramRunsOnAndLeavesNoZombie) {
  testkit::TempDir dir;
  auto spec = shell(
      "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0) "
      "$(readlink /proc/$$/fd/1)\" > info.tmp && mv info.tmp info");
  spec.cwd = dir.path();
  ASSERT_EQ(spawn_detached(spec), "");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "info"); }));
  auto info = testkit::read_file(dir / "info");
  pid_t pid = 0, session = 0;
  char in[64] = {}, out[64] = {};
  ASSERT_EQ(std::sscanf(info.c_str(), "%d %d %63s %63s", &pid, &session, in, out), 4) << info;
  EXPECT_EQ(session, pid);  // a session of its own
  EXPECT_STREQ(in, "/dev/null");
  EXPECT_STREQ(out, "/dev/null");
  // Once it has ended it is reaped: a zombie would keep its /proc entry.
  auto proc = fs::path("/proc") / std::to_string(pid);
  EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << testkit::read_file(proc / "stat");
}

TEST(Process, FindInPath) {
  testkit::TempDir dir;
  auto bin = dir / "bin";
  testkit::write_file(bin / "kavrin-tool", "#!/bin/sh\n");
  fs::permissions(bin / "kavrin-tool", fs::perms::owner_all);
  testkit::write_file(bin / "kavrin-data", "x");
  fs::permissions(bin / "kavrin-data", fs::perms::owner_read);
  fs::create_directories(bin / "kavrin-dir");

  ScopedEnv path("PATH", ("/nonexistent:" + bin.string()).c_str());
  EXPECT_EQ(find_in_path("kavrin-tool"), bin / "kavrin-tool");
  EXPECT_EQ(find_in_path("kavrin-data"), std::nullopt);
  EXPECT_EQ(find_in_path("kavrin-dir"), std::nullopt);
  EXPECT_EQ(find_in_path("sh"), std::nullopt);
  EXPECT_EQ(find_in_path(""), std::nullopt);
  EXPECT_EQ(find_in_path("/bin/sh"), fs::path("/bin/sh"));

  // An empty entry would mean the working folder; it is not searched.
  ScopedEnv empty_entry("PATH", ":/nonexistent");
  auto old_cwd = fs::current_path();
  fs::current_path(bin);
  auto found = find_in_path("kavrin-tool");
  fs::current_path(old_cwd);
  EXPECT_EQ(found, std::nullopt);
}

TEST(Process, ResourceFolder) {
  {
    ScopedEnv unset("KAVRIN_RESOURCE_DIR", nullptr);
    auto folder = resource_folder();
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_EQ(folder.filename(), "resources");
  }
#ifdef KAVRIN_TEST_BUILD
  ScopedEnv set("KAVRIN_RESOURCE_DIR", "/opt/kavrin-test/resources");
  EXPECT_EQ(resource_folder(), fs::path("/opt/kavrin-test/resources"));
#endif
}

TEST(Process, PlatformProgramNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"ffmpeg.exe", "ffmpeg"},     {"ffprobe.exe", "ffprobe"},
      {"FFmpeg.EXE", "ffmpeg"},     {"explorer", "xdg-open"},
      {"explorer.exe", "xdg-open"}, {"Game.exe", "Game"},
      {"Tool.Exe", "Tool"},         {".exe", ".exe"},
      {"ffmpeg", "ffmpeg"},         {"xdg-open", "xdg-open"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(platform_program_name(in), out);
  }
}

}  // namespace
}  // namespace kavrin
