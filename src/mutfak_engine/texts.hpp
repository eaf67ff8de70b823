// The text step of a packer run: the game's text files into the output folder, translated
// in the recipe's mode, or one generated file of every translation (SINGLE_FILE).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mutfak_engine/json_inject.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// Trimmed `originalText` -> trimmed `translatedText` of every line; a line with either empty
// is skipped, a later line replaces an earlier one's translation. Views into `lines`.
TranslationMap build_translation_map(const KitchenLines& lines);

// Every original text of a map, found in one left-to-right pass: at each place the match
// that begins first, the longest of those. Translations go in literally and are never
// searched again, so the result does not depend on the map's order.
class OriginalMatcher {
 public:
  explicit OriginalMatcher(const TranslationMap& map);
  // The text with every match replaced; `changed` says whether anything matched.
  std::string replace_all(std::string_view text, bool& changed) const;

 private:
  struct Entry {
    std::string_view original, translation;
  };
  // The longest original that begins `text`; its length is 0 when there is none.
  Entry longest_at(std::string_view text) const;
  // The originals of two bytes or more, in byte order, as views into the map: a project's
  // originals are tens of megabytes, and a trie of them costs many times that. Beside each,
  // its first eight bytes as one number (zeros past its end) for the search, and 1 + the
  // index of the longest other original that begins it (0: none). `starts_` gives, for each
  // pair of first bytes, where its originals begin.
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> heads_;
  std::vector<std::uint32_t> prefix_of_;
  std::vector<std::uint32_t> starts_;
  std::array<std::string_view, 256> single_{};  // one-byte originals' translations
  std::bitset<256> has_single_;
};

// A JSON text as a document: only JSON white space around the value, nesting no deeper
// than the walkers go, no number out of range. nullopt when it does not parse.
std::optional<sorted_json> parse_text_document(std::string_view text);

// Pretty JSON with members in byte order, two-space indent, no final line feed.
std::string dump_text_document(const sorted_json& document);

// The `SingleFileEntry` of a line whose `translatedText` is a string: its "KEY", "ORIGINAL"
// and "TEXT".
sorted_json single_file_entry(const KitchenLines& lines, const KitchenLine& line);

// The generated file's text for the recipe's name and template, from the entries of the
// lines whose `translatedText` is a string, made one at a time; nullopt when a name ending in
// ".json" would be given text that is not JSON.
std::optional<std::string> render_single_file(const KitchenLines& lines,
                                              std::string_view output_name,
                                              std::string_view text_template);

// The whole text step on a run: sets the run's recipe, writes under the output folder and
// sends its lines. Never ends the run: a text file that fails is copied, left out or left as
// it was.
Status process_texts(PackerRun& run);

}  // namespace kavrin::mutfak
