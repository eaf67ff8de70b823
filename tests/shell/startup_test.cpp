// Start-up assembly, the second-instance hand-over and the desktop commands, with a fake
// host in place of the window.
#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/events.hpp"
#include "platform/bridge.hpp"
#include "platform/fetch_scope.hpp"
#include "platform/resources.hpp"
#include "platform/services.hpp"
#include "shell/context.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::shell {
namespace {

// Drives the start-up code through a fake host whose window counts plain and forced focus calls
// separately and whose sink records the emitted events. Commands enter through `call`, which
// passes them to the bridge handler with a fresh runtime and returns what the reply received;
// links enter as argument lists. The library check needs a process of its own, since a library
// mapped by an earlier test would still be there. The folder tests point PATH at a directory with
// a recording script and restore it afterwards, because the environment is shared by the whole
// process.
struct FakeWindow : platform::WindowControl {
  std::string label() const override { return "main"; }
  void set_fullscreen(bool) override {}
  void set_always_on_top(bool) override {}
  void set_focus() override { ++focused; }
  void force_focus() override { ++forced; }
  int focused = 0, forced = 0;
};

// Tests set `argv` and `has_window` before the call under test; `argv` is what commands see as the
// process's command line.
struct FakeHost : platform::HostHandle {
  RecordingSink sink;
  FakeWindow main;
  bool has_window = true;
  std::vector<std::string> argv{"/usr/bin/kavrin"};
  void emit(std::string_view event, const json& payload) override { sink.emit(event, payload); }
  std::filesystem::path app_data_dir() const override { return "/nonexistent"; }
  std::filesystem::path resource_dir() const override { return "/nonexistent"; }
  std::vector<std::string> command_line() const override { return argv; }
  void force_focus() override { main.force_focus(); }
  platform::WindowControl* window(std::string_view label) override {
    // The pointer leads into this host and is valid only as long as the host lives. Callers must
    // be ready for null.
    return has_window && label == "main" ? &main : nullptr;
  }
  std::vector<std::string> window_labels() const override { return {"main"}; }
};

TEST(Startup, ServicesAreRegisteredInOrderBeforeTheCommandHandler) {
  platform::AppBuilder builder = assemble_application();
  std::vector<std::string> names;
  for (const auto& s : builder.services) names.push_back(s.name);
  // The comparison is by position, so adding, removing or moving a service means changing this
  // list too.
  EXPECT_EQ(names, (std::vector<std::string>{"fs", "http", "dialog", "opener", "updater", "process",
                                             "single-instance"}));
  EXPECT_TRUE(builder.command_handler);
  EXPECT_TRUE(builder.on_second_instance);
}

// Everything start-up does before the window shows, short of the toolkit: assembling the
// application and attaching every service, the host's own ones too, with the workers they
// start. Exits 0 when none of it opened libcurl or libzip (the program's curl and zip
// functions open them on their first call) and the first URL check then opened libcurl.
[[noreturn]] void start_up_to_the_window() {
  struct StartingHost : FakeHost {
    std::string page_origin() const override { return "kavrin-app://localhost"; }
  } host;
  std::vector<platform::PlatformService> services = assemble_application().services;
  services.push_back(platform::app_service());
  services.push_back(
      platform::window_service([&](std::string_view label) { return host.window(label); },
                               [&] { return host.window_labels(); }));
  services.push_back(platform::path_service());
  services.push_back(platform::resources_service());
  // A service may have no attach step, and calling an unset one would fail.
  for (auto& service : services)
    if (service.attach) service.attach(host);
  // Attaching may leave work on the pool. Without this wait a worker could open a library just
  // after the check below had passed.
  platform::service_pool().wait_idle();
  // libcrypto comes with either; nothing else the program links maps it.
  for (const char* library : {"libcurl.so", "libzip.so", "libcrypto.so"}) {
    if (testkit::library_mapped(library)) {
      std::fprintf(stderr, "%s opened before the window\n", library);
      std::_Exit(1);
    }
  }
  // This also proves the probe itself: if `library_mapped` could not recognise libcurl, the loop
  // above would pass for nothing. The URL check stands first because the mapping is looked up only
  // after it has run.
  if (!platform::parse_web_url("https://kavrin.app/") || !testkit::library_mapped("libcurl.so")) {
    std::fputs("the first URL check did not open libcurl\n", stderr);
    std::_Exit(1);
  }
  // Leaves at once, without running static destructors or exit handlers, so the status is decided
  // here and not by the teardown of the worker threads.
  std::_Exit(0);
}

// In a process of its own, as the program starts.
TEST(Startup, NothingBeforeTheWindowOpensLibcurlOrLibzip) {
  // In this style the child runs the test program afresh instead of continuing from a fork, so it
  // does not inherit libraries that earlier tests have mapped.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testkit::TempDir dir;
  testkit::ScopedEnv home("HOME", dir.path().c_str());
  testkit::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  // The pattern demands an empty stderr, so a message from the child appears in the failure
  // report.
  EXPECT_EXIT(start_up_to_the_window(), testing::ExitedWithCode(0), "^$");
}

TEST(Startup, AContextWithoutThePageShellEndsStartUpWith101) {
  // The unary plus turns the lambda into a plain function pointer.
  auto empty = +[] { return platform::AssetSet{}; };
  EXPECT_THROW(build_context(empty), std::runtime_error);
  char arg0[] = "kavrin";
  char* argv[] = {arg0, nullptr};
  testing::internal::CaptureStderr();
  // The same failure that `build_context` throws must not escape from `run`: it becomes one line
  // on stderr and the exit status.
  EXPECT_EQ(run(1, argv, empty), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kavrin: building the generated context failed during creation: the embedded "
            "interface has no index.html\n");
}

TEST(Startup, DeepLinksNeedTheExactPrefix) {
  // Nothing after the prefix is examined: it may be empty or hold spaces.
  for (auto arg : {"kavrin://", "kavrin://x", "kavrin://a b?c#d"}) EXPECT_TRUE(is_deep_link(arg));
  // Case, a leading space and the second slash all count; the argument is not trimmed or
  // normalised first.
  for (auto arg : {"kavrin:/y", "kavrin:", "Kavrin://x", " kavrin://x", "kavrin//x", "",
                   "kavrin:\\\\x", "xkavrin://"})
    EXPECT_FALSE(is_deep_link(arg)) << arg;
}

TEST(Startup, ASecondLaunchFocusesTheWindowAndBroadcastsItsLinksInOrder) {
  FakeHost host;
  on_second_instance(host, {"/usr/bin/kavrin", "a", "kavrin://x", "kavrin:/y", "kavrin://"},
                     "/tmp");
  EXPECT_EQ(host.main.focused, 1);
  EXPECT_EQ(host.sink.payloads("deep-link"), (std::vector<json>{"kavrin://x", "kavrin://"}));
  // Counts events of every name, so `a` and `kavrin:/y` were dropped and not sent under another
  // name.
  EXPECT_EQ(host.sink.events().size(), 2u);

  FakeHost plain;
  on_second_instance(plain, {"/usr/bin/kavrin"}, "/");
  EXPECT_EQ(plain.main.focused, 1);
  EXPECT_TRUE(plain.sink.events().empty());

  FakeHost windowless;  // a hand-over with no window still delivers the links
  windowless.has_window = false;
  // The link is the first element here, so the scan must not skip that position as the program
  // name.
  on_second_instance(windowless, {"kavrin://z"}, "");
  EXPECT_EQ(windowless.sink.payloads("deep-link"), std::vector<json>{"kavrin://z"});
}

// `handled` tells a command nobody knows from one that was answered with an error.
struct Answer {
  bool handled = false, ok = false;
  json value;
};

Answer call(FakeHost& host, const std::string& cmd, json args) {
  TaskRuntime runtime{1};
  Answer out;
  Reply reply([&out](bool ok, const json& v) {
    out.ok = ok;
    out.value = v;
  });
  // Nothing waits for the reply, so this helper suits only commands that have answered by the time
  // the handler returns; for others `out` would still hold its defaults.
  out.handled = handle_command(host, runtime, {cmd, std::move(args), false}, reply);
  return out;
}

// The links leave the process's own argument area (what /proc/<pid>/cmdline shows) and the
// relaunch's arguments; the host keeps them for get_launch_url.
TEST(Startup, TakingTheCommandLineWipesItsLinks) {
  std::string area[] = {"/usr/bin/kavrin", "--print-ready", "kavrin://auth?token=gizli", "plain",
                        "kavrin://"};
  std::vector<char*> argv;
  // The pointers lead into the strings of `area`, so wiping through `argv` shows up there. `area`
  // must stay unchanged in between.
  for (auto& a : area) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto line = take_command_line(5, argv.data());
  // The full list still holds the links, so they were copied out before the wipe.
  EXPECT_EQ(line.args,
            (std::vector<std::string>{"/usr/bin/kavrin", "--print-ready",
                                      "kavrin://auth?token=gizli", "plain", "kavrin://"}));
  EXPECT_EQ(line.relaunch, (std::vector<std::string>{"/usr/bin/kavrin", "--print-ready", "plain"}));
  EXPECT_EQ(area[0], "/usr/bin/kavrin");
  EXPECT_EQ(area[2], std::string(25, '\0'));
  EXPECT_EQ(area[3], "plain");
  EXPECT_EQ(area[4], std::string(9, '\0'));
}

TEST(Startup, CommandsReachTheTableThroughTheBridgeHandler) {
  FakeHost host;
  host.argv = {"/usr/bin/kavrin", "plain", "kavrin://first", "kavrin://second"};
  auto url = call(host, "get_launch_url", json::object());
  EXPECT_TRUE(url.handled && url.ok);
  // With two links on the command line the first one is the answer, and `plain` before it is
  // passed over.
  EXPECT_EQ(url.value, "kavrin://first");
  EXPECT_FALSE(call(host, "Greet", json::object()).handled);
  auto focus = call(host, "force_focus", json::object());
  EXPECT_TRUE(focus.ok);
  EXPECT_EQ(host.main.forced, 1);
  auto bad = call(host, "open_folder", json::object());
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value,
            "invalid args `path` for command `open_folder`: command open_folder missing required "
            "key path");
}

// open_folder starts the desktop's opener found through PATH; a stand-in records its
// arguments.
class OpenFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from `getenv` may no longer be valid after
    // `setenv`.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script writes one argument per line. It calls `/bin/mv` by its full path because PATH
    // holds nothing but this folder while the test runs.
    testkit::write_file(
        dir / "bin" / "xdg-open",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
        "/bin/mv \"$0.tmp\" \"$0.args\"\n");  // whole or not at all: the test may look at any time
    ::chmod((dir / "bin" / "xdg-open").c_str(), 0755);
    ::setenv("PATH", (dir / "bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  std::string recorded(bool expect) {
    auto file = dir / "bin" / "xdg-open.args";
    // The opener runs as a separate process, so its file may appear after the command has
    // answered. The loop allows 1000 waits of 10 ms, about 10 seconds; with `expect` false it
    // looks only once.
    for (int i = 0; expect && i < 1000 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(file)) return "";
    return testkit::read_file(file);
  }

  testkit::TempDir dir;
  std::string saved_path_;
};

TEST_F(OpenFolder, OpensAnExistingFolderAsOneArgument) {
  testkit::write_file(dir / "My Games" / "x.txt", "x");
  FakeHost host;
  auto out = call(host, "open_folder", {{"path", (dir / "My Games").string()}});
  // `ok` starts out false, so this shows that a reply came; the null value alone would also match
  // an untouched `Answer`.
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, nullptr);
  // The space in the name is the point: a path split into two arguments would be recorded as two
  // lines.
  EXPECT_EQ(recorded(true), (dir / "My Games").string() + "\n");
}

TEST_F(OpenFolder, AnythingButAFolderAnswersNullAndStartsNothing) {
  testkit::write_file(dir / "file.exe", "x");
  FakeHost host;
  // `-h` would be taken for an option if it ever reached the opener.
  for (auto path : {(dir / "missing").string(), (dir / "file.exe").string(), std::string(),
                    std::string("-h")}) {
    auto out = call(host, "open_folder", {{"path", path}});
    EXPECT_TRUE(out.ok) << path;
    EXPECT_EQ(out.value, nullptr) << path;
  }
  // Absence cannot be awaited, so this gives an opener started by mistake time to leave its file
  // before the single look below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(recorded(false), "");
}

}  // namespace
}  // namespace kavrin::shell
