/*
 * Writes translations into parsed JSON in two ways, both resting on one lookup by trimmed text.
 * The rule way widens and splits a path, follows its pieces to a leaf, and replaces a string or
 * spreads a translation over an array of fragments. The search way visits nested objects and adds
 * a translated member beside a known text. Both change the tree in place and cap their recursion
 * depth; the map's views must stay valid throughout.
 */
#include "mutfak_engine/json_inject.hpp"

#include <algorithm>
#include <cmath>

#include "mutfak_engine/text_codec.hpp"

namespace kavrin::mutfak {

// The pointer refers to the map's own entry, so it holds only while that entry exists.
const std::string_view* find_translation(const TranslationMap& map, std::string_view text) {
  if (map.empty()) return nullptr;
  auto it = map.find(trim_white_space(text));
  return it == map.end() ? nullptr : &it->second;
}

// "a..b." gives "a" and "b", and an empty path gives no pieces. Moving start past the dot, even
// one at the end of the text, is what ends the loop.
std::vector<std::string_view> split_rule_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    if (dot > start) pieces.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

// "items[*].text" becomes "items.[*]..text"; the doubled dot is harmless because split_rule_path
// drops empty pieces. Each wildcard adds two characters, so the reserve covers four.
std::string widen_wildcards(std::string_view rule_path) {
  std::string out;
  out.reserve(rule_path.size() + 8);
  for (std::size_t at = 0; at < rule_path.size();) {
    if (rule_path.compare(at, 3, "[*]") == 0) {
      out.append(".[*].");
      at += 3;
    } else {
      out.push_back(rule_path[at++]);
    }
  }
  return out;
}

// The views point into the elements' strings, so the array must stay unchanged while they are
// used. Positions match the elements, which join relies on.
std::vector<std::string_view> collect_str_values(const sorted_json::array_t& elements) {
  std::vector<std::string_view> texts;
  texts.reserve(elements.size());
  for (const sorted_json& e : elements)
    texts.push_back(e.is_string() ? trim_white_space(e.get_ref<const std::string&>())
                                  : std::string_view());
  return texts;
}

void push_space(std::string& text) {
  text.push_back(' ');
}

namespace {

// The whole string is replaced, so white space around the original text is not kept.
void replace_string(sorted_json& leaf, const TranslationMap& map) {
  if (!leaf.is_string()) return;
  if (const std::string_view* t = find_translation(map, leaf.get_ref<const std::string&>()))
    leaf = std::string(*t);
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t from,
                       std::size_t to) {
  std::string out;
  for (std::size_t w = from; w < to; ++w) {
    if (w > from) push_space(out);
    out.append(words[w]);
  }
  return out;
}

// The pieces of one line, split over several strings, get the translation's words in the
// shares of their own word counts; every piece but the last takes one word at least while
// words remain, and the last takes the rest.
void join(sorted_json& leaf, const TranslationMap& map) {
  auto& elements = leaf.get_ref<sorted_json::array_t&>();
  const std::vector<std::string_view> texts = collect_str_values(elements);
  std::string key;
  // Empty and non-string elements still add their space: "Hello", 5, "world" looks up "Hello
  // world" with two spaces.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) push_space(key);
    key.append(texts[i]);
  }
  const std::string_view* translation = find_translation(map, key);
  if (translation == nullptr) return;
  if (elements.empty()) {
    leaf = sorted_json::array({std::string(*translation)});
    return;
  }
  std::vector<std::string_view> words;
  for_each_word(*translation, [&](std::string_view w) { words.push_back(w); });
  const std::size_t total_words = words.size();
  std::vector<std::size_t> counts;
  std::size_t sum = 0;
  for (std::string_view t : texts) sum += counts.emplace_back(count_words(t));

  // Built apart from the leaf, since texts still views the old strings. Elements without text
  // become "" and take no words.
  sorted_json::array_t shared;
  shared.reserve(elements.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (texts[i].empty()) {
      shared.emplace_back("");
      continue;
    }
    // Counts 3 and 1 with six translated words give the first piece 3 / 4 * 6 = 4.5, rounded to 5,
    // and leave one word for the last.
    const double exact = static_cast<double>(counts[i]) / static_cast<double>(sum) *
                         static_cast<double>(total_words);
    const auto share = static_cast<std::size_t>(std::round(exact));  // halves away from zero
    // A share rounded to 0 is raised to 1, and the end never passes the last word; once the words
    // run out, later pieces become empty.
    std::size_t end = std::min(at + std::max<std::size_t>(share, 1), total_words);
    if (i + 1 == elements.size()) end = total_words;
    shared.emplace_back(join_words(words, at, end));
    at = end;
  }
  // Words remain here when the last element had no text and skipped the branch above. Counts 1, 1,
  // 1, 0 with four words use three, and the fourth lands in that last element.
  if (at < total_words) {
    std::string& last = shared.back().get_ref<std::string&>();
    if (!last.empty()) push_space(last);
    last.append(join_words(words, at, total_words));
  }
  leaf = std::move(shared);
}

// Names are followed in a loop; only "[*]" recurses, once per element with the pieces after it.
// Depth therefore counts wildcards passed, not names.
void walk_path(sorted_json& value, std::span<const std::string_view> pieces, bool join_mode,
               const TranslationMap& map, std::size_t depth) {
  sorted_json* current = &value;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] == "[*]") {
      if (!current->is_array() || depth >= kMaxWalkDepth) return;
      for (sorted_json& element : *current)
        walk_path(element, pieces.subspan(i + 1), join_mode, map, depth + 1);
      return;
    }
    if (!current->is_object()) return;
    auto it = current->find(pieces[i]);
    if (it == current->end()) return;
    current = &*it;
  }
  if (pieces.empty()) return;  // "[*]" as the last piece leaves no leaf
  if (current->is_string()) {
    replace_string(*current, map);
  } else if (join_mode && current->is_array()) {
    join(*current, map);
  }
}

// Members are tried in name order and the first known text wins: with name "tr",
// {"a":"x","b":"Hello"} gains "tr" from "Hello". An existing member of that name is overwritten.
void inject_below(sorted_json& value, std::string_view name, const TranslationMap& map,
                  std::size_t& count, std::size_t depth) {
  if (depth >= kMaxWalkDepth) return;
  if (value.is_array()) {
    for (sorted_json& element : value) inject_below(element, name, map, count, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  if (!map.empty()) {
    for (auto& [key, member] : value.items()) {
      if (!member.is_string()) continue;
      if (const std::string_view* t = find_translation(map, member.get_ref<const std::string&>())) {
        value[std::string(name)] = std::string(*t);  // we leave the loop at once
        ++count;
        return;
      }
    }
  }
  // Reached only when no direct member matched, so objects inside a translated object stay as they
  // were.
  for (auto& [key, member] : value.items()) inject_below(member, name, map, count, depth + 1);
}

}  // namespace

void inject_at_json_path(sorted_json& root, std::span<const std::string_view> pieces,
                         std::string_view mode, const TranslationMap& map) {
  if (pieces.empty()) return;
  walk_path(root, pieces, mode == "JOIN", map, 0);
}

// Adds to the caller's count without resetting it, so one counter can span several documents.
void inject_translations(sorted_json& value, std::string_view name, const TranslationMap& map,
                         std::size_t& count) {
  inject_below(value, name, map, count, 0);
}

}  // namespace kavrin::mutfak
