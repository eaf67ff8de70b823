// JSON helpers over nlohmann-json: strict reading, duplicate-keeping reading for command
// payloads, sorted reading for the kitchen's service documents, the reader's value
// descriptions, and pretty writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavrin {

using json = nlohmann::ordered_json;
// Objects held sorted by key bytes, a repeated key keeping its last value: a walk over the
// members sees them in byte order whatever order the writer used.
using sorted_json = nlohmann::json;

// A parse outcome: the value, or the reason it was refused.
struct ParsedJson {
  std::optional<json> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

// Containers nested deeper than this are refused by both readers: far above any real file,
// and low enough that the recursive copy, dump and walks of a value never exhaust a stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Strict: refuses a byte-order mark, a key repeated within one object, invalid UTF-8 and any
// text after the value other than JSON whitespace. Keys keep their text order.
ParsedJson parse_strict(std::string_view text);

// Keeps every member of every object in text order, repeated keys included, so record
// decoders can see duplicates. Look members up with `find_last` / `members_sorted`.
ParsedJson parse_keep_duplicates(std::string_view text);

// Sorted, as nlohmann's own reader would build it (a byte-order mark skipped, the last of
// repeated keys kept), but built without recursion and refused past the depth limit.
struct ParsedSortedJson {
  std::optional<sorted_json> value;
  std::string error;
  bool too_deep = false;  // refused for its nesting, not for its syntax
  explicit operator bool() const { return value.has_value(); }
};
// The elements of one array handed over one at a time as they are read, instead of kept in
// the tree: a big export's elements become a caller's leaner records. `path` names the array
// by object keys from the top (not empty); it stays in the tree, empty. `restart` is called
// whenever a key on that path is read again, since its later value replaces what was handed
// over before; `element` gets each element in order. After a failed parse the elements
// handed over mean nothing.
struct SortedElementStream {
  std::vector<std::string> path;
  std::function<void()> restart;
  std::function<void(sorted_json&&)> element;
};
ParsedSortedJson parse_sorted(std::string_view text, const SortedElementStream* stream = nullptr);

// The member named `key` of a sorted object, or nullptr (also for a value that is no object).
const sorted_json* member(const sorted_json& object, std::string_view key);
// A string member, or `fallback` when it is missing or of another type.
std::string text_field(const sorted_json& object, std::string_view key,
                       std::string_view fallback = {});
// An integer member that fits a signed 64-bit integer; a fraction or exponent (3.0) is absent.
std::optional<std::int64_t> integer_field(const sorted_json& object, std::string_view key);

// The last member named `key` (the reader's "last value wins"), or nullptr.
const json* find_last(const json& object, std::string_view key);

// The first member named `key` of an object, or nullptr (also for a value that is no object):
// how the platform's services read their arguments.
const json* member(const json& object, std::string_view key);

// The members of an object as the reader sees them: sorted by key bytes, a repeated key
// keeping its last value.
std::vector<std::pair<std::string_view, const json*>> members_sorted(const json& object);

// How the JSON reader names a value in "invalid type: {}, expected {}":
// null, boolean `true`, integer `5`, floating point `5.0`, string "x", sequence, map.
std::string describe(const json& value);

// Shortest round-trip decimal of a double, never in exponent form, ".0" kept when integral.
std::string format_float(double value);

// Pretty form of the files we write: two-space indent, UTF-8 unescaped, no final newline.
std::string dump_pretty(const json& value);
// Compact form of request bodies and event payloads.
std::string dump_compact(const json& value);

// Appends `text` as a JSON string literal, quotes included, byte for byte what dump_compact
// writes for it (invalid UTF-8 replaced as there): for lines written without a json value.
void append_json_string(std::string& out, std::string_view text);
// The escape of one ASCII byte that JSON text cannot hold as it is (below 0x20, '"', '\\'),
// in the library's spelling: the short forms, else \u00xx.
void append_json_escape(std::string& out, unsigned char c);

}  // namespace kavrin
