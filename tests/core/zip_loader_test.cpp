// The program's libzip forwarders: the library is opened by the first zip call, not at start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/zip.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin {
namespace {

using testkit::library_mapped;

// Exits 0 when libzip was not mapped before the first reads and is after them, with every
// thread's read whole.
[[noreturn]] void first_reads_from_eight_threads(const std::filesystem::path& archive) {
  if (library_mapped("libzip.so")) {
    std::fputs("libzip mapped before any call\n", stderr);
    std::_Exit(1);
  }
  std::atomic<int> arrived{0};
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++arrived;
      while (arrived < 8) std::this_thread::yield();
      auto reader = ZipReader::open(archive);
      if (!reader) return;
      std::string content;
      ZipFailure failure = reader->read(0, [&](std::string_view piece) {
        content.append(piece);
        return true;
      });
      if (!failure && content == "bzip2, which libzip decodes itself") ++whole;
    });
  }
  for (auto& t : threads) t.join();
  if (whole != 8 || !library_mapped("libzip.so")) {
    std::fprintf(stderr, "%d whole, mapped %d\n", whole.load(), library_mapped("libzip.so"));
    std::_Exit(1);
  }
  std::_Exit(0);
}

// In a process of its own (the test binary run again), so no earlier test has opened it.
TEST(ZipLoader, TheLibraryIsOpenedByTheFirstCallOfAnyThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testkit::TempDir dir;
  const auto archive = dir / "layer.zip";
  testkit::write_zip(archive, {{"a.txt", "bzip2, which libzip decodes itself", testkit::kBzip2}});
  EXPECT_EXIT(first_reads_from_eight_threads(archive), testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace kavrin
