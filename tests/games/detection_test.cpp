/*
 * Checks watch_foreground_game and confirm_game_process, first against a scripted system, then
 * against real child processes. FakeSystem hands the watcher callbacks that record sleeps, looks
 * and reports on a simulated clock, so sixty rounds take no real time. The second half runs the
 * watcher through watch_reporting with a real or an empty snapshot and then asks
 * confirm_game_process to end the reported process. What was reported outlives the watcher call,
 * so a test runs the watcher before it confirms, and the answer depends on the report having been
 * delivered.
 */
#include "games/detection.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/process_table.hpp"
#include "platform/os/system_processes.hpp"
#include "testkit/child_process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::games {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::ProcessRecord;
using testkit::Child;
using testkit::TempDir;

// The system as a watcher sees it, on a clock that only moves when the watcher sleeps.
struct FakeSystem {
  std::vector<ProcessRecord> at_start;
  std::map<std::uint32_t, ProcessRecord> live;
  // look counts from 0, so a test can script which process is in front in each round.
  std::function<std::optional<std::uint32_t>(int look)> foreground;
  int fail_report_number = 0;  // the n-th report fails (1-based); 0: none fails

  std::chrono::milliseconds now{0};
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> looks;  // when the foreground was asked for
  std::vector<std::chrono::milliseconds> report_times;
  std::vector<json> reports;

  // The callbacks capture this, so the FakeSystem must outlive the returned deps and stay at its
  // address. The default self_pid matches no process of one_new_game, which keeps the check for
  // the program's own process out of the way.
  WatchDeps deps(std::uint32_t self_pid = 4242) {
    WatchDeps d;
    d.list_processes = [this] { return at_start; };
    d.read_process = [this](std::uint32_t pid) -> std::optional<ProcessRecord> {
      auto it = live.find(pid);
      if (it == live.end()) return std::nullopt;
      return it->second;
    };
    d.foreground_pid = [this] {
      looks.push_back(now);
      return foreground(static_cast<int>(looks.size()) - 1);
    };
    d.sleep = [this](std::chrono::milliseconds ms) {
      sleeps.push_back(ms);
      now += ms;
    };
    d.report = [this](const GameDetectedPayload& p) {
      report_times.push_back(now);
      reports.push_back(to_json(p));
      // The report is stored even when it then fails, so the failing one is counted too. The size
      // is at least 1 here, so the default 0 never matches.
      return static_cast<int>(reports.size()) != fail_report_number;
    };
    d.self_pid = self_pid;
    return d;
  }
};

ProcessRecord rec(std::uint32_t pid, std::string exe, std::uint64_t start = 100) {
  fs::path p(exe);
  return {pid, p.filename().string(), p, start};
}

// Process 500 is live and in front but absent from at_start, so it counts as new; 301 was there
// from the start. Tests change single fields of this base case.
FakeSystem one_new_game() {
  FakeSystem sys;
  sys.at_start = {rec(1, "/sbin/init"), rec(300, "/usr/bin/kavrin"), rec(301, "/old/Old.exe")};
  sys.live = {{300, rec(300, "/usr/bin/kavrin")},
              {301, rec(301, "/old/Old.exe")},
              {500, rec(500, "/games/Some Game/Game.exe")}};
  sys.foreground = [](int) { return 500u; };
  return sys;
}

TEST(Watcher, SixtyRoundsEachAfterOneSecondReportingNamePathPid) {
  FakeSystem sys = one_new_game();
  watch_foreground_game(sys.deps());

  ASSERT_EQ(sys.looks.size(), 60u);
  EXPECT_EQ(sys.sleeps, std::vector<std::chrono::milliseconds>(60, 1000ms));
  // Each round sleeps before it looks: look 0 falls at 1000 ms, look 59 at 60000 ms.
  for (std::size_t i = 0; i < sys.looks.size(); ++i)
    EXPECT_EQ(sys.looks[i], std::chrono::milliseconds(1000 * (i + 1)));
  ASSERT_EQ(sys.reports.size(), 60u);
  EXPECT_EQ(sys.report_times.front(), 1000ms);  // nothing before one second
  EXPECT_EQ(sys.report_times.back(), 60000ms);
  for (const auto& r : sys.reports)
    EXPECT_EQ(dump_compact(r),
              R"({"name":"Game.exe","path":"/games/Some Game/Game.exe","pid":500})");
}

TEST(Watcher, OnlyTheForegroundProcessIsReadAgain) {
  FakeSystem sys = one_new_game();
  int reads = 0;
  auto deps = sys.deps();
  auto inner = deps.read_process;
  deps.read_process = [&](std::uint32_t pid) {
    ++reads;
    EXPECT_EQ(pid, 500u);
    return inner(pid);
  };
  watch_foreground_game(deps);
  EXPECT_EQ(reads, 60);
}

struct Exclusion {
  const char* name;
  std::optional<std::uint32_t> foreground;
  std::optional<ProcessRecord> record;  // what reading that process again gives
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// raw bytes.
void PrintTo(const Exclusion& c, std::ostream* os) {
  *os << c.name;
}

class WatcherExclusion : public ::testing::TestWithParam<Exclusion> {};

TEST_P(WatcherExclusion, NeverReported) {
  const Exclusion& c = GetParam();
  FakeSystem sys = one_new_game();
  // Removes the reportable game, so that a case is judged by its own record alone. A case without
  // a record leaves its pid unreadable.
  sys.live.erase(500);
  if (c.record) sys.live[c.record->pid] = *c.record;
  sys.foreground = [&](int) { return c.foreground; };
  watch_foreground_game(sys.deps(/*self_pid=*/4242));
  EXPECT_EQ(sys.looks.size(), 60u);
  EXPECT_TRUE(sys.reports.empty()) << dump_compact(sys.reports.front());
}

// Each case gives one foreground answer that must stay unreported in all rounds. Process 4242 is
// in no snapshot and is excluded by self_pid alone; the folder cases show that "kavrin hub" is
// matched inside a longer path and without regard to letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherExclusion,
    ::testing::Values(
        Exclusion{"no_foreground_window", std::nullopt, std::nullopt},
        Exclusion{"pid_zero", 0u, rec(0, "/games/x")},
        Exclusion{"running_before_the_start", 301u, rec(301, "/old/Old.exe")},
        Exclusion{"program_window_itself", 300u, rec(300, "/usr/bin/kavrin")},
        // The program's own process, installed wherever, even if missing from the snapshot.
        Exclusion{"own_process_anywhere", 4242u, rec(4242, "/home/u/apps/renamed-bin")},
        Exclusion{"process_gone", 777u, std::nullopt},
        Exclusion{"executable_unknown", 778u, ProcessRecord{778, "kworker", {}, 5}},
        Exclusion{"install_folder", 779u, rec(779, "/opt/Kavrin Hub/kavrin")},
        Exclusion{"install_folder_upper_case", 780u, rec(780, "/opt/KAVRIN HUB/Tool.exe")},
        Exclusion{"install_folder_mixed_case", 781u, rec(781, "/x/my kAvRiN HuB stuff/g")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Watcher, ReportsALaterGameAmongExclusionsAndKeepsThePathsLetterCase) {
  FakeSystem sys = one_new_game();
  sys.live[600] = rec(600, "/Games/Kavrin/Hub Game.EXE");  // "kavrin/hub" is not "kavrin hub"
  // Looks 0 to 4 happen at 1000 to 5000 ms. Process 600 is in front in looks 2 and 4, hence the
  // reports at 3000 and 5000 ms; 301 and 300 were already running at the start.
  std::vector<std::optional<std::uint32_t>> sequence = {std::nullopt, 301u, 600u, 300u, 600u};
  sys.foreground = [&](int look) {
    return look < static_cast<int>(sequence.size()) ? sequence[look] : std::nullopt;
  };
  watch_foreground_game(sys.deps());
  ASSERT_EQ(sys.reports.size(), 2u);
  EXPECT_EQ(sys.report_times, (std::vector<std::chrono::milliseconds>{3000ms, 5000ms}));
  EXPECT_EQ(sys.reports[0]["path"], "/Games/Kavrin/Hub Game.EXE");
  EXPECT_EQ(sys.reports[0]["name"], "Hub Game.EXE");
}

TEST(Watcher, PathBytesThatAreNotUtf8AreReportedAsValidText) {
  FakeSystem sys = one_new_game();
  sys.live[500] = rec(500, "/games/Oyun\xFF/Game");
  watch_foreground_game(sys.deps());
  ASSERT_FALSE(sys.reports.empty());
  EXPECT_EQ(sys.reports[0]["path"], "/games/Oyun\xEF\xBF\xBD/Game");
}

TEST(Watcher, FailedReportStopsTheWatcher) {
  FakeSystem sys = one_new_game();
  sys.fail_report_number = 3;
  watch_foreground_game(sys.deps());
  EXPECT_EQ(sys.reports.size(), 3u);
  EXPECT_EQ(sys.looks.size(), 3u);  // no round after the failed one
}

// ---- Confirmation against real processes ----

// A copy of sleep under ".../Some Game/", so its executable path is ours to check.
fs::path game_copy(const TempDir& tmp) {
  fs::path exe = tmp / "Some Game" / "Game Bin";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);
  // The process table gives the resolved path, so a symbolic link in the temporary folder's path
  // would otherwise make the comparison in wait_exe fail.
  return fs::canonical(exe);
}

pid_t start(const fs::path& exe, const char* arg = "30") {
  pid_t pid = testkit::spawn_process(exe, {arg});
  EXPECT_GT(pid, 0);
  return pid;
}

// Waits (bounded) until the child has exec'd `exe`.
bool wait_exe(pid_t pid, const fs::path& exe) {
  // At most 500 tries 10 ms apart, about 5 s. Until exec happens the pid can still show the
  // parent's executable.
  for (int i = 0; i < 500; ++i) {
    if (auto r = os::read_process(pid); r && r->exe == exe) return true;
    ::usleep(10000);
  }
  return false;
}

// A watcher over the real process table whose foreground probe names `pid` in its first
// look; `start_game` runs during the first pause, after the start snapshot.
std::vector<json> watch_reporting(std::function<std::uint32_t()> start_game,
                                  std::uint32_t self_pid = static_cast<std::uint32_t>(::getpid()),
                                  bool real_snapshot = true, bool report_fails = false) {
  std::vector<json> reports;
  std::optional<std::uint32_t> pid;
  WatchDeps d;
  // An empty snapshot makes a process that is already running count as new, which is needed when
  // the child is forked before the watcher starts.
  d.list_processes =
      real_snapshot ? os::list_processes : [] { return std::vector<ProcessRecord>{}; };
  d.read_process = os::read_process;
  d.sleep = [&](std::chrono::milliseconds) {
    // pid is set once and later sleeps do nothing, so the rounds pass without delay. The watcher
    // sleeps before its first look, so pid is known by then.
    if (!pid) pid = start_game();
  };
  int looks = 0;
  d.foreground_pid = [&]() -> std::optional<std::uint32_t> {
    // Later looks see no foreground process, which limits the run to one report.
    return looks++ == 0 ? pid : std::nullopt;
  };
  d.report = [&](const GameDetectedPayload& p) {
    reports.push_back(to_json(p));
    return !report_fails;
  };
  d.self_pid = self_pid;
  watch_foreground_game(d);
  return reports;
}

TEST(ConfirmGameProcess, EndsAReportedGameAndAnswersItsPath) {
  TempDir tmp;
  fs::path exe = game_copy(tmp);
  Child game;
  auto reports = watch_reporting([&] {
    game.pid = start(exe);
    EXPECT_TRUE(wait_exe(game.pid, exe));
    return static_cast<std::uint32_t>(game.pid);
  });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["path"], exe.string());
  EXPECT_EQ(reports[0]["name"], "Game Bin");

  auto pid = static_cast<std::uint32_t>(game.pid);
  auto answer = confirm_game_process(os::system_processes(), pid);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, exe.string());
  EXPECT_EQ(game.reap_ended(), SIGKILL);  // had already ended when the answer came

  auto again = confirm_game_process(os::system_processes(), pid);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Not found");
}

TEST(ConfirmGameProcess, AReportThatCouldNotBeSentDoesNotCount) {
  TempDir tmp;
  fs::path exe = game_copy(tmp);
  Child game;
  auto reports = watch_reporting(
      [&] {
        game.pid = start(exe);
        EXPECT_TRUE(wait_exe(game.pid, exe));
        return static_cast<std::uint32_t>(game.pid);
      },
      static_cast<std::uint32_t>(::getpid()), true, /*report_fails=*/true);
  ASSERT_EQ(reports.size(), 1u);
  // The watcher saw the game, but its report returned false, so confirmation must treat the pid
  // like one that nobody reported.
  auto r = confirm_game_process(os::system_processes(), static_cast<std::uint32_t>(game.pid));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");
  EXPECT_TRUE(game.running());
}

TEST(ConfirmGameProcess, RefusesWhatNoWatcherReported) {
  TempDir tmp;
  Child other;
  other.pid = start(game_copy(tmp));
  auto answer = confirm_game_process(os::system_processes(), static_cast<std::uint32_t>(other.pid));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not found");
  ::usleep(50000);
  EXPECT_TRUE(other.running());

  // As a signed pid_t 4294967295 is -1. kill takes 0 as the caller's process group and -1 as every
  // process it may signal, so neither may get that far.
  for (std::uint32_t pid : {0u, 4294967295u}) {
    auto r = confirm_game_process(os::system_processes(), pid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not found") << pid;
  }
}

// Even a watcher that got them wrong cannot make confirmation end the program or init.
TEST(ConfirmGameProcess, NeverEndsTheProgramOrInit) {
  auto self = static_cast<std::uint32_t>(::getpid());
  // self_pid 0 switches off the watcher's check for its own process and the empty snapshot makes
  // this one look new, so the refusal has to come from confirm_game_process itself.
  auto as_reported = watch_reporting([&] { return self; }, /*self_pid=*/0, /*real_snapshot=*/false);
  ASSERT_EQ(as_reported.size(), 1u);  // the fake watcher did report us
  auto r = confirm_game_process(os::system_processes(), self);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");

  // No report count is asserted, since reading the executable of process 1 can need privileges
  // this test lacks. With or without a report the answer must be a refusal.
  watch_reporting([] { return 1u; }, self, /*real_snapshot=*/false);
  r = confirm_game_process(os::system_processes(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");
}

// A child that runs this test program until told, then execs sleep (byte 'e') or exits ('x').
struct ForkedChild : Child {
  int control = -1;
  ForkedChild() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c = 0;
      // A closed pipe makes read return 0, so the child also exits when the parent goes away
      // without telling it anything.
      if (::read(fds[0], &c, 1) == 1 && c == 'e') {
        char a0[] = "/bin/sleep", a1[] = "30";
        char* argv[] = {a0, a1, nullptr};
        ::execv(a0, argv);
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    control = fds[1];
  }
  // Runs before Child's destructor; closing the write end lets a child that still waits in read
  // leave.
  ~ForkedChild() {
    if (control >= 0) ::close(control);
  }
  void tell(char c) { (void)!::write(control, &c, 1); }
};

// exec keeps the pid and the start time, so the changed executable is what must be noticed.
TEST(ConfirmGameProcess, RefusesWhenTheIdNowRunsAnotherExecutable) {
  ForkedChild child;
  ASSERT_GT(child.pid, 0);
  auto reports = watch_reporting([&] { return static_cast<std::uint32_t>(child.pid); }, 0, false);
  ASSERT_EQ(reports.size(), 1u);
  child.tell('e');
  // Confirming sooner could still find the reported executable and end the child.
  ASSERT_TRUE(wait_exe(child.pid, fs::canonical("/bin/sleep")));

  auto r = confirm_game_process(os::system_processes(), static_cast<std::uint32_t>(child.pid));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");
  ::usleep(50000);
  EXPECT_TRUE(child.running());
}

TEST(ConfirmGameProcess, AReportedGameThatEndedIsNotFound) {
  ForkedChild child;
  ASSERT_GT(child.pid, 0);
  auto reports = watch_reporting([&] { return static_cast<std::uint32_t>(child.pid); }, 0, false);
  ASSERT_EQ(reports.size(), 1u);
  child.tell('x');
  // Not reaped yet: a zombie still holds the id.
  for (int i = 0; i < 500 && os::read_process(child.pid); ++i) ::usleep(10000);

  auto r = confirm_game_process(os::system_processes(), static_cast<std::uint32_t>(child.pid));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");
}

}  // namespace
}  // namespace kavrin::games
