// Layer extraction against unzip and bsdtar on the same archives in one run: many small files,
// and a few big ones. Then the same many-files shape with twice the files, to show our time
// grows linearly (no per-entry scan of the lists or the inventory). Last, the whole install
// (download over loopback, extraction with backups, the manifest kept ahead of the changes and
// written at the end, the marker) against curl + unzip fetching and unpacking the same archive
// from the same server.
//
//   install_extract_bench [--files N] [--big-mb MB] [--big-count K] [--work DIR]
//
// Defaults: 20000 files, 256 MB in 4 files. --big-mb 2048 gives the 2 GB case. The archives go
// to a folder in the private work base unless --work names one.
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "core/workdir.hpp"
#include "core/zip.hpp"
#include "filler.hpp"
#include "installer/install.hpp"
#include "installer/layers.hpp"

namespace fs = std::filesystem;
using namespace kavrin;

namespace {

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

using bench::filler;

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

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void fresh(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

double run_ours(const fs::path& archive, const fs::path& out) {
  fresh(out);
  NullSink sink;
  installer::InstallLists lists;
  installer::InventoryIndex inventory;
  installer::InstallFilters filters{true, true, true};
  auto t0 = std::chrono::steady_clock::now();
  Status st = installer::extract_layer(sink, archive, out, lists, {}, {}, filters, inventory);
  double s = seconds_since(t0);
  if (!st.empty()) throw std::runtime_error("ours: " + st);
  return s;
}

std::optional<double> run_tool(const char* tool, std::vector<std::string> args,
                               const fs::path& out) {
  auto program = find_in_path(tool);
  if (!program) return std::nullopt;
  fresh(out);
  auto t0 = std::chrono::steady_clock::now();
  auto r = run_capture({*program, std::move(args), {}, {}});
  double s = seconds_since(t0);
  if (!r || !r->exit.ok()) throw std::runtime_error(fmt::format("{} failed", tool));
  return s;
}

// Resets the peak resident size (Linux: 5 to clear_refs), so a later peak_rss_mb covers only
// what ran in between.
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

long peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

std::string show(std::optional<double> s) {
  return s ? fmt::format("{:8.2f} s", *s) : std::string("   (none)");
}

void compare(const char* label, const fs::path& archive, const fs::path& work) {
  const fs::path out = work / "out";
  double ours = run_ours(archive, out);
  auto unzip = run_tool("unzip", {"-q", "-o", archive.string(), "-d", out.string()}, out);
  auto bsdtar = run_tool("bsdtar", {"-xf", archive.string(), "-C", out.string()}, out);
  double fastest = ours;
  if (unzip) fastest = std::min(fastest, *unzip);
  if (bsdtar) fastest = std::min(fastest, *bsdtar);
  fmt::print("{:<28} ours {}   unzip {}   bsdtar {}   ours/fastest {:.2f}\n", label, show(ours),
             show(unzip), show(bsdtar), ours / fastest);
  fresh(out);
}

// A static file server on 127.0.0.1 for the whole-install runs: one thread per connection,
// one request per connection, files sent with sendfile.
class FileServer {
 public:
  explicit FileServer(fs::path root) : root_(std::move(root)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0)
      throw std::runtime_error("file server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }
  std::string url(const std::string& name) const {
    return fmt::format("http://127.0.0.1:{}/{}", port_, name);
  }

 private:
  void accept_loop() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::thread([this, c] { serve(c); }).detach();
    }
  }
  void serve(int c) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string name = head.substr(sp1 + 2, sp2 - sp1 - 2);
    int f = ::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f < 0 || ::fstat(f, &st) != 0) {
      std::string miss = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, miss.data(), miss.size());
    } else {
      std::string ok = fmt::format(
          "HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", st.st_size);
      (void)!::write(c, ok.data(), ok.size());
      off_t at = 0;
      while (at<st.st_size&& ::sendfile(c, f, &at, static_cast<std::size_t>(st.st_size - at))> 0) {
      }
    }
    if (f >= 0) ::close(f);
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }
  fs::path root_;
  int fd_ = -1;
  unsigned short port_ = 0;
};

// Our whole install of one archive into a fresh game folder that already holds a few of its
// files as originals (so backups are made), timed from the command's start to its last event.
double run_install(const std::string& url, const fs::path& game) {
  fresh(game);
  {
    std::ofstream(game / "Game.exe") << "oyun";
    fs::create_directories(game / "Data/Pack000");
    for (int i = 0; i < 200; i += 7)
      std::ofstream(game / fmt::format("Data/Pack000/Dosya_{:06}.txt", i)) << "orijinal";
  }
  NullSink sink;
  HeadlessApp app(sink, {"bench"});
  app.resource_dir_ = game / "no-resources";
  installer::InstallPayload p;
  p.urls.base = url;
  p.filters = {true, true, true};
  p.gameExePath = (game / "Game.exe").string();
  p.modType = "FULL_TR";
  p.versionName = "bench";
  p.versionId = 1;
  auto t0 = std::chrono::steady_clock::now();
  auto job = installer::prepare_install(app, std::move(p));
  if (!job) throw std::runtime_error("ours: " + job.error());
  installer::run_install_worker(std::move(*job));
  double s = seconds_since(t0);
  if (!fs::exists(game / "Kavrin Dub-Sub_manifest.json"))
    throw std::runtime_error("ours: no manifest");
  return s;
}

std::optional<double> run_curl_unzip(const std::string& url, const fs::path& work,
                                     const fs::path& out) {
  auto curl = find_in_path("curl");
  auto unzip = find_in_path("unzip");
  if (!curl || !unzip) return std::nullopt;
  fresh(out);
  const fs::path download = work / "curl-download.zip";
  auto t0 = std::chrono::steady_clock::now();
  auto got = run_capture({*curl, {"-s", "-f", "-o", download.string(), url}, {}, {}});
  if (!got || !got->exit.ok()) throw std::runtime_error("curl failed");
  auto r = run_capture({*unzip, {"-q", "-o", download.string(), "-d", out.string()}, {}, {}});
  double s = seconds_since(t0);
  if (!r || !r->exit.ok()) throw std::runtime_error("unzip failed");
  std::error_code ec;
  fs::remove(download, ec);
  return s;
}

void compare_install(const char* label, const FileServer& server, const std::string& archive,
                     const fs::path& work) {
  const std::string url = server.url(archive);
  // Best of three each; the first runs warm the page cache for both sides.
  double ours = 1e9;
  std::optional<double> anchor;
  for (int r = 0; r < 3; ++r) {
    ours = std::min(ours, run_install(url, work / "game"));
    auto a = run_curl_unzip(url, work, work / "out");
    if (a) anchor = anchor ? std::min(*anchor, *a) : *a;
  }
  fmt::print("{:<28} ours {}   curl+unzip {}   ours/anchor {}\n", label, show(ours), show(anchor),
             anchor ? fmt::format("{:.2f}", ours / *anchor) : std::string("-"));
  fresh(work / "game");
  fresh(work / "out");
}

}  // namespace

int main(int argc, char** argv) {
  int files = 20000;
  std::uint64_t big_mb = 256;
  int big_count = 4;
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files")
      files = std::atoi(argv[i + 1]);
    else if (a == "--big-mb")
      big_mb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--big-count")
      big_count = std::atoi(argv[i + 1]);
    else if (a == "--work")
      work = argv[i + 1];
    else {
      fmt::print(stderr, "unknown option {}\n", a);
      return 2;
    }
  }
  std::optional<TempFolder> scratch;
  if (work.empty()) {
    auto made = make_temp_folder("extract-bench-");  // in the private work base
    if (!made) {
      fmt::print(stderr, "bench failed: {}\n", made.error());
      return 1;
    }
    scratch.emplace(std::move(*made));
    work = scratch->path();
  }
  try {
    fresh(work);
    const fs::path many = work / "many.zip", twice = work / "twice.zip", big = work / "big.zip";
    fmt::print("building archives in {} ...\n", work.string());
    build_many(many, files);
    build_many(twice, files * 2);
    build_big(big, work, big_mb, big_count);

    compare(fmt::format("{} files", files).c_str(), many, work);
    compare(fmt::format("{} MB in {} files", big_mb, big_count).c_str(), big, work);
    // Our own peak while extracting the big archive once more.
    reset_peak_rss();
    long before = peak_rss_mb();
    run_ours(big, work / "out");
    fmt::print("our peak memory extracting {} MB: {} MB (resident before: {} MB)\n", big_mb,
               peak_rss_mb(), before);

    // Best of three each, so one slow run does not decide the ratio.
    double one = 1e9, two = 1e9;
    for (int r = 0; r < 3; ++r) {
      one = std::min(one, run_ours(many, work / "out"));
      two = std::min(two, run_ours(twice, work / "out"));
    }
    double ratio = two / one;
    fmt::print("doubling: {} files {:.2f} s, {} files {:.2f} s, ratio {:.2f} ({})\n", files, one,
               files * 2, two, ratio, ratio < 2.6 ? "linear" : "GROWS FASTER THAN LINEAR");

    // The whole install, beside curl + unzip doing the same download and unpacking.
    FileServer server(work);
    compare_install(fmt::format("install, {} files", files).c_str(), server, "many.zip", work);
    compare_install(fmt::format("install, {} MB", big_mb).c_str(), server, "big.zip", work);
    std::error_code ec;
    fs::remove_all(work, ec);
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench failed: {}\n", e.what());
    return 1;
  }
  return 0;
}
