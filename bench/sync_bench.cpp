// A workspace sync over loopback beside `curl --parallel --parallel-max 8` and `aria2c -j 8`
// fetching the same files from the same keep-alive server, in one run: 200 files of 1 MB
// behind 20 ms of server latency, 20 files of 100 MB, and one file of 2 GB (with our resident
// set's growth). Prints each time, our ratio to the fastest, and how many connections each
// tool opened (a tool that reused none would open one per file).
//
//   sync_bench [--skip-big]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "core/workdir.hpp"
#include "sync/run.hpp"
#include "testkit/http_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kavrin::testkit::HttpExchange;
using kavrin::testkit::HttpReply;

// One row of the result table: `files` downloads of `size` bytes each, with `latency` waited
// before every reply. Zero latency means no pause at all.
struct Workload {
  std::string name;
  int files;
  std::uint64_t size;
  std::chrono::milliseconds latency;
};

// The body is sent in pieces of this size from one shared buffer, so even the 2 GB file is never
// held whole by the server.
constexpr std::size_t kPiece = 1 << 20;

// Answers every request with `w.size` bytes whatever the path, so the index in a URL only makes
// the names differ. `piece_` is declared before `server_` because the handler reads it: it is
// built first and destroyed last. The handler also holds `this`, so the object must stay where it
// was built.
class Server {
 public:
  explicit Server(const Workload& w)
      : piece_(kPiece, 'k'),
        server_(
            [this, w](const HttpExchange&, HttpReply& r) {
              // The pause comes before the head of each reply, so it is paid per request, not per
              // connection. With 200 files, 8 at a time and 20 ms each, a tool needs at least 200
              // / 8 x 20 = 500 ms.
              if (w.latency.count() > 0) r.pause(w.latency);
              if (!r.send(kavrin::testkit::http_keep_alive_head(200, w.size))) return;
              for (std::uint64_t sent = 0; sent < w.size;) {
                // The minimum is taken in 64 bits and only then narrowed; the last piece may be
                // shorter than the buffer.
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, w.size - sent));
                if (!r.send(std::string_view(piece_).substr(0, n))) return;
                sent += n;
              }
            },
            kavrin::testkit::Connections::keep_alive) {}
  std::string url(int i) const { return server_.url(fmt::format("/media/f{:04}.bin", i)); }
  std::size_t connections() const { return server_.connections(); }

 private:
  std::string piece_;
  kavrin::testkit::LoopbackHttpServer server_;
};

// Finds the line of /proc/self/status that starts with `key`, colon included. `stol` skips the
// padding and stops before the ` kB` unit. Returns -1 when no line matches.
long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stol(line.substr(std::string_view(key).size()));
  return -1;
}

// Leaves out the `.kavrin_manifest.json` file, which is not one of the served files and would
// spoil the comparison with the expected total. A folder that cannot be opened counts as 0 bytes.
std::uint64_t bytes_in(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && e.path().filename() != ".kavrin_manifest.json")
      total += e.file_size(ec);
  return total;
}

// Seconds, or nullopt when the tool failed or fetched the wrong number of bytes.
using Timing = std::optional<double>;

Timing ours(const Server& server, const Workload& w, const fs::path& dir, long* grown_kb) {
  kavrin::RecordingSink sink;
  kavrin::HeadlessApp app(sink, {});
  std::vector<kavrin::sync::SyncFile> files;
  for (int i = 0; i < w.files; ++i) {
    kavrin::sync::SyncFile f;
    f.fileId = i;
    f.fileName = fmt::format("f{:04}.bin", i);
    f.folderPath = "media";
    f.fileSize = w.size;
    f.createdAt = "bench";
    f.url = server.url(i);
    files.push_back(std::move(f));
  }
  // Writing 5 resets the kernel's peak (VmHWM) to the current resident size, so an earlier
  // workload's peak does not count here. The temporary stream closes at the end of the statement,
  // so the write happens before VmRSS is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long start_kb = status_kb("VmRSS:");
  const auto t0 = Clock::now();
  auto r = kavrin::sync::sync_project_files(app, dir.string(), std::move(files), "");
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // Peak minus starting size: from 20,000 kB to a peak of 52,000 kB reports 32,000.
  if (grown_kb != nullptr) *grown_kb = status_kb("VmHWM:") - start_kb;
  // A returned list with entries counts as failure just like an error; its first entry is printed.
  if (!r || !r->empty()) {
    std::fprintf(stderr, "our run failed: %s\n", r ? (*r)[0].c_str() : r.error().c_str());
    return std::nullopt;
  }
  return secs;
}

Timing tool(const std::string& program, std::vector<std::string> args) {
  kavrin::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  std::string err;
  const auto t0 = Clock::now();
  auto r = kavrin::run_process(spec, [&](kavrin::Stream s, std::string_view line) {
    // The size is checked before a line is added, so the kept text can pass 2,000 bytes by one
    // line. Stdout lines are dropped.
    if (s == kavrin::Stream::Err && err.size() < 2000) (err += line) += '\n';
  });
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!r || !r->ok()) {
    std::fprintf(stderr, "%s failed: %s%s\n", program.c_str(), r ? "" : r.error().c_str(),
                 err.c_str());
    return std::nullopt;
  }
  return secs;
}

Timing curl(const Server& server, const Workload& w, const fs::path& dir) {
  fs::create_directories(dir);
  // The list sits beside `dir`, not in it, so `bytes_in` does not count it.
  const fs::path config = dir.parent_path() / "curl.config";
  std::ofstream out(config);
  for (int i = 0; i < w.files; ++i)
    out << fmt::format("url = \"{}\"\noutput = \"{}\"\n", server.url(i),
                       (dir / fmt::format("f{:04}.bin", i)).string());
  // Closed before the tool starts, so that it reads the whole list and not just what was already
  // flushed.
  out.close();
  // `--fail` turns an HTTP error into a bad exit code instead of a saved error page.
  return tool("curl", {"--parallel", "--parallel-max", "8", "--silent", "--show-error", "--fail",
                       "--noproxy", "*", "--config", config.string()});
}

Timing aria2(const Server& server, const Workload& w, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path list = dir.parent_path() / "aria2.list";
  std::ofstream out(list);
  for (int i = 0; i < w.files; ++i) out << fmt::format("{}\n  out=f{:04}.bin\n", server.url(i), i);
  out.close();
  // Up to 8 files at once, each over a single connection and unsplit, to match the curl setup.
  // `--no-conf` keeps the user's own settings out of the run.
  return tool("aria2c", {"-j", "8", "-x", "1", "-s", "1", "--file-allocation=none", "--quiet",
                         "--allow-overwrite=true", "--auto-file-renaming=false", "--no-conf",
                         "--all-proxy=", "-d", dir.string(), "-i", list.string()});
}

// Both forms are 10 characters wide, matching the `%10s` columns, for times below 10,000 s.
std::string shown(const Timing& t) {
  return t ? fmt::format("{:8.3f} s", *t) : std::string("  failed  ");
}

}  // namespace

int main(int argc, char** argv) {
  bool skip_big = argc > 1 && std::string_view(argv[1]) == "--skip-big";
  // Proxy settings in the environment could send the loopback requests elsewhere.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  std::vector<Workload> workloads = {
      {"200 x 1 MB, 20 ms latency", 200, 1ull << 20, std::chrono::milliseconds(20)},
      {"20 x 100 MB", 20, 100ull << 20, std::chrono::milliseconds(0)},
  };
  // 2048 << 20 is 2,147,483,648, one more than a signed 32-bit int can hold, hence the `ull`.
  if (!skip_big) workloads.push_back({"1 x 2 GB", 1, 2048ull << 20, std::chrono::milliseconds(0)});

  auto base = kavrin::make_temp_folder("sync-bench-");
  if (!base) {
    std::fprintf(stderr, "%s\n", base.error().c_str());
    return 1;
  }
  std::printf("%-28s %10s %10s %10s   %s\n", "workload", "ours", "curl", "aria2c",
              "ours / fastest");
  bool all_ok = true;
  for (const auto& w : workloads) {
    Server server(w);
    const std::uint64_t want = static_cast<std::uint64_t>(w.files) * w.size;
    std::vector<std::size_t> opened;
    // Runs one tool in an empty folder of its own. The server's connection count only grows during
    // a workload, so the tool's share is the difference before and after. An entry goes into
    // `opened` even when the fetch fails, which keeps its indexes in call order: ours, curl,
    // aria2c.
    auto measure = [&](const char* who, auto&& fetch) -> Timing {
      const fs::path dir = base->path() / who;
      std::error_code ec;
      fs::remove_all(dir, ec);
      const std::size_t before = server.connections();
      Timing t = fetch(dir);
      opened.push_back(server.connections() - before);
      if (t && bytes_in(dir) != want) {
        std::fprintf(stderr, "%s fetched %llu bytes, not %llu\n", who,
                     static_cast<unsigned long long>(bytes_in(dir)),
                     static_cast<unsigned long long>(want));
        t.reset();
      }
      // Frees the disk before the next tool fetches the same bytes; `fetch` times itself, so this
      // is not measured.
      fs::remove_all(dir, ec);
      return t;
    };
    long grown_kb = 0;
    Timing t_ours =
        measure("ours", [&](const fs::path& d) { return ours(server, w, d, &grown_kb); });
    Timing t_curl = measure("curl", [&](const fs::path& d) { return curl(server, w, d); });
    Timing t_aria = measure("aria2", [&](const fs::path& d) { return aria2(server, w, d); });
    std::string ratio = "-";
    if (t_ours) {
      // Starting from our own time keeps the ratio at 1.00 or more. With ours at 1.2 s, curl at
      // 1.0 s and aria2c failed, it shows 1.20.
      double fastest = *t_ours;
      for (const Timing& t : {t_curl, t_aria})
        if (t) fastest = std::min(fastest, *t);
      ratio = fmt::format("{:.2f}", *t_ours / fastest);
    }
    all_ok = all_ok && t_ours && t_curl && t_aria;
    std::printf(
        "%-28s %10s %10s %10s   %s   (our resident set grew %ld kB; connections opened: ours "
        "%zu, curl %zu, aria2c %zu)\n",
        w.name.c_str(), shown(t_ours).c_str(), shown(t_curl).c_str(), shown(t_aria).c_str(),
        ratio.c_str(), grown_kb, opened[0], opened[1], opened[2]);
    // Shows each row as soon as its workload ends, even when stdout is a pipe.
    std::fflush(stdout);
  }
  return all_ok ? 0 : 1;
}
