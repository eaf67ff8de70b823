// The kitchen's text injection and codecs. Input: a rule path line, "original=translation"
// lines up to an empty line, then a document (JSON, CSV or plain text, any encoding).
// Properties: nothing crashes; a document survives injection as JSON that reads back the
// same; an empty map changes nothing; the plain replacement equals a slow reference; what
// decodes encodes back to the same bytes; CSV reads back what it wrote.
#include <string>
#include <vector>

#include "core/text.hpp"
#include "fuzz.hpp"
#include "mutfak_engine/csv.hpp"
#include "mutfak_engine/json_inject.hpp"
#include "mutfak_engine/text_codec.hpp"
#include "mutfak_engine/texts.hpp"

using namespace kavrin;
using namespace kavrin::mutfak;

namespace {

// Slow model of replace_all: the leftmost match wins, and among the keys that match there the
// longest. With keys "ab" and "abc" on "xabcd", nothing matches at 0, both match at 1 and "abc" is
// taken; "x" and the translation are appended, pos becomes 4 and the tail "d" follows.
std::string reference_replace(std::string_view text, const TranslationMap& map) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t best_start = 0, best_len = 0;
    const std::string_view* best = nullptr;
    // best is tested only after the whole map was tried at s, so keys at one start compete by
    // length and a later start cannot beat an earlier one.
    for (std::size_t s = pos; s < text.size() && best == nullptr; ++s)
      for (const auto& [k, v] : map)
        if (text.compare(s, k.size(), k) == 0 && k.size() > best_len)
          best_start = s, best_len = k.size(), best = &v;
    if (best == nullptr) break;
    out.append(text.substr(pos, best_start - pos)).append(*best);
    // Continues behind the key in the source text, so an inserted translation is not searched
    // again.
    pos = best_start + best_len;
  }
  return out.append(text.substr(pos));
}

// Injection changes a document in place, so each run gets a fresh copy and parsed stays the value
// to compare with. An empty map must leave the copy equal in both modes and in the call that takes
// the rule itself.
void check_document(const sorted_json& parsed, std::string_view rule, const TranslationMap& map) {
  const std::string widened = widen_wildcards(rule);
  const auto pieces = split_rule_path(widened);
  for (const char* mode : {"JOIN", "REPLACE"}) {
    sorted_json doc = parsed;
    inject_at_json_path(doc, pieces, mode, map);
    auto again = parse_text_document(dump_text_document(doc));
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == doc);
    sorted_json untouched = parsed;
    inject_at_json_path(untouched, pieces, mode, TranslationMap{});
    FUZZ_CHECK(untouched == parsed);
  }
  sorted_json doc = parsed;
  std::size_t count = 0;
  inject_translations(doc, rule, map, count);
  FUZZ_CHECK(parse_text_document(dump_text_document(doc)));
  // Checks one direction: nothing counted means nothing changed. A count above zero with an equal
  // document is let through.
  if (count == 0) FUZZ_CHECK(doc == parsed);
  sorted_json untouched = parsed;
  count = 0;
  inject_translations(untouched, rule, TranslationMap{}, count);
  FUZZ_CHECK(count == 0 && untouched == parsed);
}

void check_csv(std::string_view text) {
  const char delimiter = detect_csv_delimiter(text);
  auto records = parse_csv(text, delimiter);
  const std::string written = write_csv(records, delimiter);
  FUZZ_CHECK(parse_csv(written, delimiter) == records);
  // With no records there is no row that could show the delimiter, so detection is compared only
  // when some exist.
  if (!records.empty()) FUZZ_CHECK(detect_csv_delimiter(written) == delimiter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::text_of(data, size);
  const std::size_t rule_end = input.find('\n');
  if (rule_end == std::string_view::npos) return 0;
  const std::string_view rule = input.substr(0, rule_end);
  input.remove_prefix(rule_end + 1);
  const std::size_t map_end = input.find("\n\n");
  // Without an empty line map_end is npos: the whole rest is read as map lines and the document is
  // empty.
  const std::string_view lines = input.substr(0, map_end);
  const std::string_view document =
      map_end == std::string_view::npos ? std::string_view() : input.substr(map_end + 2);

  TranslationMap map;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(at, end - at);
    // May pass lines.size() after the last line; the loop condition then ends the loop before
    // substr is reached.
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !is_valid_utf8(line)) continue;
    std::string_view k = trim_white_space(line.substr(0, eq));
    std::string_view v = trim_white_space(line.substr(eq + 1));
    FUZZ_CHECK(trim_white_space(k) == k);
    // A repeated original keeps its last translation.
    if (!k.empty() && !v.empty()) map.insert_or_assign(k, v);
  }

  // Lossless codecs: whatever decodes is written back byte for byte.
  for (bool strip : {false, true}) {
    if (auto decoded = decode_text_file(document, strip))
      FUZZ_CHECK(encode_text_file(decoded->text, decoded->encoding, decoded->bom) == document);
  }
  auto decoded = decode_text_file(document, /*strip_bom=*/true);
  if (!decoded) return 0;

  if (auto parsed = parse_text_document(decoded->text); parsed && is_valid_utf8(rule))
    check_document(*parsed, rule, map);
  check_csv(decoded->text);

  bool changed = false;
  const std::string replaced = OriginalMatcher(map).replace_all(decoded->text, changed);
  FUZZ_CHECK(is_valid_utf8(replaced));
  // The model tries the whole map at each position, so its cost is bounded here.
  if (decoded->text.size() <= 2048 && map.size() <= 32)
    FUZZ_CHECK(replaced == reference_replace(decoded->text, map));
  if (!changed) FUZZ_CHECK(replaced == decoded->text);
  return 0;
}
