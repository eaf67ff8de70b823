// A stand-in for a game in the end-to-end runs. It writes what it was started with (process
// id, working folder, open descriptors) beside its own executable, then maps a window that
// names its process in _NET_WM_PID, asks the window manager for the focus and stays a while.
//
//   kavrin_e2e_client [--seconds N] [--title TEXT] [--no-window]
//
// The launch command passes no arguments, so the report always goes to
// "<folder of the executable>/launch-report.txt", written whole and then renamed.
#include <dirent.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Descriptors as the process found them, before it opened any of its own.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(entry->d_name) == own) continue;
    char target[4096];
    std::string link = "/proc/self/fd/" + std::string(name);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    std::string what = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    out.push_back(std::string(name) + " " + what);
  }
  ::closedir(dir);
  return out;
}

void write_report(const std::vector<std::string>& fds) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  auto report = exe.parent_path() / "launch-report.txt";
  auto temp = exe.parent_path() / ".launch-report.tmp";
  std::string text = "pid " + std::to_string(::getpid()) + "\n";
  char cwd[4096];
  text += std::string("cwd ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (const auto& fd : fds) text += "fd " + fd + "\n";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::filesystem::rename(temp, report, ec);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

int show_window(const std::string& title, int seconds) {
  int screen_no = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
  if (xcb_connection_has_error(c)) {
    std::fputs("kavrin_e2e_client: no display\n", stderr);
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 320, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  uint32_t pid = static_cast<uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  xcb_map_window(c, w);
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
    std::free(event);
    if (mapped) break;
  }
  // As a pager would: the window manager grants this whatever the focus-stealing rules say.
  xcb_client_message_event_t msg{};
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = w;
  msg.type = atom(c, "_NET_ACTIVE_WINDOW");
  msg.data.data32[0] = 2;
  msg.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&msg));
  xcb_flush(c);
  ::sleep(static_cast<unsigned>(seconds));
  xcb_disconnect(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> fds = open_descriptors();
  int seconds = 30;
  std::string title = "Some Game";
  bool window = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    if (a == "--title" && i + 1 < argc) title = argv[++i];
    if (a == "--no-window") window = false;
  }
  write_report(fds);
  if (!window) return 0;
  return show_window(title, seconds);
}
