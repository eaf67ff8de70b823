// Start to first paint of the real program beside a bare WebKitGTK window (bare_page) that
// loads the same page shell and entry script from files, started in turns in the same run;
// and the size of the entry script it embeds, beside the figures of the original program's
// asset set. Needs an X server with a window manager in DISPLAY and a session bus:
// bench/first_paint.py provides both.
//
//   first_paint_bench --kavrin PATH --bare PATH [--runs N] [--shots DIR]
//
// With --shots, the first frame of each side's first counted start is saved as
// DIR/first-frame-<side>-<width>x<height>.png.
//
// Read back from the X server: "first paint" is the first moment most of the window shows the
// background colour (a window not painted yet reads back black), "interface" the first moment
// it shows anything besides background and black, the page's own first frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

pid_t spawn_quiet(std::vector<std::string> args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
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

// The window as an RGB PNG, read back whole, named `stem` + "-<width>x<height>.png".
bool save_png(X& x, xcb_window_t w, const std::string& stem) {
  auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
  if (g == nullptr) return false;
  const std::uint32_t width = g->width, height = g->height;
  std::free(g);
  const std::string file =
      stem + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    auto* img = xcb_get_image_reply(
        x.c,
        xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), 1, ~0u),
        nullptr);
    if (img == nullptr) return false;
    const auto* data = xcb_get_image_data(img);
    raw += '\0';  // no filter
    for (std::uint32_t i = 0; i < width; ++i) {
      raw += static_cast<char>(data[4 * i + 2]);
      raw += static_cast<char>(data[4 * i + 1]);
      raw += static_cast<char>(data[4 * i]);
    }
    std::free(img);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                6) != Z_OK)
    return false;
  packed.resize(packed_size);
  auto be32 = [](std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    return b;
  };
  auto chunk = [&](const char* type, const std::string& body) {
    std::string typed = std::string(type, 4) + body;
    auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(body.size())) + typed +
           be32(static_cast<std::uint32_t>(crc));
  };
  std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  std::ofstream out(file, std::ios::binary);
  out << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header) << chunk("IDAT", packed)
      << chunk("IEND", "");
  return static_cast<bool>(out);
}

struct Times {
  double window_ms = 0, paint_ms = 0, content_ms = 0;
};

std::optional<Times> one_run(X& x, const std::vector<std::string>& command,
                             const std::string& shot = "") {
  auto t0 = Clock::now();
  pid_t pid = spawn_quiet(command);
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
          if (!shot.empty() && !save_png(x, *win, shot))
            std::fprintf(stderr, "could not save %s\n", shot.c_str());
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

// Every embedded file, decompressed, under `dir` by its URL path: what the bare page serves.
bool write_assets(const kavrin::platform::AssetSet& set, const std::filesystem::path& dir) {
  for (const auto& asset : set.entries) {
    auto bytes = kavrin::platform::asset_bytes(set, asset.path);
    if (!bytes) return false;
    std::filesystem::path file = dir / std::string(asset.path.substr(1));
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) return false;
  }
  return true;
}

std::string thousands(std::size_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kavrin, bare, shots;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kavrin" && i + 1 < argc) kavrin = argv[++i];
    if (a == "--bare" && i + 1 < argc) bare = argv[++i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--shots" && i + 1 < argc) shots = argv[++i];
  }
  if (kavrin.empty() || bare.empty()) {
    std::fputs("usage: first_paint_bench --kavrin PATH --bare PATH [--runs N]\n", stderr);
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

  const char* base = std::getenv("KAVRIN_E2E_ROOT");
  std::string folder = std::string(base != nullptr ? base : "/tmp") + "/bare-page-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || !write_assets(set, folder)) {
    std::fprintf(stderr, "cannot write the page's files under %s\n", folder.c_str());
    return 1;
  }

  struct Side {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> window, paint, content;
  };
  Side sides[] = {{"kavrin", {kavrin}, {}, {}, {}}, {"bare page", {bare, folder}, {}, {}, {}}};
  // One warm-up start each (not counted), then the two in turns, swapping who goes first, so
  // that the machine's drift and a warm file cache fall on both alike.
  for (int i = -1; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      Side& side = sides[(i + k + 2) % 2];
      std::string shot;
      if (i == 0 && !shots.empty()) {
        std::string name = side.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        shot = shots + "/first-frame-" + name;
      }
      auto t = one_run(x, side.command, shot);
      if (!t) {
        std::fprintf(stderr, "%s: no window or no interface within 30 s\n", side.name);
        return 1;
      }
      if (i < 0) continue;
      side.window.push_back(t->window_ms);
      side.paint.push_back(t->paint_ms);
      side.content.push_back(t->content_ms);
      std::printf("run %d %-9s: window %4.0f ms, first paint %4.0f ms, interface %4.0f ms\n", i + 1,
                  side.name, t->window_ms, t->paint_ms, t->content_ms);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const Side& ours = sides[0];
  const Side& anchor = sides[1];
  std::printf("medians over %d runs       kavrin   bare page   ratio\n", runs);
  auto row = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::printf("  start to %-13s %6.0f ms  %6.0f ms   %.3f\n", what, median(a), median(b),
                median(a) / median(b));
  };
  row("window", ours.window, anchor.window);
  row("first paint", ours.paint, anchor.paint);
  row("interface", ours.content, anchor.content);
  xcb_disconnect(x.c);
  return 0;
}
