// Path rules: a normalised name is safe to join, whatever the input was.
#include <algorithm>
#include <string>

#include "core/paths.hpp"
#include "fuzz.hpp"

using namespace kavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  split_components(text);
  bool unsafe = has_unsafe_component(text);
  auto normal = normalize_relative(text);
  auto joined = safe_join("/games/Game", text);
  // Both calls must accept and refuse the same inputs. The dereference of joined further down
  // relies on this, since only normal is tested before it.
  FUZZ_CHECK(normal.has_value() == joined.has_value());
  backup_path_for(std::string(text));
  if (!normal) return 0;
  const std::string& n = *normal;
  FUZZ_CHECK(!n.empty());
  FUZZ_CHECK(!is_absolute_like(n));
  FUZZ_CHECK(!has_unsafe_component(n));
  FUZZ_CHECK(n.find('\\') == std::string::npos);
  FUZZ_CHECK(n.find('\0') == std::string::npos);
  auto parts = split_components(n);
  FUZZ_CHECK(std::none_of(parts.begin(), parts.end(),
                          [](std::string_view p) { return p == "." || p == ".."; }));
  FUZZ_CHECK(normalize_relative(n) == normal);
  // A name the manifest rule admits normalises to itself, "." and separators aside.
  if (!unsafe) {
    // For "./a/b" the loop drops "." and rebuilds "a/b", which must equal n. An empty or
    // absolute-looking result is exempt, because normalising may not return either.
    std::string plain;
    for (auto p : split_components(text))
      if (p != ".") plain += (plain.empty() ? "" : "/") + std::string(p);
    FUZZ_CHECK(plain.empty() || is_absolute_like(plain) || plain == n);
  }
  // lexically_relative compares text without touching the disk; a leading ".." would mean that the
  // join climbed out of the root.
  auto rel = joined->lexically_relative("/games/Game");
  FUZZ_CHECK(!rel.empty() && *rel.begin() != "..");
  return 0;
}
