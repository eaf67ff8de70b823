// The kitchen's package sealing beside `zip -r -6` and `bsdtar --format zip` on the same tree, in
// one run: 2,000 files, 300 MB, mixed sizes (many small texts, some mid-sized, a few big media
// files; text-like and incompressible content mixed). Prints each tool's time and archive size,
// our peak memory while sealing, and the ratios.
//
//   seal_bench [--files N] [--mb MB] [--work DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/process.hpp"
#include "core/workdir.hpp"
#include "filler.hpp"
#include "mutfak_engine/seal.hpp"

namespace fs = std::filesystem;
using namespace kavrin;

namespace {

using bench::filler;

std::string noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// 90 % small texts, 9 % mid-sized files, 1 % big media; scaled so the total is `total`.
std::uint64_t make_tree(const fs::path& root, int files, std::uint64_t total) {
  std::vector<std::uint64_t> weights;
  std::uint64_t sum = 0;
  for (int i = 0; i < files; ++i) {
    std::uint64_t w = i % 100 == 0 ? 4000 : i % 10 == 0 ? 300 : 8;
    weights.push_back(w);
    sum += w;
  }
  std::uint64_t written = 0;
  for (int i = 0; i < files; ++i) {
    const std::uint64_t size = weights[i] * total / sum;
    const fs::path dir = root / fmt::format("Veri/Bölüm{:02}/Alt{}", i % 40, i % 7);
    fs::create_directories(dir);
    const bool media = i % 3 == 0;  // audio and video do not shrink
    const std::string bytes = media ? noise(size, i) : filler(size, i);
    std::ofstream(dir / fmt::format("dosya_{:04}.{}", i, media ? "ogg" : "json"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written += size;
  }
  fs::create_directories(root / "Boş/Klasör");
  return written;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Our sealing in a child, so its peak resident size is its own.
double seal_in_child(const fs::path& tree, const fs::path& archive, long* peak_kb) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    mutfak::PackageArchiveOptions options;
    options.modified = zip_dos_time(mutfak::unix_seconds_now());
    Status st = mutfak::write_package_archive(tree, archive, options);
    if (!st.empty()) std::fprintf(stderr, "sealing failed: %s\n", st.c_str());
    ::_exit(st.empty() ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  *peak_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return seconds_since(t0);
}

double run_tool(const fs::path& program, std::vector<std::string> args, const fs::path& cwd) {
  const auto t0 = std::chrono::steady_clock::now();
  auto run = run_capture({program, std::move(args), cwd, {}});
  if (!run || !run->exit.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(), run ? run->err.c_str() : "");
    std::exit(1);
  }
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 2000;
  std::uint64_t mb = 300;
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--work") work = argv[i + 1];
  }
  if (work.empty()) {
    auto base = private_work_base();
    if (!base) {
      std::fprintf(stderr, "%s\n", base.error().c_str());
      return 1;
    }
    work = *base / "seal_bench";
  }
  fs::remove_all(work);
  const fs::path tree = work / "output";
  const std::uint64_t bytes = make_tree(tree, files, mb << 20);
  fmt::print("tree: {} files, {:.1f} MB\n", files, bytes / 1048576.0);

  // Warm the cache for everyone.
  run_tool("tar", {"-cf", "/dev/null", "."}, tree);

  long peak_kb = 0;
  const double ours = seal_in_child(tree, work / "ours.zip", &peak_kb);
  const double zip = run_tool("zip", {"-r", "-6", "-q", (work / "zip.zip").string(), "."}, tree);
  const double bsdtar = run_tool("bsdtar",
                                 {"--format", "zip", "--options", "zip:compression-level=6", "-cf",
                                  (work / "bsdtar.zip").string(), "."},
                                 tree);
  const auto size = [&](const char* name) { return fs::file_size(work / name); };
  fmt::print("{:<24} {:>8} {:>14}\n", "", "seconds", "bytes");
  fmt::print("{:<24} {:>8.2f} {:>14}\n", "kavrin seal", ours, size("ours.zip"));
  fmt::print("{:<24} {:>8.2f} {:>14}\n", "zip -r -6", zip, size("zip.zip"));
  fmt::print("{:<24} {:>8.2f} {:>14}\n", "bsdtar --format zip", bsdtar, size("bsdtar.zip"));
  fmt::print("kavrin peak memory while sealing: {:.1f} MB\n", peak_kb / 1024.0);
  fmt::print(
      "size ratio kavrin / zip: {:.4f}; time ratio kavrin / zip: {:.2f}; kavrin / bsdtar: "
      "{:.2f}\n",
      static_cast<double>(size("ours.zip")) / size("zip.zip"), ours / zip, ours / bsdtar);
  fs::remove_all(work);
  return 0;
}
