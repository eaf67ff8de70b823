// The Win32 half of the platform layer under Wine: text at the boundary, starting programs,
// the shared file helpers, the process table and the foreground probe against a test program,
// forced focus, the single-instance hand-over, known folders and the executable's resources.
#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/os/process_table.hpp"
#include "platform/win/desktop.hpp"
#include "platform/win/foreground.hpp"
#include "platform/win/single_instance.hpp"
#include "platform/win/win_text.hpp"
#include "testkit/testkit.hpp"
#include "win_testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using wintest::own_folder;

// The helper's file name comes from the build as a macro. The same macro is compared with process
// names when WinFocus cleans up, so both uses follow a rename together.
fs::path test_window() {
  return own_folder() / KAVRIN_TEST_WINDOW;
}

// Splits at "\n" and drops one "\r" before it. Empty lines in the middle are kept, because an
// empty argument is printed as an empty line, but a final newline adds no extra entry:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// Shifts A to Z by 32 and leaves other bytes alone, so UTF-8 sequences pass through unchanged.
// That is enough for program names in ASCII; paths with Turkish letters go through lower_case
// instead.
std::string lower_ascii(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s;
}

TEST(WinText, RoundTripsAndQuotesArguments) {
  const std::string turkish = "Çağrı ığdır İŞ ü 🎧";
  EXPECT_EQ(win::narrow(win::widen(turkish)), turkish);
  // The words have 5, 5, 2 and 1 letters and four blanks stand between them and the emoji, which
  // makes 17 units; the emoji adds two.
  EXPECT_EQ(win::widen(turkish).size(), 19u);  // the emoji is a surrogate pair

  struct Case {
    const wchar_t* arg;
    const wchar_t* quoted;
  };
  // An argument gets quotes when it is empty or holds a blank or a quote. Backslashes count as
  // escapes just where a quote follows them, so they are doubled before the closing quote and
  // before an inner one, which takes one more for itself: two backslashes and a quote become five
  // and the quote. Without quotes around it, a trailing backslash stays single.
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"with blank", L"\"with blank\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir with blank\\", L"\"C:\\dir with blank\\\\\""},
      {L"C:\\no\\blank\\", L"C:\\no\\blank\\"},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::quote_argument(c.arg), c.quoted) << win::narrow(c.arg);
  }
}

TEST(WinText, LowerCasesAsTheRootLocaleDoes) {
  EXPECT_EQ(lower_case("KAVRIN HUB"), "kavrin hub");
  EXPECT_EQ(lower_case("C:\\Program Files\\Kavrin Hub\\kavrin.exe"),
            "c:\\program files\\kavrin hub\\kavrin.exe");
  EXPECT_EQ(lower_case("IĞDIR ÇŞÖÜ"), "iğdir çşöü");  // "I" is "i", never "ı"
  // The result can be longer than the input: two bytes become three here, so a caller must not
  // assume that offsets in the lowered text fit the original.
  EXPECT_EQ(lower_case("İ"), "i\xCC\x87");            // with the combining dot above
  // Blanks outside ASCII are trimmed at both ends together with the ordinary ones.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0 x \xE3\x80\x80"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space stays
}

TEST(WinProcess, RunsWithWorkingFolderArgumentsAndBothPipes) {
  testkit::TempDir dir;
  const fs::path cwd = dir.path() / win::widen("Oyun Klasörü ğ");
  fs::create_directories(cwd);
  ProcessSpec spec;
  spec.program = test_window();
  // The first entry picks the helper's mode and the rest come back as output. They cover what
  // quoting can damage: blanks, inner quotes, a trailing backslash, letters outside ASCII and an
  // empty last argument.
  spec.args = {"args", "plain", "with blank", "say \"hi\"", "trailing\\", "Çağrı İ", ""};
  spec.cwd = cwd;
  auto run = run_capture(spec);
  ASSERT_TRUE(run) << run.error();
  // In this mode the helper returns 3. A program that ran and returned a failure code is still a
  // successful run_capture; the code shows in exit, and ok() is false.
  EXPECT_EQ(run->exit.code, 3);
  EXPECT_FALSE(run->exit.ok());
  // The mode word is left out because the helper doesn't print it, and the working folder is added
  // because it prints that last.
  std::vector<std::string> expected(spec.args.begin() + 1, spec.args.end());
  expected.push_back(win::narrow(cwd.native()));
  EXPECT_EQ(lines_of(run->out), expected);
  // Compared as raw text, not through lines_of: the helper writes a bare "\n" with WriteFile, so a
  // "\r" added on the way would show here.
  EXPECT_EQ(run->err, "to standard error\n");

  // Line by line, with the program found through PATH by its bare name.
  ProcessSpec by_name;
  by_name.program = "kavrin-test-window";
  by_name.args = {"args", "one"};
  // PATH is set in the environment given to the new program, so the lookup is expected to honour
  // the spec's own value.
  by_name.env = {{"PATH", win::narrow(own_folder().native())}};
  std::vector<std::string> seen;
  auto exit = run_process(by_name, [&](Stream s, std::string_view line) {
    seen.push_back(std::string(s == Stream::Out ? "out " : "err ") + std::string(line));
  });
  ASSERT_TRUE(exit) << exit.error();
  // Searched for rather than compared as a whole list, since output and error come through
  // separate pipes and their relative order is not fixed. Lines reach the callback without their
  // newline.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "out one"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "err to standard error"), seen.end());
}

// Whether two paths name one file or folder: the same volume and file index.
bool same_entry(const fs::path& a, const fs::path& b) {
  auto identity = [](const fs::path& p) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Asking for attributes alone and sharing everything lets this open succeed beside other users
    // of the entry. FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all, and long_path
    // is there for the paths past MAX_PATH that the next test compares.
    HANDLE h = CreateFileW(win::long_path(p).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // What can't be opened is identified by its spelling, so two different missing paths do not
    // count as the same entry.
    if (h == INVALID_HANDLE_VALUE) return std::string("none ") + utf8_of(p);
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return fmt::format("{:x}:{:x}:{:x}", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                       info.nFileIndexLow);
  };
  return identity(a) == identity(b);
}

// A process's working folder stays under MAX_PATH (Wine refuses a longer one or starts the
// program elsewhere): a deeper folder is given by its short name, and one whose names have no
// shorter form fails in our words before anything starts.
TEST(WinProcess, AWorkingFolderPastMaxPathGoesByItsShortName) {
  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  // The process id in the name keeps runs at the same time out of each other's folders.
  const fs::path base =
      fs::path(temp) / path_from_utf8(fmt::format("kavrin-calisma-{:x}", GetCurrentProcessId()));
  // Repeats the name until the path has at least 300 units, well past MAX_PATH (260). The long
  // name adds 24 units a round with its separator, and the eight-letter one adds 9.
  auto deep_folder = [&](const wchar_t* name) {
    fs::path deep = base / name;
    while (deep.native().size() < 300) deep /= name;
    std::error_code ec;
    make_folder_with_parents(deep, ec);
    EXPECT_FALSE(ec) << ec.message();
    return deep;
  };
  ProcessSpec spec;
  spec.program = test_window();
  spec.args = {"args"};
  spec.cwd = deep_folder(L"Çok Uzun Bir Klasör Adı");
  auto run = run_capture(spec);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit.code, 3);
  const auto lines = lines_of(run->out);
  // With no arguments after the mode, the helper's whole output is its working folder.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(win::widen(lines[0]).size(), std::size_t{MAX_PATH});
  // The program reports a different spelling from the one asked for, so the text can't be
  // compared; volume and file index show that it is the same folder.
  EXPECT_TRUE(same_entry(path_from_utf8(lines[0]), spec.cwd)) << lines[0];

  // Eight capitals are a short name already: there is nothing shorter to go by.
  spec.cwd = deep_folder(L"KLASORAD");
  auto refused = run_capture(spec);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Çalışma klasörünün yolu Windows için çok uzun ve kısa adı yok: " + utf8_of(spec.cwd));

  // Builds both paths again by the rule in deep_folder, so the limit of 300 must be the same in
  // both places. Each chain is removed from the deepest folder upwards, because a parent is empty
  // only after its child is gone; the shared base goes last.
  for (const wchar_t* name : {L"Çok Uzun Bir Klasör Adı", L"KLASORAD"}) {
    fs::path deep = base / name;
    while (deep.native().size() < 300) deep /= name;
    for (; deep != base; deep = deep.parent_path()) EXPECT_TRUE(remove_empty_folder(deep));
  }
  EXPECT_TRUE(remove_empty_folder(base));
}

TEST(WinProcess, FailsAndTimesOutInItsOwnWords) {
  ProcessSpec missing;
  missing.program = "no-such-program-anywhere";
  auto run = run_capture(missing);
  ASSERT_FALSE(run);
  EXPECT_FALSE(run.error().empty());

  ProcessSpec sleeper;
  sleeper.program = test_window();
  sleeper.args = {"sleep"};
  // The helper never ends by itself in this mode, so the limit has to end it. A time-out is not an
  // error of run_capture: the result is there, with timed_out set and ok() false.
  sleeper.time_limit = 1500ms;
  auto started = std::chrono::steady_clock::now();
  auto slept = run_capture(sleeper);
  ASSERT_TRUE(slept) << slept.error();
  EXPECT_TRUE(slept->exit.timed_out);
  EXPECT_FALSE(slept->exit.ok());
  // A wide bound for slow machines; it shows that the call came back because of the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  EXPECT_EQ(find_in_path("no-such-program-anywhere"), std::nullopt);
  // A name that already has its extension is not given a second one.
  EXPECT_EQ(platform_program_name("ffmpeg.exe"), "ffmpeg.exe");
}

// The file and process helpers both systems share, over the Windows half: the write loop on a
// C runtime descriptor, atomic replacement read back, entry types, failure texts, and resource
// programs named by their absolute path.
TEST(WinFiles, SharedHelpersOverTheWindowsHalf) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / win::widen("kayıt ğ.txt");
  // 196,615 bytes: three blocks of 64 KiB and a tail of 7, so a write that stops early or loses
  // the tail shows in the comparison.
  const std::string bytes(3 * 65536 + 7, 'k');
  // The wide call takes the Turkish file name as it is, without a code page in between. Binary
  // mode stops the C runtime from turning "\n" into "\r\n".
  int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, bytes));
  _close(fd);
  std::string error;
  auto read = read_file(file, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, bytes);

  // The result is an error text, and an empty one means success, as with spawn_detached and
  // open_in_explorer.
  ASSERT_EQ(write_file_atomic(file, "yeni"), "");
  EXPECT_EQ(read_file(file).value_or(""), "yeni");
  EXPECT_EQ(entry_type(file), fs::file_type::regular);
  EXPECT_EQ(entry_type(dir.path()), fs::file_type::directory);
  EXPECT_FALSE(exists_no_follow(dir.path() / "yok"));
  EXPECT_FALSE(write_all(-1, "x"));

  // A full disk gets a Turkish sentence of its own with the system's message in brackets, while
  // path_error puts the system's message first and the path after it.
  EXPECT_EQ(file_failure_text(ENOSPC, "D:/oyun"),
            "Diskte yer kalmadı: D:/oyun (" + os_message(ENOSPC) + ")");
  EXPECT_EQ(path_error(ENOENT, "D:/oyun"), os_message(ENOENT) + " at path D:/oyun");

  // Checks the spec alone and starts nothing: the bare name becomes an absolute path and the
  // arguments pass through unchanged.
  auto spec = resource_program_spec("Kavrin Packer.exe", {"--pack"});
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_TRUE(spec->program.is_absolute());
  EXPECT_EQ(spec->program.filename(), "Kavrin Packer.exe");
  EXPECT_EQ(spec->args, std::vector<std::string>{"--pack"});
}

// The foreground probe and the process table against a program started for the purpose,
// as the game watcher uses them: a start snapshot, the newcomer in the foreground, its record,
// then the kill that confirmation makes.
TEST(WinProcessTable, FindsReadsAndEndsAProgramThatTookTheForeground) {
  // Must be taken before the program starts, since below a foreground process counts as the
  // newcomer when its id is not in this list.
  std::vector<std::uint32_t> snapshot;
  for (const auto& rec : os::list_processes()) snapshot.push_back(rec.pid);
  const auto self = GetCurrentProcessId();
  ASSERT_NE(std::find(snapshot.begin(), snapshot.end(), self), snapshot.end());
  auto me = os::read_process(self);
  ASSERT_TRUE(me);
  EXPECT_EQ(lower_ascii(me->name), "tests_platform_win.exe");
  EXPECT_EQ(lower_ascii(me->exe.filename().string()), "tests_platform_win.exe");

  testkit::TempDir dir;
  const fs::path game_dir = dir.path() / win::widen("Oyunlar İ");
  fs::create_directories(game_dir);
  const fs::path game = game_dir / win::widen("Oyun.exe");
  // A copy under another name and in a folder with a Turkish letter, so the record's name and path
  // can be told from those of the other helpers.
  fs::copy_file(test_window(), game);
  ProcessSpec spec;
  spec.program = game;
  spec.args = {"window", "Kavrin test game"};
  spec.cwd = game_dir;
  // Gives back an error text and no process id, which is why the program has to be found through
  // the foreground.
  ASSERT_EQ(spawn_detached(spec), "");

  os::Win32Foreground probe;
  std::optional<std::uint32_t> found;
  // Up to 200 rounds with 50 ms between them, so about ten seconds before the test gives up.
  for (int i = 0; i < 200 && !found; ++i) {
    auto pid = probe.foreground_pid();
    if (pid && *pid != 0 && std::find(snapshot.begin(), snapshot.end(), *pid) == snapshot.end()) {
      // Wine starts its desktop (explorer.exe) with the first window of a fresh session.
      auto r = os::read_process(*pid);
      // A process that ended between the two calls has no record; found then stays empty and the
      // next round looks again.
      if (r && lower_ascii(r->name) != "explorer.exe") found = pid;
    }
    if (!found) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(found) << "the test program never took the foreground";

  auto rec = os::read_process(*found);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->name, "Oyun.exe");
  // Case is ignored on both sides, and lower_case is needed because the folder name has a letter
  // outside ASCII.
  EXPECT_EQ(lower_case(win::narrow(rec->exe.native())), lower_case(win::narrow(game.native())));
  EXPECT_NE(rec->start_time, 0u);
  auto listed = os::list_processes();
  EXPECT_NE(std::find_if(listed.begin(), listed.end(),
                         [&](const os::ProcessRecord& r) { return r.pid == *found; }),
            listed.end());

  // Opened while the program still runs, so the checks after the kill ask about this very process.
  auto handle = os::ProcessHandle::open(*found);
  ASSERT_TRUE(handle);
  auto again = handle->read();
  ASSERT_TRUE(again);
  // Windows can give an ended process's id to a new one; an equal start time shows that the handle
  // and the earlier record mean the same process.
  EXPECT_EQ(again->start_time, rec->start_time);
  EXPECT_FALSE(handle->exited());
  // Waits for the end as well as asking for it, so exited() can be checked at once. From then on
  // both the handle and a lookup by id give no record.
  EXPECT_EQ(handle->kill_and_wait(5000ms), "");
  EXPECT_TRUE(handle->exited());
  EXPECT_EQ(handle->read(), std::nullopt);
  EXPECT_EQ(os::read_process(*found), std::nullopt);
  EXPECT_EQ(handle->kill_and_wait(100ms), "");  // already over: nothing to do
  int err = 0;
  // Id 0 can't be opened, and the reason comes back through the second argument.
  EXPECT_FALSE(os::ProcessHandle::open(0, &err));
  EXPECT_NE(err, 0);
}

TEST(WinFocus, ForcesTheWindowForwardAndTopmost) {
  // Our window first; then another program takes the foreground from it.
  ProcessSpec focus;
  focus.program = test_window();
  focus.args = {"focus", "Kavrin"};
  focus.time_limit = 60s;
  // run_capture blocks until the helper ends, and the helper waits for another window, so it has
  // to run beside the code that starts that window.
  auto running = std::async(std::launch::async, [&] { return run_capture(focus); });
  // Gives the helper time to show its window first. It then looks for another foreground program
  // in 200 rounds of about 50 ms, so the second program has to appear within roughly ten seconds.
  std::this_thread::sleep_for(1500ms);
  ProcessSpec other;
  other.program = test_window();
  other.args = {"window", "Someone else"};
  ASSERT_EQ(spawn_detached(other), "");
  auto run = running.get();
  ASSERT_TRUE(run) << run.error();
  // The helper's three reports: who had the foreground before force_focus, how its window stood
  // after it, and whether a second call kept it in front.
  EXPECT_EQ(lines_of(run->out),
            (std::vector<std::string>{"other", "front topmost", "still front"}));

  // The second program runs until it is ended, and its id is not known, so it is found by name.
  // This ends all processes of that name that can be opened, including those of another test run
  // at the same time.
  for (const auto& rec : os::list_processes()) {
    if (rec.name != KAVRIN_TEST_WINDOW) continue;
    if (auto h = os::ProcessHandle::open(rec.pid)) (void)h->kill_and_wait(5000ms);
  }
}

TEST(WinExplorer, ShowsAFolderByItsAbsolutePath) {
  // Explorer may already be running; these ids separate the processes started here from those that
  // must be left alone.
  std::vector<std::uint32_t> before;
  for (const auto& rec : os::list_processes()) before.push_back(rec.pid);
  testkit::TempDir dir;
  const fs::path folder = dir.path() / win::widen("Kayıtlı Oyunlar 1");
  fs::create_directories(folder);
  EXPECT_EQ(win::open_in_explorer(win::narrow(folder.native())), "");
  // A path that does not exist is Explorer's business, not a failure.
  EXPECT_EQ(win::open_in_explorer(win::narrow((dir.path() / L"yok").native())), "");

  // Each of the two calls should bring one new explorer.exe. The count starts from zero in every
  // round because the list is read afresh; without that, one process seen twice would pass for
  // two.
  int started = 0;
  for (int i = 0; i < 100 && started < 2; ++i) {
    started = 0;
    for (const auto& rec : os::list_processes()) {
      if (lower_ascii(rec.name) != "explorer.exe") continue;
      if (std::find(before.begin(), before.end(), rec.pid) != before.end()) continue;
      ++started;
    }
    if (started < 2) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(started, 2);
  // Ends the newcomers alone, by the same two conditions as the count.
  for (const auto& rec : os::list_processes()) {
    if (lower_ascii(rec.name) != "explorer.exe") continue;
    if (std::find(before.begin(), before.end(), rec.pid) != before.end()) continue;
    if (auto h = os::ProcessHandle::open(rec.pid)) (void)h->kill_and_wait(5000ms);
  }
}

TEST(WinSingleInstance, HandsEachLaunchOverInOrderAndEnds) {
  // The process id keeps this claim apart from the installed program and from other test runs.
  const std::string id =
      std::string(KAVRIN_IDENTIFIER) + ".test." + std::to_string(GetCurrentProcessId());
  testkit::TempDir dir;
  std::mutex mu;
  std::vector<std::string> seen;
  std::promise<void> ready;
  bool signalled = false;
  ProcessSpec first;
  first.program = test_window();
  first.args = {"instance", id, "kavrin://first"};
  first.time_limit = 60s;
  // run_process returns when the first copy ends, which happens after the later launches, so it
  // needs its own thread.
  std::thread runner([&] {
    auto exit = run_process(first, [&](Stream s, std::string_view line) {
      if (s != Stream::Out) return;
      std::lock_guard lock(mu);
      seen.emplace_back(line);
      // The helper prints this line once it holds the claim, so launches made after the signal
      // find a first copy. The flag matters because setting a promise twice throws.
      if (line == "first" && !signalled) {
        signalled = true;
        ready.set_value();
      }
    });
    std::lock_guard lock(mu);
    // If the helper ended without printing "first", the waiting test is released here instead of
    // sitting out its 30 seconds.
    if (!signalled) ready.set_value();
    // An extra entry makes the final comparison fail and names the reason.
    if (exit && exit->timed_out) seen.emplace_back("timed out");
  });
  ASSERT_EQ(ready.get_future().wait_for(30s), std::future_status::ready);

  // Returns the output or the error text as one string, so a failed start shows its reason in the
  // comparison. The working folder is set because it is part of what gets handed over.
  auto second = [&](std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = test_window();
    spec.args = {"instance", id};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = dir.path();
    spec.time_limit = 30s;
    auto run = run_capture(spec);
    return run ? run->out : run.error();
  };
  EXPECT_EQ(second({"kavrin://open?id=1", "kavrin://x y"}), "handed over\n");
  EXPECT_EQ(second({"plain"}), "handed over\n");
  // The first copy prints this hand-over, then leaves its message loop and ends; the join below
  // depends on it.
  EXPECT_EQ(second({"quit"}), "handed over\n");
  runner.join();
  const std::string cwd = win::narrow(dir.path().native());
  // The helper leaves out the program name and joins the rest with "|", so two links, one with a
  // blank, arrive as one line followed by the sender's folder. The first copy's own link is
  // missing because it was never handed over. Each launch ends before the next starts, which fixes
  // the order.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "kavrin://open?id=1|kavrin://x y @ " + cwd,
                                            "plain @ " + cwd, "quit @ " + cwd}));
}

TEST(WinSingleInstance, HandOverBytesRoundTrip) {
  win::HandOver h{{"C:\\Kavrin Hub\\kavrin.exe", "kavrin://a", "Çağrı"}, "C:\\Oyun"};
  auto back = win::decode_hand_over(win::encode_hand_over(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->cwd, h.cwd);
  // Empty text, the wrong outer type, a number among the arguments, a missing folder and cut-off
  // JSON: each gives no result rather than a half-filled one.
  for (const char* bad : {"", "[]", "{\"args\":[1],\"cwd\":\"x\"}", "{\"args\":[]}", "{"}) {
    EXPECT_FALSE(win::decode_hand_over(bad)) << bad;
  }
}

TEST(WinFolders, KnownFoldersAndTheDataFolder) {
  for (const char* kind : {"home", "document", "desktop", "appData", "appLocalData", "temp"}) {
    auto folder = win::user_folder(kind);
    ASSERT_TRUE(folder) << kind;
    EXPECT_TRUE(folder->is_absolute()) << kind;
  }
  // An unknown kind gives no value instead of falling back to some folder.
  EXPECT_EQ(win::user_folder("nowhere"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(*win::user_folder("temp")));
  EXPECT_EQ(default_app_data_dir(), *win::user_folder("appLocalData") / KAVRIN_IDENTIFIER);
  EXPECT_EQ(resource_folder(), own_folder() / "resources");
}

// The resources the build generated from the configuration, read back from this executable.
TEST(WinResources, VersionIconGroupAndManifest) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC group =
      FindResourceW(self, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const unsigned char*>(LockResource(LoadResource(self, group)));
  ASSERT_NE(dir, nullptr);
  // Puts a little-endian number together from single bytes, so the data needs no alignment: 0x20
  // 0x00 gives 32.
  auto u16 = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); };
  ASSERT_EQ(u16(dir + 2), 1u);  // icons
  ASSERT_EQ(u16(dir + 4), 6u);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < 6; ++i) {
    // Entries of 14 bytes follow a header of 6, so the third one starts at 6 + 28 = 34.
    const unsigned char* e = dir + 6 + 14 * i;  // GRPICONDIRENTRY
    // The width has one byte, which can't hold 256; the format stores that size as 0.
    sizes.push_back(e[0] == 0 ? 256 : e[0]);
    EXPECT_EQ(u16(e + 6), 32u);  // bits per pixel
    // The entry's last field is the id of the image, which is a separate resource of type RT_ICON
    // (3).
    HRSRC image = FindResourceW(self, MAKEINTRESOURCEW(u16(e + 12)), MAKEINTRESOURCEW(3));
    ASSERT_NE(image, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(self, image)));
    // The length is given because the image is binary data; its first eight bytes are the PNG
    // signature, expected here for the small sizes too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "\x89PNG\r\n\x1a\n");
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 256}));

  HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  // A resource has no closing zero, so the text's length has to come from SizeofResource.
  std::string text(static_cast<const char*>(LockResource(LoadResource(self, manifest))),
                   SizeofResource(self, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(text.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
  EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
  EXPECT_EQ(text.find("dpiAware"), std::string::npos);

  HRSRC version = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_NE(version, nullptr);
  DWORD size = SizeofResource(self, version);
  // VerQueryValueW hands out pointers into the block it is given, so fixed and each value below
  // stay valid as long as this copy does.
  std::vector<unsigned char> copy(
      static_cast<const unsigned char*>(LockResource(LoadResource(self, version))),
      static_cast<const unsigned char*>(LockResource(LoadResource(self, version))) + size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // The high word is the major number and the low word the minor one.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"ProductName"}) {
    wchar_t* value = nullptr;
    // The block's name is the language and then the code page in hexadecimal: neutral language
    // 0000 and 04b0, which is 1200, Unicode.
    std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &len));
    EXPECT_EQ(std::wstring(value), L"kavrin");
  }
  for (const wchar_t* key : {L"FileVersion", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &len));
    EXPECT_EQ(win::narrow(value), KAVRIN_PRODUCT_VERSION);
  }
}

}  // namespace
}  // namespace kavrin
