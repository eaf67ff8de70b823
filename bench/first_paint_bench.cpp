// Start to first paint of the real program, and the size of the entry script it embeds,
// beside the figures of the original program's asset set. Needs an X server with a window
// manager in DISPLAY and a session bus: bench/first_paint.py provides both.
//
//   first_paint_bench --kavrin PATH [--runs N]
//
// Read back from the X server: "first paint" is the first moment most of the window shows the
// background colour (a window not painted yet reads back black), "interface" the first moment
// it shows anything besides background and black, the page's own first frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/assets.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kBackground = 0x1d1d1f;
constexpr std::size_t kAnchorEntryRaw = 1117930;
constexpr std::size_t kAnchorEntryStored = 303918;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t spawn_quiet(const std::string& program) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

struct X {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t client_list = 0, wm_pid = 0;

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
    if (r != nullptr && r->format == 32) {
      auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }

  std::optional<xcb_window_t> window_of(pid_t pid) {
    for (auto w : cardinals(root, client_list, XCB_ATOM_WINDOW)) {
      auto p = cardinals(w, wm_pid, XCB_ATOM_CARDINAL);
      if (!p.empty() && p[0] == static_cast<std::uint32_t>(pid)) return w;
    }
    return std::nullopt;
  }

  struct Look {
    bool background = false;  // most of the window shows the background colour
    bool content = false;     // some pixel is neither background nor black
  };

  // nullopt while the window cannot be read (not viewable yet). Reads every eighth row, so
  // that polling does not slow down the X server the program paints through.
  std::optional<Look> look(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (g == nullptr) return std::nullopt;
    std::uint16_t width = g->width, height = g->height;
    std::free(g);
    std::vector<xcb_get_image_cookie_t> rows;
    for (std::uint16_t y = 0; y < height; y += 8)
      rows.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<int16_t>(y),
                                   width, 1, ~0u));
    Look out;
    std::size_t background = 0, pixels = 0;
    bool readable = true;
    for (auto cookie : rows) {
      auto* img = xcb_get_image_reply(c, cookie, nullptr);
      if (img == nullptr || (img->depth != 24 && img->depth != 32)) {
        readable = false;
        std::free(img);
        continue;
      }
      const auto* data = xcb_get_image_data(img);
      int length = xcb_get_image_data_length(img);
      for (int i = 0; i + 3 < length; i += 4, ++pixels) {
        std::uint32_t rgb = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        if (rgb == kBackground)
          ++background;
        else if (rgb != 0)
          out.content = true;
      }
      std::free(img);
    }
    if (!readable) return std::nullopt;
    out.background = background * 2 > pixels;
    return out;
  }
};

struct Times {
  double window_ms = 0, paint_ms = 0, content_ms = 0;
};

std::optional<Times> one_run(X& x, const std::string& kavrin) {
  auto t0 = Clock::now();
  pid_t pid = spawn_quiet(kavrin);
  if (pid < 0) return std::nullopt;
  Times t;
  std::optional<xcb_window_t> win;
  bool done = false;
  while (!done && ms_since(t0) < 30000) {
    if (!win) {
      win = x.window_of(pid);
      if (win) t.window_ms = ms_since(t0);
    }
    if (win) {
      if (auto look = x.look(*win)) {
        if (t.paint_ms == 0 && (look->background || look->content)) t.paint_ms = ms_since(t0);
        if (look->content) {
          t.content_ms = ms_since(t0);
          done = true;
        }
      }
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // The next copy must find the single-instance name free again and no window left.
  while (x.window_of(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!done) return std::nullopt;
  return t;
}

// The module script the page shell loads.
std::string entry_script(const kavrin::platform::AssetSet& set) {
  auto shell = kavrin::platform::asset_bytes(set, "/index.html");
  if (!shell) return {};
  std::string_view html = *shell;
  auto tag = html.find("<script type=\"module\"");
  if (tag == std::string_view::npos) return {};
  auto src = html.find("src=\"", tag);
  if (src == std::string_view::npos) return {};
  src += 5;
  auto end = html.find('"', src);
  return std::string(html.substr(src, end - src));
}

std::string thousands(std::size_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kavrin;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kavrin" && i + 1 < argc) kavrin = argv[++i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  if (kavrin.empty()) {
    std::fputs("usage: first_paint_bench --kavrin PATH [--runs N]\n", stderr);
    return 2;
  }

  auto set = kavrin::platform::embedded_ui_assets();
  std::string entry = entry_script(set);
  const auto* asset = entry.empty() ? nullptr : kavrin::platform::find_asset(set, entry);
  if (asset == nullptr) {
    std::fputs("the page shell names no entry script in the embedded assets\n", stderr);
    return 1;
  }
  std::printf("entry script %s\n", entry.c_str());
  std::printf("  raw     %11s bytes   anchor %11s   ratio %.3f\n",
              thousands(asset->raw_size).c_str(), thousands(kAnchorEntryRaw).c_str(),
              static_cast<double>(asset->raw_size) / kAnchorEntryRaw);
  std::printf("  stored  %11s bytes   anchor %11s   ratio %.3f\n", thousands(asset->size).c_str(),
              thousands(kAnchorEntryStored).c_str(),
              static_cast<double>(asset->size) / kAnchorEntryStored);

  X x;
  int screen = 0;
  x.c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(x.c)) {
    std::fputs("no X display (run through bench/first_paint.py)\n", stderr);
    return 1;
  }
  x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
  x.client_list = x.atom("_NET_CLIENT_LIST");
  x.wm_pid = x.atom("_NET_WM_PID");

  std::vector<double> window, paint, content;
  for (int i = 0; i < runs; ++i) {
    auto t = one_run(x, kavrin);
    if (!t) {
      std::fprintf(stderr, "run %d: no window or no interface within 30 s\n", i + 1);
      return 1;
    }
    window.push_back(t->window_ms);
    paint.push_back(t->paint_ms);
    content.push_back(t->content_ms);
    std::printf("run %d: window %.0f ms, first paint %.0f ms, interface %.0f ms\n", i + 1,
                t->window_ms, t->paint_ms, t->content_ms);
  }
  std::printf("start to window       median %.0f ms over %d runs\n", median(window), runs);
  std::printf("start to first paint  median %.0f ms over %d runs\n", median(paint), runs);
  std::printf("start to interface    median %.0f ms over %d runs\n", median(content), runs);
  xcb_disconnect(x.c);
  return 0;
}
