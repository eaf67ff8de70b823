// Translations into JSON documents: along one ingestion rule's path, or next to every known
// text of a document. Documents are changed in place; objects keep their members sorted by
// name, so every walk goes in that order.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mutfak_engine/manifest.hpp"

namespace kavrin::mutfak {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Trimmed original text -> trimmed translation, both views into the texts they were read
// from (the manifest's lines), which outlive the map. Looked up with a trimmed view.
using TranslationMap = std::unordered_map<std::string_view, std::string_view, TextHash>;

// The translation of `text` once trimmed, or nullptr.
const std::string_view* find_translation(const TranslationMap& map, std::string_view text);

// Walks deeper than this stop where they are: the documents come from outside.
inline constexpr std::size_t kMaxWalkDepth = 512;

// The pieces of a rule path whose "[*]" were already turned into ".[*].": split at ".",
// empty pieces dropped. Views into `path`.
std::vector<std::string_view> split_rule_path(std::string_view path);

// Every "[*]" of a rule path as ".[*].", so that split_rule_path sees it as a piece.
std::string widen_wildcards(std::string_view rule_path);

// Follows the pieces from `root` and translates the leaf: a string in any mode, an array of
// pieces of one text by the word-share join in mode "JOIN". A path that does not fit
// changes nothing.
void inject_at_json_path(sorted_json& root, std::span<const std::string_view> pieces,
                         std::string_view mode, const TranslationMap& map);

// One trimmed text per element; the empty text for an element that is not a string.
std::vector<std::string_view> collect_str_values(const sorted_json::array_t& elements);

void push_space(std::string& text);

// In every object (searched from the top) whose first member holding a known text decides,
// member `name` is set to that text's translation; that object is not searched further.
// `count` grows by one per translation written.
void inject_translations(sorted_json& value, std::string_view name, const TranslationMap& map,
                         std::size_t& count);

}  // namespace kavrin::mutfak
