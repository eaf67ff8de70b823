// The ZIP reader over any bytes: every entry is read to its end or refused, never more than
// its stated size comes out, and what reads whole has exactly that size.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/zip.hpp"
#include "fuzz.hpp"

using namespace kavrin;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path file =
      (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("kavrin-fuzz-" + std::to_string(::getpid()) + ".zip");
  FUZZ_CHECK(write_file_atomic(file, fuzz::text_of(data, size)).empty());
  auto reader = ZipReader::open(file);
  if (!reader) return 0;
  std::uint64_t budget = std::uint64_t{64} << 20;  // a bomb stops here, not in the sanitizer
  for (std::uint64_t i = 0; i < reader->size() && budget > 0; ++i) {
    auto entry = reader->entry(i);
    if (!entry) continue;
    std::uint64_t produced = 0;
    bool stopped = false;
    ZipFailure st = reader->read(i, [&](std::string_view chunk) {
      produced += chunk.size();
      if (chunk.size() > budget) {
        stopped = true;
        return false;
      }
      budget -= chunk.size();
      return true;
    });
    FUZZ_CHECK(produced <= entry->size);
    if (!st) FUZZ_CHECK(produced == entry->size && !stopped);
  }
  return 0;
}
