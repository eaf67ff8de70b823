// The program's libzip forwarders: the library is opened by the first zip call, not at start.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/zip.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin {
namespace {

// In a process of its own (the test binary run again), so no earlier test has opened it.
TEST(ZipLoader, TheLibraryIsOpenedByTheFirstCallOfAnyThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testkit::TempDir dir;
  const auto archive = dir / "layer.zip";
  testkit::write_zip(archive, {{"a.txt", "bzip2, which libzip decodes itself", testkit::kBzip2}});
  // Threads making the first read together all read the entry whole.
  auto read_whole = [&] {
    auto reader = ZipReader::open(archive);
    if (!reader) return false;
    std::string content;
    ZipFailure failure = reader->read(0, [&](std::string_view piece) {
      content.append(piece);
      return true;
    });
    return !failure && content == "bzip2, which libzip decodes itself";
  };
  EXPECT_EXIT(testkit::exit_whether_first_calls_open("libzip.so", 8, read_whole),
              testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace kavrin
