// The foreground window's claimed process against a private X server (Xvfb), where the test
// plays both the window manager (it sets the root's properties) and the game (it maps the
// window): an honest claim is answered, a window naming another program's pid is not, with
// the X-Resource extension and without it.
#include "platform/os/x11_foreground.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/detection.hpp"
#include "platform/os/process_table.hpp"
#include "platform/os/system_processes.hpp"
#include "testkit/child_process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::os {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// The program is the first of `args`.
pid_t spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
  std::string program = args.front();
  args.erase(args.begin());
  return testkit::spawn_process(program, args, actions);
}

using testkit::end_process;

// An X server of the test's own, on a display number it picks itself.
class PrivateX {
 public:
  explicit PrivateX(bool x_resource) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {kXvfb,       "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp",        "-screen",
                                     "0",         "640x480x24"};
    if (!x_resource) args.insert(args.end(), {"-extension", "X-Resource"});
    pid_ = spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateX() { end_process(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

// One X connection of this process: a "game" that maps a window claiming some pid.
struct Client {
  explicit Client(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  ~Client() { xcb_disconnect(c); }

  xcb_window_t window(std::uint32_t claimed_pid, bool map = true) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &claimed_pid);
    if (map) xcb_map_window(c, w);
    xcb_aux_sync();
    return w;
  }
  // What a window manager would publish: the active window and its list of clients.
  void manage(xcb_window_t active, const std::vector<xcb_window_t>& clients) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &active);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()),
                        clients.data());
    xcb_aux_sync();
  }
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  xcb_connection_t* c;
  xcb_window_t root;
};

class X11ForegroundTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    display_.emplace("DISPLAY", x_.display().c_str());
    victim_ = spawn({"/bin/sleep", "30"});
    ASSERT_GT(victim_, 0);
  }
  void TearDown() override { end_process(victim_); }

  PrivateX x_{GetParam()};
  std::optional<testkit::ScopedEnv> display_;
  pid_t victim_ = -1;  // a program with no window of its own
  const std::uint32_t self_ = static_cast<std::uint32_t>(::getpid());
};

TEST_P(X11ForegroundTest, AnHonestClaimIsAnsweredAndAForgedOneIsNot) {
  const bool x_resource = GetParam();
  const std::optional<std::uint32_t> self = self_, none;
  Client game(x_.display());
  X11Foreground probe;
  xcb_window_t honest = game.window(self_);
  game.manage(honest, {honest});
  EXPECT_EQ(probe.foreground_pid(), self);

  if (x_resource) {
    // The server knows this process opened the window's connection, not the one it names.
    xcb_window_t forged = game.window(static_cast<std::uint32_t>(victim_));
    game.manage(forged, {honest, forged});
    EXPECT_EQ(probe.foreground_pid(), none);
  }

  // Without the server's word the window must be a mapped top-level window of the list.
  xcb_window_t hidden = game.window(self_, false);
  game.manage(hidden, {honest, hidden});
  EXPECT_EQ(probe.foreground_pid(), x_resource ? self : none);
  game.manage(honest, {hidden});
  EXPECT_EQ(probe.foreground_pid(), x_resource ? self : none);
}

TEST_P(X11ForegroundTest, AClaimOnAnotherConnectionsProcessIsRefused) {
  // The victim's own window, on a connection of its own, and a second connection claiming
  // the same process: the X server's answer, or the two connections, give the forger away.
  Client owner(x_.display()), forger(x_.display());
  xcb_window_t real = owner.window(self_);
  xcb_window_t fake = forger.window(self_);
  owner.manage(fake, {real, fake});
  X11Foreground probe;
  if (GetParam()) {
    // Both connections are this process: the server cannot tell them apart, and says so.
    EXPECT_EQ(probe.foreground_pid(), std::optional<std::uint32_t>(self_));
  } else {
    EXPECT_EQ(probe.foreground_pid(), std::nullopt);
  }
  owner.manage(real, {real});
  EXPECT_EQ(probe.foreground_pid(), std::optional<std::uint32_t>(self_));
}

// The watcher over the real foreground window never reports the forged claim, so confirming
// that pid finds nothing and the program it names keeps running.
TEST(X11ForegroundWatch, AForgedPidIsNeverReportedNorEnded) {
  if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  PrivateX x(true);
  ASSERT_FALSE(x.display().empty());
  testkit::ScopedEnv display("DISPLAY", x.display().c_str());
  pid_t victim = spawn({"/bin/sleep", "30"});
  ASSERT_GT(victim, 0);
  Client game(x.display());
  xcb_window_t forged = game.window(static_cast<std::uint32_t>(victim));
  game.manage(forged, {forged});

  X11Foreground probe;
  games::WatchDeps deps;
  deps.list_processes = [] { return std::vector<ProcessRecord>{}; };  // everything is new
  deps.read_process = read_process;
  deps.foreground_pid = [&] { return probe.foreground_pid(); };
  deps.sleep = [](std::chrono::milliseconds) {};
  int reports = 0;
  deps.report = [&](const games::GameDetectedPayload&) { return ++reports, true; };
  games::watch_foreground_game(deps);
  EXPECT_EQ(reports, 0);

  auto confirmed =
      games::confirm_game_process(os::system_processes(), static_cast<std::uint32_t>(victim));
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), "Not found");
  EXPECT_EQ(::waitpid(victim, nullptr, WNOHANG), 0) << "the named program was ended";
  end_process(victim);
}

INSTANTIATE_TEST_SUITE_P(XResource, X11ForegroundTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace kavrin::os
