// Layer extraction against unzip and bsdtar on the same archives in one run: many small files,
// and a few big ones. Then the same many-files shape with twice the files, to show our time
// grows linearly (no per-entry scan of the lists or the inventory).
//
//   install_extract_bench [--files N] [--big-mb MB] [--big-count K] [--work DIR]
//
// Defaults: 20000 files, 256 MB in 4 files. --big-mb 2048 gives the 2 GB case. The archives go
// to a folder in the private work base unless --work names one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/events.hpp"
#include "core/process.hpp"
#include "core/workdir.hpp"
#include "core/zip.hpp"
#include "installer/layers.hpp"

namespace fs = std::filesystem;
using namespace kavrin;

namespace {

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

// Text-like bytes that Deflate shrinks to about a third, never the same twice.
std::string filler(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = "etaoin shrdlu,.\n"[x & 15];
  }
  return out;
}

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
    std::error_code ec;
    fs::remove_all(work, ec);
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench failed: {}\n", e.what());
    return 1;
  }
  return 0;
}
