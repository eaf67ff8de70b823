// Both JSON readers: whatever they accept re-encodes to itself, and reads back the same.
#include "core/json.hpp"
#include "fuzz.hpp"

using namespace kavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  auto strict = parse_strict(text);
  auto kept = parse_keep_duplicates(text);
  // Strict is the lenient reader minus a byte-order mark and repeated keys.
  if (strict) {
    FUZZ_CHECK(kept);
    FUZZ_CHECK(*strict.value == *kept.value);
  } else {
    FUZZ_CHECK(!strict.error.empty());
  }
  if (!kept) return 0;
  std::string compact = dump_compact(*kept.value);
  auto again = parse_keep_duplicates(compact);
  FUZZ_CHECK(again);
  FUZZ_CHECK(dump_compact(*again.value) == compact);
  auto pretty = parse_keep_duplicates(dump_pretty(*kept.value));
  FUZZ_CHECK(pretty);
  FUZZ_CHECK(dump_compact(*pretty.value) == compact);
  if (strict) {
    auto reread = parse_strict(compact);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(*reread.value == *strict.value);
  }
  // The reader's views never fail on what it built.
  members_sorted(*kept.value);
  describe(*kept.value);
  return 0;
}
