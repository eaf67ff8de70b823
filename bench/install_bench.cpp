// A user's install beside curl with unzip and curl piped into bsdtar, in one run.
//
// Ours is `kavrin-invoke --wait-event packer-finished download_and_install …` as a child
// process, events included (its stdout is drained and counted, as the interface takes them),
// timed from the start to its exit. The anchors fetch the same archive from the same
// keep-alive loopback server: `curl -o x.zip && unzip -q`, and `curl -s | bsdtar -xf -`.
// The three runs are interleaved; each figure is the median of --runs (3).
//
//   install_bench [--files N] [--big-mb MB] [--runs R] [--skip-big] [--skip-twice]
//                 [--cache DIR] [--invoke PATH] [--against PATH]
//
// Defaults: 20,000 files of about 330 B in folders of 500, 20,000 small files of 1 to 4 KB in
// 200 folders (and twice that, to show the time is linear), and 1,024 MB in four large
// compressible files. The archives are generated once and kept in --cache (the
// build folder's bench-cache/); the game folders and downloads live there too. --invoke runs
// another kavrin-invoke (an earlier build, say) in place of this build's; --against runs one
// beside ours in the same rounds. --skip-twice leaves out the doubled case.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "child.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/zip.hpp"
#include "filler.hpp"
#include "testkit/http_server.hpp"

namespace fs = std::filesystem;
using namespace kavrin;

namespace {

using bench::ChildResult;
using bench::exited_ok;
using bench::filler;
using bench::run_child;

void build_many(const fs::path& archive, int files) {
  auto w = ZipWriter::create(archive);
  if (!w) throw std::runtime_error(w.error());
  ZipEntryOptions o;
  for (int i = 0; i < files; ++i) {
    auto name = fmt::format("Data/Pack{:03}/Dosya_{:06}.txt", i % 200, i);
    if (auto st = w->add_bytes(name, filler(1024 + (i % 7) * 512, i), o); !st.empty())
      throw std::runtime_error(st);
  }
  if (auto st = w->finish(); !st.empty()) throw std::runtime_error(st);
}

// Many tiny files, folder after folder (500 each), as a mod of short texts is packed: the
// per-file work weighs most here, the content almost nothing.
void build_tiny(const fs::path& archive, int files) {
  auto w = ZipWriter::create(archive);
  if (!w) throw std::runtime_error(w.error());
  ZipEntryOptions o;
  for (int i = 0; i < files; ++i) {
    auto name = fmt::format("Data/Metin{:03}/Satir_{:06}.txt", i / 500, i);
    if (auto st = w->add_bytes(name, filler(280 + (i % 5) * 25, i), o); !st.empty())
      throw std::runtime_error(st);
  }
  if (auto st = w->finish(); !st.empty()) throw std::runtime_error(st);
}

void build_big(const fs::path& archive, const fs::path& scratch, std::uint64_t total_mb,
               int count) {
  auto w = ZipWriter::create(archive);
  if (!w) throw std::runtime_error(w.error());
  ZipEntryOptions o;
  o.level = 1;
  const std::uint64_t each = total_mb * 1024 * 1024 / static_cast<std::uint64_t>(count);
  std::vector<fs::path> sources;
  for (int i = 0; i < count; ++i) {
    auto src = scratch / fmt::format("big{}.bin", i);
    std::ofstream f(src, std::ios::binary | std::ios::trunc);
    const std::string block = filler(1 << 20, 1000 + i);
    for (std::uint64_t done = 0; done < each; done += block.size())
      f.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), each - done)));
    sources.push_back(src);
    if (auto st = w->add_file(fmt::format("Data/Büyük_{}.assets", i), src, o); !st.empty())
      throw std::runtime_error(st);
  }
  if (auto st = w->finish(); !st.empty()) throw std::runtime_error(st);
  std::error_code ec;
  for (auto& s : sources) fs::remove(s, ec);
}

// The archive under `cache`, built unless it is already there.
fs::path cached(const fs::path& cache, const std::string& name,
                const std::function<void(const fs::path&)>& build) {
  const fs::path path = cache / name;
  if (fs::exists(path)) return path;
  fmt::print("building {} ...\n", path.string());
  std::fflush(stdout);
  build(path);
  return path;
}

void fresh(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

// The archives over HTTP/1.1 keep-alive, as a content host serves them; the anchors and ours
// fetch from the same server.
std::unique_ptr<testkit::LoopbackHttpServer> archive_server(const fs::path& root) {
  return std::make_unique<testkit::LoopbackHttpServer>(
      [root](const testkit::HttpExchange& x, testkit::HttpReply& r) {
        const fs::path file = root / x.target.substr(1);
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec || x.target.find("..") != std::string::npos) {
          r.send(testkit::http_keep_alive_head(404, 0));
          return;
        }
        r.send(testkit::http_keep_alive_head(200, size, "Content-Type: application/zip\r\n"));
        if (x.method != "HEAD") r.send_file(file);
      },
      testkit::Connections::keep_alive);
}

struct Setup {
  fs::path invoke;
  std::optional<fs::path> earlier;  // --against: another kavrin-invoke, run in the same rounds
  fs::path work;                    // game folder, anchors' output, HOME and TMPDIR of our child
  std::optional<fs::path> curl, unzip, bsdtar, sh;
};

// A game folder with its executable and a few of the archive's files as originals, so the
// install makes some backups on the way.
fs::path fresh_game(const Setup& s) {
  const fs::path game = s.work / "game";
  fresh(game);
  std::ofstream(game / "Game.exe") << "oyun";
  fs::create_directories(game / "Data/Pack000");
  for (int i = 0; i < 200; i += 7)
    std::ofstream(game / fmt::format("Data/Pack000/Dosya_{:06}.txt", i)) << "orijinal";
  return game;
}

ChildResult run_ours(const Setup& s, const std::string& url, const fs::path& invoke) {
  const fs::path game = fresh_game(s);
  fresh(s.work / "tmp");
  fresh(s.work / "home");
  json payload = {
      {"payload",
       {{"urls", {{"base", url}, {"versionPatches", json::array()}, {"hotfixes", json::array()}}},
        {"inventory", json::array()},
        {"filters", {{"text", true}, {"audio", true}, {"art", true}}},
        {"gameExePath", (game / "Game.exe").string()},
        {"modType", "FULL_TR"},
        {"teamInfo", "Kavrin Ekibi"},
        {"versionName", "bench"},
        {"versionId", 1},
        {"serverTime", "2026-01-01T00:00:00Z"},
        {"isManual", false}}}};
  auto r = run_child(
      {invoke.string(), "--wait-event", "packer-finished", "--timeout", "3600",
       "download_and_install", payload.dump()},
      {"HOME=" + (s.work / "home").string(),
       "XDG_DATA_HOME=" + (s.work / "home/.local/share").string(),
       "XDG_CONFIG_HOME=" + (s.work / "home/.config").string(),
       "XDG_CACHE_HOME=" + (s.work / "home/.cache").string(), "TMPDIR=" + (s.work / "tmp").string(),
       "KAVRIN_RESOURCE_DIR=" + (s.work / "no-resources").string(), "LC_ALL=C.UTF-8"});
  if (!exited_ok(r) || r.last_line.find("packer-finished") == std::string::npos ||
      r.last_line.find("\"payload\":0") == std::string::npos)
    throw std::runtime_error("ours did not finish well: " + r.last_line);
  if (!fs::exists(game / "Kavrin Dub-Sub_manifest.json"))
    throw std::runtime_error("ours: no manifest");
  return r;
}

std::optional<ChildResult> run_curl_unzip(const Setup& s, const std::string& url) {
  if (!s.curl || !s.unzip || !s.sh) return std::nullopt;
  const fs::path out = s.work / "out";
  fresh(out);
  const fs::path download = s.work / "curl-download.zip";
  auto r = run_child(
      {s.sh->string(), "-c", "\"$1\" -s -f -o \"$2\" \"$3\" && \"$4\" -q -o \"$2\" -d \"$5\"", "sh",
       s.curl->string(), download.string(), url, s.unzip->string(), out.string()},
      {});
  std::error_code ec;
  fs::remove(download, ec);
  if (!exited_ok(r)) throw std::runtime_error("curl + unzip failed");
  return r;
}

std::optional<ChildResult> run_curl_bsdtar(const Setup& s, const std::string& url) {
  if (!s.curl || !s.bsdtar || !s.sh) return std::nullopt;
  const fs::path out = s.work / "out";
  fresh(out);
  auto r = run_child({s.sh->string(), "-c",
                      "set -o pipefail 2>/dev/null; \"$1\" -s -f \"$2\" | \"$3\" -xf - -C \"$4\"",
                      "sh", s.curl->string(), url, s.bsdtar->string(), out.string()},
                     {});
  if (!exited_ok(r)) throw std::runtime_error("curl | bsdtar failed");
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string show(std::optional<double> s) {
  return s ? fmt::format("{:7.2f} s", *s) : std::string("  (none)");
}

struct Figures {
  double ours = 0;
  long peak_mb = 0;
};

// A shared machine's figures move with its load: printed before and after the runs.
void print_load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  if (in >> one >> five) fmt::print("load average {} (1 min), {} (5 min)\n", one, five);
}

Figures compare(const Setup& s, const std::string& label, const std::string& url, int runs) {
  std::vector<double> ours, earlier, unzip, bsdtar;
  long peak_kb = 0;
  std::size_t lines = 0;
  for (int r = 0; r < runs; ++r) {
    if (s.earlier) earlier.push_back(run_ours(s, url, *s.earlier).seconds);
    auto o = run_ours(s, url, s.invoke);
    ours.push_back(o.seconds);
    peak_kb = std::max(peak_kb, o.peak_kb);
    lines = o.lines;
    if (auto a = run_curl_unzip(s, url)) unzip.push_back(a->seconds);
    if (auto b = run_curl_bsdtar(s, url)) bsdtar.push_back(b->seconds);
  }
  const double m = median(ours);
  std::optional<double> mu, mb;
  if (!unzip.empty()) mu = median(unzip);
  if (!bsdtar.empty()) mb = median(bsdtar);
  std::optional<double> anchor;
  std::string anchor_name = "-";
  if (mu) anchor = mu, anchor_name = "curl -o + unzip";
  if (mb && (!anchor || *mb < *anchor)) anchor = mb, anchor_name = "curl | bsdtar";
  fmt::print("{}\n", label);
  fmt::print("  ours {}   curl -o + unzip {}   curl | bsdtar {}\n", show(m), show(mu), show(mb));
  fmt::print("  ours {} vs faster anchor ({}) {}: ratio {}   [{} event lines, peak {} MB]\n",
             show(m), anchor_name, show(anchor),
             anchor ? fmt::format("{:.2f}", m / *anchor) : std::string("-"), lines, peak_kb / 1024);
  if (!earlier.empty()) {
    const double e = median(earlier);
    fmt::print("  ours {} vs the earlier build {}: ratio {:.2f}", show(m), show(e), m / e);
    if (anchor) fmt::print(" (the earlier build vs the anchor: {:.2f})", e / *anchor);
    fmt::print("\n");
  }
  std::fflush(stdout);
  return {m, peak_kb / 1024};
}

}  // namespace

int main(int argc, char** argv) {
  int files = 20000;
  std::uint64_t big_mb = 1024;
  int runs = 3;
  bool skip_big = false;
  bool skip_twice = false;
  fs::path cache = KAVRIN_BENCH_CACHE;
  fs::path invoke = KAVRIN_INVOKE;
  std::optional<fs::path> against;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a);
      return argv[++i];
    };
    try {
      if (a == "--files")
        files = std::stoi(value());
      else if (a == "--big-mb")
        big_mb = std::stoull(value());
      else if (a == "--runs")
        runs = std::max(1, std::stoi(value()));
      else if (a == "--skip-big")
        skip_big = true;
      else if (a == "--skip-twice")
        skip_twice = true;
      else if (a == "--cache")
        cache = value();
      else if (a == "--invoke")
        invoke = value();
      else if (a == "--against")
        against = value();
      else
        throw std::invalid_argument(a);
    } catch (const std::exception&) {
      fmt::print(stderr,
                 "usage: install_bench [--files N] [--big-mb MB] [--runs R] "
                 "[--skip-big] [--skip-twice] [--cache DIR] [--invoke PATH] [--against PATH]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // libzip makes and frees a Deflate state per entry; without this glibc hands the heap back
  // after each one and building the archives spends minutes in brk.
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  try {
    Setup s;
    s.invoke = invoke;
    s.earlier = against;
    s.curl = find_in_path("curl");
    s.unzip = find_in_path("unzip");
    s.bsdtar = find_in_path("bsdtar");
    s.sh = find_in_path("bash");
    fs::create_directories(cache);
    s.work = cache / "work";
    fresh(s.work);
    const fs::path archives = cache / "archives";
    fs::create_directories(archives);
    const std::string many = fmt::format("many-{}.zip", files);
    const std::string twice = fmt::format("many-{}.zip", files * 2);
    const std::string tiny = fmt::format("tiny-{}.zip", files);
    const std::string big = fmt::format("big-{}mb.zip", big_mb);
    cached(archives, many, [&](const fs::path& p) { build_many(p, files); });
    cached(archives, tiny, [&](const fs::path& p) { build_tiny(p, files); });
    if (!skip_twice) cached(archives, twice, [&](const fs::path& p) { build_many(p, files * 2); });
    if (!skip_big)
      cached(archives, big, [&](const fs::path& p) { build_big(p, archives, big_mb, 4); });

    auto server = archive_server(archives);
    fmt::print("ours: {}\n", s.invoke.string());
    if (s.earlier) fmt::print("earlier build, in the same rounds: {}\n", s.earlier->string());
    print_load();
    compare(
        s,
        fmt::format("install, {} files of about 330 B in {} folders", files, (files + 499) / 500),
        server->url("/" + tiny), runs);
    auto one = compare(s, fmt::format("install, {} small files (1 to 4 KB, 200 folders)", files),
                       server->url("/" + many), runs);
    if (!skip_twice) {
      auto two = compare(s, fmt::format("install, {} small files", files * 2),
                         server->url("/" + twice), runs);
      fmt::print("doubling the files: {:.2f} s -> {:.2f} s, x{:.2f} (linear is x2)\n", one.ours,
                 two.ours, two.ours / one.ours);
    }
    if (!skip_big) {
      auto b = compare(s, fmt::format("install, {} MB in 4 files", big_mb), server->url("/" + big),
                       runs);
      fmt::print("our peak resident memory: {} MB for {} MB of archive, {} MB for {} files\n",
                 b.peak_mb, big_mb, one.peak_mb, files);
    }
    print_load();
    std::error_code ec;
    fs::remove_all(s.work, ec);
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench failed: {}\n", e.what());
    return 1;
  }
  return 0;
}
