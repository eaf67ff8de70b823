/*
 * Carries a game's text files into the output folder and puts translations into them on the way.
 * process_texts reads the recipe's textMode, builds one translation map from the run's lines and
 * walks the scanned assets with a TextStep. MIRROR sends CSV files to column rules, JSON that has
 * rules to path rules, and the rest to OriginalMatcher; INJECTION works on JSON documents;
 * SINGLE_FILE renders one file after the walk. The map holds views into the lines and the matcher
 * holds the same views, so the lines must outlive both. A text that does not decode or parse is
 * copied, and a failed write is reported while the walk goes on.
 */
#include "mutfak_engine/texts.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "mutfak_engine/csv.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/text_codec.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

TranslationMap build_translation_map(const KitchenLines& lines) {
  TranslationMap map;
  for (const KitchenLine& line : lines.lines) {
    if (!line.has_original || !line.has_translated) continue;
    std::string_view key = trim_white_space(line.original_text);
    std::string_view value = trim_white_space(line.translated_text);
    if (key.empty() || value.empty()) continue;
    map.insert_or_assign(key, value);
  }
  return map;
}

// ---- plain replacement: the originals in byte order, searched at each place ----

namespace {

// The first two bytes as a big-endian number, so numeric order is byte order: "AB" gives 0x41 *
// 256 + 0x42 = 16706. The text must hold two bytes at least. The unsigned casts keep bytes from
// 0x80 up from turning negative.
std::size_t pair_of(std::string_view text) {
  return static_cast<std::size_t>(static_cast<unsigned char>(text[0])) << 8 |
         static_cast<unsigned char>(text[1]);
}

// Zeros fill a short text, so "ab" gives 0x6162000000000000. Unequal heads order two texts as
// their bytes do; equal heads decide nothing, since texts may differ after the eighth byte or end
// in real zero bytes.
std::uint64_t head_of(std::string_view text) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i)
    head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return head;
}

}  // namespace

// One slot more than there are byte pairs, so that `starts_[p + 1]` exists for p = 65535 as well.
OriginalMatcher::OriginalMatcher(const TranslationMap& map) : starts_(65537, 0) {
  for (const auto& [original, translation] : map) {
    // One-byte originals go into a table of their own because pair_of needs two bytes. An empty
    // original is dropped: it would match everywhere without moving the search on.
    if (original.size() == 1) {
      const auto c = static_cast<unsigned char>(original[0]);
      single_[c] = translation;
      has_single_.set(c);
    } else if (!original.empty()) {
      entries_.push_back({original, translation});
    }
  }
  // string_view compares char as unsigned bytes, the same order pair_of and head_of give; the
  // searches in longest_at rely on the three agreeing. It also puts an original directly before
  // the ones it begins.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.original < b.original; });
  heads_.reserve(entries_.size());
  prefix_of_.reserve(entries_.size());
  // The originals that begin the current one are the ones still open before it in byte order.
  std::vector<std::uint32_t> open;
  // For "ab", "abc", "abcd", "abd" the chain values come out as 0, 1, 2, 1: at "abd" the stack
  // drops "abcd" and "abc" and keeps "ab", whose index 0 is stored as 1.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view original = entries_[i].original;
    heads_.push_back(head_of(original));
    while (!open.empty() && !original.starts_with(entries_[open.back()].original)) open.pop_back();
    prefix_of_.push_back(open.empty() ? 0 : open.back() + 1);
    open.push_back(static_cast<std::uint32_t>(i));
  }
  // starts_[p] is the first entry whose first two bytes are p or more.
  std::size_t at = 0;
  // `at` only moves forward, so the whole table costs one walk over the entries. No pair reaches
  // 65536, so the last slot is the entry count and closes the range of the pair FF FF.
  for (std::size_t p = 0; p <= 65536; ++p) {
    while (at < entries_.size() && pair_of(entries_[at].original) < p) ++at;
    starts_[p] = static_cast<std::uint32_t>(at);
  }
}

// Narrows by the first two bytes, then by the head, then by whole comparison, and follows prefix
// links from there. With "ab", "abc" and "abcde" against the text "abcdz", the search lands on
// "abcde", which does not begin the text; its link leads to "abc", which does and is returned.
OriginalMatcher::Entry OriginalMatcher::longest_at(std::string_view text) const {
  if (text.size() >= 2) {
    const std::size_t p = pair_of(text);
    const std::size_t lo = starts_[p], hi = starts_[p + 1];
    if (lo != hi) {
      // The greatest original not above the text: by the eight-byte heads, then whole.
      const std::uint64_t head = head_of(text);
      const auto h0 = heads_.begin();
      // Entries whose head equals the text's lie between `eq_lo` and `end`. When there are none
      // the two are equal, the next search covers an empty range, and `end` still stands just
      // after the last smaller entry.
      const std::size_t eq_lo = std::lower_bound(h0 + lo, h0 + hi, head) - h0;
      std::size_t end = std::upper_bound(h0 + eq_lo, h0 + hi, head) - h0;
      const auto e0 = entries_.begin();
      // Equal heads leave the order open past eight bytes, so these few entries are compared
      // whole. Afterwards `end` is the first entry above the text.
      end = std::upper_bound(e0 + eq_lo, e0 + end, text,
                             [](std::string_view t, const Entry& e) { return t < e.original; }) -
            e0;
      // The longest original that begins the text also begins that greatest one (everything
      // between the two in byte order does), so it is on that one's chain of prefixes.
      for (std::size_t j = end; j > lo;) {
        const Entry& e = entries_[j - 1];
        if (text.starts_with(e.original)) return e;
        // The link is 1 + an index, the same form as `j`, so 0 ends the loop. Links stay inside
        // the range because a prefix of two bytes or more shares its first pair.
        j = prefix_of_[j - 1];
      }
    }
  }
  if (!text.empty()) {
    // Tried after the longer originals have failed, which keeps the longest match first.
    const auto c = static_cast<unsigned char>(text[0]);
    if (has_single_.test(c)) return {text.substr(0, 1), single_[c]};
  }
  return {};
}

// `changed` is set to true on a match and otherwise left alone, so the caller must start it at
// false. `copied` marks the end of the input already written out: with "cat" -> "kedi", the text
// "a cat" appends "a " and "kedi" at i = 2 and moves both positions to 5.
std::string OriginalMatcher::replace_all(std::string_view text, bool& changed) const {
  std::string out;
  std::size_t copied = 0;
  if (!entries_.empty() || has_single_.any()) {
    for (std::size_t i = 0; i < text.size();) {
      const Entry match = longest_at(text.substr(i));
      if (match.original.empty()) {
        // Steps by bytes, not characters. In UTF-8 an original begins with a lead byte or ASCII,
        // so it cannot match in the middle of a character.
        ++i;
        continue;
      }
      // Room is set aside at the first match, with a quarter extra for longer translations; a text
      // without matches needs just the final append.
      if (out.empty()) out.reserve(text.size() + text.size() / 4);
      out.append(text.substr(copied, i - copied));
      out.append(match.translation);
      i += match.original.size();
      copied = i;
      changed = true;
    }
  }
  // The tail after the last match, or the whole text when nothing matched. `copied` may equal the
  // size, for which substr gives an empty view.
  out.append(text.substr(copied));
  return out;
}

// ---- JSON documents ----

std::optional<sorted_json> parse_text_document(std::string_view text) {
  // The library skips a byte-order mark by itself; one that is still there after ours was
  // taken off would be lost on writing.
  if (text.starts_with(kUtf8Bom)) return std::nullopt;
  auto parsed = parse_sorted(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed.value);
}

std::string dump_text_document(const sorted_json& document) {
  // Characters beyond ASCII are written as they are, and invalid UTF-8 inside a string becomes
  // U+FFFD instead of throwing.
  return document.dump(2, ' ', false, sorted_json::error_handler_t::replace);
}

// ---- single-file output ----

sorted_json single_file_entry(const KitchenLines& lines, const KitchenLine& line) {
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
  return {{"KEY", lines.key_value(line)},
          {"ORIGINAL", lines.original_value(line)},
          {"TEXT", std::string(line.translated_text)}};
}

namespace {

constexpr std::string_view kLoopStart = "{{LOOP_START}}", kLoopEnd = "{{LOOP_END}}",
                           kKeyMarker = "{{KEY}}", kTextMarker = "{{TEXT}}";

// Inside a JSON string: what JSON requires escaped. Elsewhere only quotation marks, as the
// templates of other formats expect.
void append_escaped(std::string& out, std::string_view text, bool json_text) {
  for (char c : text) {
    // With a signed char, the bytes of multi-byte characters would be negative and fall under the
    // 0x20 test below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out.append("\\\"");
    } else if (!json_text) {
      out.push_back(c);
    } else if (c == '\\') {
      out.append("\\\\");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\b') {
      out.append("\\b");
    } else if (c == '\f') {
      out.append("\\f");
    } else if (u < 0x20) {
      out.append(fmt::format("\\u{:04x}", u));
    } else {
      out.push_back(c);
    }
  }
}

// The block with its markers filled in one pass: a key that holds "{{TEXT}}" stays as it is.
void append_piece(std::string& out, std::string_view block, std::string_view key,
                  std::string_view text, bool json_text) {
  std::size_t at = 0;
  while (at < block.size()) {
    // Both markers are looked up again from `at`, and the nearer one is filled first, so they may
    // come in either order and repeat. The search runs over the block and not over `out`, so
    // inserted text is not scanned.
    const std::size_t k = block.find(kKeyMarker, at), t = block.find(kTextMarker, at);
    const std::size_t next = std::min(k, t);
    if (next == std::string_view::npos) break;
    out.append(block.substr(at, next - at));
    if (next == k) {
      append_escaped(out, key, json_text);
      at = k + kKeyMarker.size();
    } else {
      append_escaped(out, text, json_text);
      at = t + kTextMarker.size();
    }
  }
  out.append(block.substr(std::min(at, block.size())));
}

}  // namespace

// Without a loop marker in the template the result is a JSON array of entries; with one it is
// head, repeated block and foot. Lines without a translated string are passed over in both forms.
std::optional<std::string> render_single_file(const KitchenLines& lines,
                                              std::string_view output_name,
                                              std::string_view text_template) {
  // The exact ending decides the escaping, the separator and the final check; "LOC.JSON" counts as
  // another format.
  const bool json_name = output_name.ends_with(".json");
  std::string out;
  bool first = true;
  const std::size_t loop_at = text_template.find(kLoopStart);
  if (loop_at == std::string_view::npos) {
    // The pretty array of every entry, as dump_text_document would write it whole: each entry
    // dumped on its own and indented one level (JSON strings hold no raw line feed).
    for (const KitchenLine& line : lines.lines) {
      if (!line.has_translated) continue;
      out.append(first ? "[\n" : ",\n");
      first = false;
      const std::string entry = dump_text_document(single_file_entry(lines, line));
      // Puts two spaces before every line of the entry, so "{" goes to column 2 and its members,
      // already indented by two, to column 4. The dump has no final line feed; the last piece
      // therefore ends at the entry's size, and `end + 1` stops the loop.
      for (std::size_t at = 0; at < entry.size();) {
        const std::size_t end = std::min(entry.find('\n', at), entry.size());
        out.append("  ").append(entry, at, end - at);
        if (end < entry.size()) out.push_back('\n');
        at = end + 1;
      }
    }
    // `first` is still true when no line had a translation, and the opening bracket was then never
    // written.
    out.append(first ? "[]" : "\n]");
  } else {
    std::string_view head = text_template.substr(0, loop_at);
    std::string_view loop = text_template.substr(loop_at + kLoopStart.size());
    // A second start marker ends the loop part, and what follows it is not written. The foot is
    // cut in the same way at a second end marker.
    loop = loop.substr(0, loop.find(kLoopStart));
    // Without an end marker the whole loop part repeats and there is no foot.
    const std::size_t end_at = loop.find(kLoopEnd);
    std::string_view block = loop.substr(0, end_at);
    std::string_view foot;
    if (end_at != std::string_view::npos) {
      foot = loop.substr(end_at + kLoopEnd.size());
      foot = foot.substr(0, foot.find(kLoopEnd));
    }
    out.append(head);
    for (const KitchenLine& line : lines.lines) {
      if (!line.has_translated) continue;
      // The separator goes between blocks and not after each, since JSON accepts no comma after
      // the last element.
      if (!first) out.append(json_name ? ",\n" : "\n");
      first = false;
      // A key that is not text fills {{KEY}} with nothing.
      append_piece(out, block, line.key_is_text ? line.key : std::string_view(),
                   line.translated_text, json_name);
    }
    out.append(foot);
  }
  // A template can yield anything, so the finished text is parsed as a check. Other names skip
  // this.
  if (json_name && !sorted_json::accept(out)) return std::nullopt;
  return out;
}

// ---- the step ----

namespace {

// What the files of one run share. `run` and `map` are references and must outlive the step;
// `current` has to be set before a method that may report a failure.
struct TextStep {
  PackerRun& run;
  const TranslationMap& map;
  std::optional<OriginalMatcher> matcher;  // built on the first plain file

  void warn(std::string_view what, std::string_view relative_path) {
    emit_kitchen_log(run.app, fmt::format("  ⚠️ {}: {}", what, relative_path));
  }

  std::string current;  // the relative path of the file being written, for its failure line

  void failed(const std::string& why) {
    report_failed_file(
        run, fmt::format("  ❌ Metin dosyası pakete yazılamadı ({}): {}", current, why), current);
  }
  // A copy is a write too: atomic, so a failed one leaves the old target or none.
  void copy(const fs::path& source, const fs::path& target) {
    std::error_code code;
    if (auto bytes = read_file(source, nullptr, &code))
      write(target, *bytes);
    else
      failed(file_failure_text(code, source));
  }
  // The output folder is deleted with the run: no fsync per file, the sealed archive has one.
  void write(const fs::path& target, std::string_view bytes) {
    auto written = replace_file_atomic(target, bytes, 0644, /*durable=*/false);
    if (!written) failed(file_failure_text(written.code(), target));
  }

  // Writes the bytes already read instead of reading the source again. The marker decides just
  // which warning is sent.
  void undecodable(std::string_view bytes, std::string_view relative_path, const fs::path& target) {
    warn(utf16_marker(bytes) ? "Metin dosyası geçerli UTF-16 değil, olduğu gibi kopyalandı"
                             : "Metin dosyası geçerli UTF-8 değil, olduğu gibi kopyalandı",
         relative_path);
    write(target, bytes);
  }

  // Collects, in group order, the rules of every group whose "files" lists the file's exact name:
  // "data/ui.json" is looked up as "ui.json", whatever its folder. The pointers lead into
  // `groups`, which must stay unchanged while they are used.
  static std::vector<const sorted_json*> rules_for(const std::vector<sorted_json>& groups,
                                                   std::string_view relative_path) {
    auto parts = split_components(relative_path);
    std::string_view name = parts.empty() ? std::string_view() : parts.back();
    // A path ending in a separator has no name of its own.
    if (!relative_path.empty() && (relative_path.back() == '/' || relative_path.back() == '\\'))
      name = {};
    std::vector<const sorted_json*> rules;
    for (const sorted_json& group : groups) {
      const sorted_json* files = member(group, "files");
      const sorted_json* group_rules = member(group, "rules");
      // A group without both arrays is passed over, and the other groups still count.
      if (files == nullptr || !files->is_array() || group_rules == nullptr ||
          !group_rules->is_array())
        continue;
      const bool named = std::any_of(files->begin(), files->end(), [&](const sorted_json& f) {
        return f.is_string() && f.get_ref<const std::string&>() == name;
      });
      if (!named) continue;
      for (const sorted_json& rule : *group_rules) rules.push_back(&rule);
    }
    return rules;
  }

  void mirror(const fs::path& source, const fs::path& target, const std::string& relative_path) {
    const auto rules = rules_for(run.ingestion_groups, relative_path);
    // Decided before the file is read, since mirror_csv does its own reading. The ending is
    // compared without regard to case, unlike ".json" below.
    if (lower_case(relative_path).ends_with(".csv"))
      return mirror_csv(source, target, rules, relative_path);
    // A failed read counts as an empty text here. Nothing matches or parses in it, so both ways
    // below end in copy, which reads again and reports the error.
    const std::string bytes = read_file(source).value_or(std::string());
    const bool utf16 = utf16_marker(bytes).has_value();
    // With rules, a file behind a UTF-16 marker is tried as JSON whatever its ending.
    if (!rules.empty() && (relative_path.ends_with(".json") || utf16))
      return mirror_json(source, bytes, target, rules, relative_path);
    // A UTF-8 byte-order mark is left in the text here, which is why the encoding below is told
    // `false`: the mark goes out with the text and must not be added a second time.
    auto decoded = decode_text_file(bytes);
    if (!decoded) return undecodable(bytes, relative_path, target);
    // Sorting the originals and filling the tables is done once and serves all later plain files.
    if (!matcher) matcher.emplace(map);
    bool changed = false;
    std::string text = matcher->replace_all(decoded->text, changed);
    if (changed)
      write(target, encode_text_file(text, decoded->encoding, false));
    else
      copy(source, target);
  }

  // Applies the rules in order to one document, each seeing the changes of those before it. A
  // document that parses is written in the dump's layout even when no rule changed a string.
  void mirror_json(const fs::path& source, const std::string& bytes, const fs::path& target,
                   const std::vector<const sorted_json*>& rules, const std::string& relative_path) {
    auto decoded = decode_text_file(bytes, /*strip_bom=*/true);
    if (!decoded) return undecodable(bytes, relative_path, target);
    auto document = parse_text_document(decoded->text);
    // Not JSON after all: the source goes over byte for byte, and the rules are not applied.
    if (!document) return copy(source, target);
    for (const sorted_json* rule : rules) {
      const std::string widened = widen_wildcards(text_field(*rule, "path"));
      const auto pieces = split_rule_path(widened);
      inject_at_json_path(*document, pieces, text_field(*rule, "mode", "JOIN"), map);
    }
    write(target, encode_text_file(dump_text_document(*document), decoded->encoding, decoded->bom));
  }

  void mirror_csv(const fs::path& source, const fs::path& target,
                  const std::vector<const sorted_json*>& rules, const std::string& relative_path) {
    std::error_code code;
    auto bytes = read_file(source, nullptr, &code);
    if (!bytes) return failed(file_failure_text(code, source));
    // A mark left in place would become part of the first header cell, and a rule for that column
    // would not find it.
    auto decoded = decode_text_file(*bytes, /*strip_bom=*/true);
    if (!decoded) return undecodable(*bytes, relative_path, target);
    const char delimiter = detect_csv_delimiter(decoded->text);
    auto records = parse_csv(decoded->text, delimiter);
    // The cells are changed in place and no record is added or removed, so `header` stays a valid
    // reference. Rows are translated from index 1, which leaves the column names alone.
    if (!records.empty() && !map.empty()) {
      const CsvRecord& header = records.front();
      for (const sorted_json* rule : rules) {
        const std::string path = text_field(*rule, "path");
        // The column is what follows the last dot: "rows.text" and "text" both mean "text", while
        // "rows." gives an empty name and is skipped.
        const std::size_t dot = path.rfind('.');
        const std::string_view column = dot == std::string::npos
                                            ? std::string_view(path)
                                            : std::string_view(path).substr(dot + 1);
        if (column.empty()) continue;  // a rule without a path changes nothing
        for (std::size_t col = 0; col < header.size(); ++col) {
          if (header[col] != column) continue;  // every column of that name
          for (std::size_t r = 1; r < records.size(); ++r) {
            // A row may be shorter than the header; a missing cell is left missing.
            if (col >= records[r].size()) continue;
            if (const std::string_view* t = find_translation(map, records[r][col]))
              records[r][col] = std::string(*t);
          }
        }
      }
    }
    write(target, encode_text_file(write_csv(records, delimiter), decoded->encoding, decoded->bom));
  }

  void inject(const fs::path& source, const fs::path& target, const std::string& relative_path,
              std::string_view member_name) {
    // As in mirror, a failed read gives an empty text, which does not parse, so copy reports the
    // error.
    const std::string bytes = read_file(source).value_or(std::string());
    auto decoded = decode_text_file(bytes, /*strip_bom=*/true);
    if (!decoded) return undecodable(bytes, relative_path, target);
    auto document = parse_text_document(decoded->text);
    if (!document) return copy(source, target);
    std::size_t count = 0;
    inject_translations(*document, member_name, map, count);
    write(target, encode_text_file(dump_text_document(*document), decoded->encoding, decoded->bom));
  }
};

}  // namespace

Status process_texts(PackerRun& run) {
  const sorted_json* recipe = member(run.job.manifest, "repackRecipe");
  // Set before the early return below because process_videos takes its output paths from
  // `run.recipe` too. Without a recipe object it is empty, and the fields fall back to their
  // defaults.
  run.recipe = recipe != nullptr && recipe->is_object() ? *recipe : sorted_json::object();
  const std::string mode = text_field(run.recipe, "textMode", "MIRROR");
  if (run.scan.text_assets.empty()) return {};
  // Only the modes that translate files look anything up.
  const TranslationMap map = mode == "MIRROR" || mode == "INJECTION"
                                 ? build_translation_map(*run.lines)
                                 : TranslationMap();
  emit_kitchen_log(run.app, fmt::format("📝 Metinler işleniyor (Mod: {})...", mode));

  TextStep step{run, map, std::nullopt};
  const std::string member_name = text_field(run.recipe, "textInjectionPath", "Translation");
  bool gathered = false;
  for (const sorted_json* entry : run.scan.text_assets) {
    const sorted_json& asset = *entry;
    const sorted_json& metadata = *member(asset, "metadata");
    const std::string relative_path = text_field(metadata, "relativePath");
    auto source =
        find_asset_file(integer_field(asset, "id").value_or(0), relative_path, run.input_folder);
    if (!source) continue;
    // The path rules come first and the result is then joined to the output folder; an asset that
    // gets no target is left out without a message.
    auto target = safe_join(run.output_folder, apply_path_rules(relative_path, run.recipe));
    if (!target) continue;
    std::error_code ec;
    make_folder_with_parents(target->parent_path(), ec);
    step.current = relative_path;
    // In SINGLE_FILE mode nothing is written to this asset's folder, so failing to make it does
    // not matter.
    if (ec && mode != "SINGLE_FILE") {
      step.failed(file_failure_text(ec, target->parent_path()));
      continue;
    }
    // A mode with none of these three names writes no text file at all.
    if (mode == "MIRROR") {
      step.mirror(*source, *target, relative_path);
    } else if (mode == "INJECTION") {
      step.inject(*source, *target, relative_path, member_name);
    } else if (mode == "SINGLE_FILE") {
      // The lines are the project's, not one file's: one file after the loop.
      gathered = true;
    }
  }
  const bool any_entry = std::any_of(run.lines->lines.begin(), run.lines->lines.end(),
                                     [](const KitchenLine& l) { return l.has_translated; });
  // The single file needs at least one asset that got both a source and a target, and one
  // translated line. Otherwise no file is made, not even an empty array.
  if (mode != "SINGLE_FILE" || !gathered || !any_entry) return {};

  const std::string name = text_field(run.recipe, "textOutputName", "loc.json");
  const std::string folder = apply_path_rules(text_field(run.recipe, "textOutputPath"), run.recipe);
  auto target = folder.empty() ? safe_join(run.output_folder, name)
                               : safe_join(run.output_folder, folder + "/" + name);
  if (!target) return {};
  auto text = render_single_file(*run.lines, name, text_field(run.recipe, "textTemplate"));
  if (!text) {
    step.warn("Tek metin dosyası geçerli JSON olmadı, yazılmadı", name);
    return {};
  }
  std::error_code ec;
  make_folder_with_parents(target->parent_path(), ec);
  // Failure lines must now name the generated file and not the last asset of the loop.
  step.current = name;
  if (ec)
    step.failed(file_failure_text(ec, target->parent_path()));
  else
    step.write(*target, *text);
  return {};
}

}  // namespace kavrin::mutfak
