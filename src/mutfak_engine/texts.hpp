// The text step of a packer run: the game's text files into the output folder, translated
// in the recipe's mode, or one generated file of every translation (SINGLE_FILE).
#pragma once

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
// is skipped, a later line replaces an earlier one's translation.
TranslationMap build_translation_map(const sorted_json* lines);

// Every original text of a map, found in one left-to-right pass: at each place the match
// that begins first, the longest of those. Translations go in literally and are never
// searched again, so the result does not depend on the map's order.
class OriginalMatcher {
 public:
  explicit OriginalMatcher(const TranslationMap& map);
  // The text with every match replaced; `changed` says whether anything matched.
  std::string replace_all(std::string_view text, bool& changed) const;

 private:
  // First child / next sibling, so a node costs no allocation of its own: a project's
  // originals make about one node per byte, so every byte of a node counts.
  struct Node {
    std::uint32_t first_child = 0, next_sibling = 0;
    std::uint32_t fail = 0;
    std::uint32_t out = 0;          // 1 + index into matches_ of the longest original ending here
    std::uint32_t depth_label = 0;  // depth << 8 | the byte that leads here
    std::uint32_t depth() const { return depth_label >> 8; }
    unsigned char label() const { return static_cast<unsigned char>(depth_label & 0xFF); }
  };
  struct Match {
    std::uint32_t length = 0;  // of the original
    const std::string* translation = nullptr;
  };
  std::uint32_t step(std::uint32_t state, unsigned char c) const;
  std::uint32_t child(std::uint32_t state, unsigned char c) const;
  std::vector<Node> nodes_;
  std::vector<Match> matches_;
  std::uint32_t root_next_[256] = {};
};

// A JSON text as a document: only JSON white space around the value, nesting no deeper
// than the walkers go, no number out of range. nullopt when it does not parse.
std::optional<sorted_json> parse_text_document(std::string_view text);

// Pretty JSON with members in byte order, two-space indent, no final line feed.
std::string dump_text_document(const sorted_json& document);

// The gathered `SingleFileEntry` objects of the lines whose `translatedText` is a string.
std::vector<sorted_json> gather_single_file_entries(const sorted_json* lines);

// The generated file's text for the recipe's name and template; nullopt when a name ending
// in ".json" would be given text that is not JSON.
std::optional<std::string> render_single_file(const std::vector<sorted_json>& entries,
                                              std::string_view output_name,
                                              std::string_view text_template);

// The whole text step on a run: sets the run's recipe, writes under the output folder and
// sends its lines. Never ends the run: a text file that fails is copied, left out or left as
// it was.
Status process_texts(PackerRun& run);

}  // namespace kavrin::mutfak
