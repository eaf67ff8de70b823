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

TranslationMap build_translation_map(const sorted_json* lines) {
  TranslationMap map;
  if (lines == nullptr || !lines->is_array()) return map;
  for (const sorted_json& line : *lines) {
    const sorted_json* original = member(line, "originalText");
    const sorted_json* translated = member(line, "translatedText");
    if (original == nullptr || translated == nullptr || !original->is_string() ||
        !translated->is_string())
      continue;
    std::string_view key = trim_white_space(original->get_ref<const std::string&>());
    std::string_view value = trim_white_space(translated->get_ref<const std::string&>());
    if (key.empty() || value.empty()) continue;
    map.insert_or_assign(std::string(key), std::string(value));
  }
  return map;
}

// ---- plain replacement: Aho-Corasick over the originals' bytes ----

OriginalMatcher::OriginalMatcher(const TranslationMap& map) {
  // A depth takes 24 bits: an original of 16 MiB or more is never looked for.
  constexpr std::size_t kLongest = (std::size_t{1} << 24) - 1;
  std::size_t bytes = 0;
  for (const auto& [original, translation] : map)
    if (original.size() <= kLongest) bytes += original.size();
  nodes_.reserve(bytes + 1);  // the most it can take; pages never touched cost nothing
  nodes_.emplace_back();
  matches_.reserve(map.size());
  for (const auto& [original, translation] : map) {
    if (original.size() > kLongest) continue;
    std::uint32_t at = 0;
    for (unsigned char c : original) {
      if (std::uint32_t next = child(at, c); next != 0) {
        at = next;
        continue;
      }
      const auto created = static_cast<std::uint32_t>(nodes_.size());
      Node& node = nodes_.emplace_back();
      node.depth_label = ((nodes_[at].depth() + 1) << 8) | c;
      node.next_sibling = nodes_[at].first_child;
      nodes_[at].first_child = created;
      if (at == 0) root_next_[c] = created;
      at = created;
    }
    matches_.push_back({static_cast<std::uint32_t>(original.size()), &translation});
    nodes_[at].out = static_cast<std::uint32_t>(matches_.size());  // its own, for now
  }
  // Breadth first: a node's failure link and longest output come from shallower nodes.
  std::vector<std::uint32_t> queue;
  queue.reserve(nodes_.size());
  for (std::uint32_t c = nodes_[0].first_child; c != 0; c = nodes_[c].next_sibling)
    queue.push_back(c);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t at = queue[head];
    for (std::uint32_t c = nodes_[at].first_child; c != 0; c = nodes_[c].next_sibling) {
      const std::uint32_t fail = step(nodes_[at].fail, nodes_[c].label());
      nodes_[c].fail = fail;
      if (nodes_[c].out == 0) nodes_[c].out = nodes_[fail].out;  // shallower: already final
      queue.push_back(c);
    }
  }
}

std::uint32_t OriginalMatcher::child(std::uint32_t state, unsigned char c) const {
  if (state == 0) return root_next_[c];
  for (std::uint32_t n = nodes_[state].first_child; n != 0; n = nodes_[n].next_sibling)
    if (nodes_[n].label() == c) return n;
  return 0;
}

std::uint32_t OriginalMatcher::step(std::uint32_t state, unsigned char c) const {
  while (true) {
    if (std::uint32_t next = child(state, c); next != 0 || state == 0) return next;
    state = nodes_[state].fail;
  }
}

std::string OriginalMatcher::replace_all(std::string_view text, bool& changed) const {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && nodes_.size() > 1) {
    // The first match from `pos`: keep scanning while a match could still begin at or
    // before the best start found so far (the current state reaches back that far).
    std::size_t best_start = std::string_view::npos;
    std::uint32_t best = 0, state = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
      state = step(state, static_cast<unsigned char>(text[i]));
      if (best != 0 && i + 1 - nodes_[state].depth() > best_start) break;
      if (std::uint32_t o = nodes_[state].out; o != 0) {
        const std::size_t start = i + 1 - matches_[o - 1].length;
        if (best == 0 || start < best_start ||
            (start == best_start && matches_[o - 1].length > matches_[best - 1].length)) {
          best = o;
          best_start = start;
        }
      }
    }
    if (best == 0) break;
    if (out.empty()) out.reserve(text.size() + text.size() / 4);
    out.append(text.substr(pos, best_start - pos));
    out.append(*matches_[best - 1].translation);
    pos = best_start + matches_[best - 1].length;
    changed = true;
  }
  out.append(text.substr(pos));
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
  return document.dump(2, ' ', false, sorted_json::error_handler_t::replace);
}

// ---- single-file output ----

std::vector<sorted_json> gather_single_file_entries(const sorted_json* lines) {
  std::vector<sorted_json> entries;
  if (lines == nullptr || !lines->is_array()) return entries;
  for (const sorted_json& line : *lines) {
    const sorted_json* text = member(line, "translatedText");
    if (text == nullptr || !text->is_string()) continue;
    const sorted_json* key = member(line, "key");
    const sorted_json* original = member(line, "originalText");
    entries.push_back({{"KEY", key ? *key : sorted_json(nullptr)},
                       {"ORIGINAL", original ? *original : sorted_json(nullptr)},
                       {"TEXT", *text}});
  }
  return entries;
}

namespace {

constexpr std::string_view kLoopStart = "{{LOOP_START}}", kLoopEnd = "{{LOOP_END}}",
                           kKeyMarker = "{{KEY}}", kTextMarker = "{{TEXT}}";

// Inside a JSON string: what JSON requires escaped. Elsewhere only quotation marks, as the
// templates of other formats expect.
void append_escaped(std::string& out, std::string_view text, bool json_text) {
  for (char c : text) {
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

std::optional<std::string> render_single_file(const std::vector<sorted_json>& entries,
                                              std::string_view output_name,
                                              std::string_view text_template) {
  const bool json_name = output_name.ends_with(".json");
  std::string out;
  const std::size_t loop_at = text_template.find(kLoopStart);
  if (loop_at == std::string_view::npos) {
    out = dump_text_document(sorted_json(entries));
  } else {
    std::string_view head = text_template.substr(0, loop_at);
    std::string_view loop = text_template.substr(loop_at + kLoopStart.size());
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
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out.append(json_name ? ",\n" : "\n");
      const sorted_json& key = entries[i]["KEY"];
      append_piece(out, block, key.is_string() ? key.get_ref<const std::string&>() : "",
                   entries[i]["TEXT"].get_ref<const std::string&>(), json_name);
    }
    out.append(foot);
  }
  if (json_name && !sorted_json::accept(out)) return std::nullopt;
  return out;
}

// ---- the step ----

namespace {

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

  void undecodable(std::string_view bytes, std::string_view relative_path, const fs::path& target) {
    warn(utf16_marker(bytes) ? "Metin dosyası geçerli UTF-16 değil, olduğu gibi kopyalandı"
                             : "Metin dosyası geçerli UTF-8 değil, olduğu gibi kopyalandı",
         relative_path);
    write(target, bytes);
  }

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
    if (lower_case(relative_path).ends_with(".csv"))
      return mirror_csv(source, target, rules, relative_path);
    const std::string bytes = read_file(source).value_or(std::string());
    const bool utf16 = utf16_marker(bytes).has_value();
    if (!rules.empty() && (relative_path.ends_with(".json") || utf16))
      return mirror_json(source, bytes, target, rules, relative_path);
    auto decoded = decode_text_file(bytes);
    if (!decoded) return undecodable(bytes, relative_path, target);
    if (!matcher) matcher.emplace(map);
    bool changed = false;
    std::string text = matcher->replace_all(decoded->text, changed);
    if (changed)
      write(target, encode_text_file(text, decoded->encoding, false));
    else
      copy(source, target);
  }

  void mirror_json(const fs::path& source, const std::string& bytes, const fs::path& target,
                   const std::vector<const sorted_json*>& rules, const std::string& relative_path) {
    auto decoded = decode_text_file(bytes, /*strip_bom=*/true);
    if (!decoded) return undecodable(bytes, relative_path, target);
    auto document = parse_text_document(decoded->text);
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
    auto decoded = decode_text_file(*bytes, /*strip_bom=*/true);
    if (!decoded) return undecodable(*bytes, relative_path, target);
    const char delimiter = detect_csv_delimiter(decoded->text);
    auto records = parse_csv(decoded->text, delimiter);
    if (!records.empty() && !map.empty()) {
      const CsvRecord& header = records.front();
      for (const sorted_json* rule : rules) {
        const std::string path = text_field(*rule, "path");
        const std::size_t dot = path.rfind('.');
        const std::string_view column = dot == std::string::npos
                                            ? std::string_view(path)
                                            : std::string_view(path).substr(dot + 1);
        if (column.empty()) continue;  // a rule without a path changes nothing
        for (std::size_t col = 0; col < header.size(); ++col) {
          if (header[col] != column) continue;  // every column of that name
          for (std::size_t r = 1; r < records.size(); ++r) {
            if (col >= records[r].size()) continue;
            if (const std::string* t = find_translation(map, records[r][col])) records[r][col] = *t;
          }
        }
      }
    }
    write(target, encode_text_file(write_csv(records, delimiter), decoded->encoding, decoded->bom));
  }

  void inject(const fs::path& source, const fs::path& target, const std::string& relative_path,
              std::string_view member_name) {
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
  run.recipe = recipe != nullptr && recipe->is_object() ? *recipe : sorted_json::object();
  const std::string mode = text_field(run.recipe, "textMode", "MIRROR");
  const sorted_json* lines =
      run.view.database_dump != nullptr ? member(*run.view.database_dump, "lines") : nullptr;
  const TranslationMap map = build_translation_map(lines);
  if (run.scan.text_assets.empty()) return {};
  emit_kitchen_log(run.app, fmt::format("📝 Metinler işleniyor (Mod: {})...", mode));

  TextStep step{run, map, std::nullopt};
  const std::string member_name = text_field(run.recipe, "textInjectionPath", "Translation");
  std::vector<sorted_json> entries;
  bool gathered = false;
  for (const sorted_json* entry : run.scan.text_assets) {
    const sorted_json& asset = *entry;
    const sorted_json& metadata = *member(asset, "metadata");
    const std::string relative_path = text_field(metadata, "relativePath");
    auto source =
        find_asset_file(integer_field(asset, "id").value_or(0), relative_path, run.input_folder);
    if (!source) continue;
    auto target = safe_join(run.output_folder, apply_path_rules(relative_path, run.recipe));
    if (!target) continue;
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    step.current = relative_path;
    if (ec && mode != "SINGLE_FILE") {
      step.failed(file_failure_text(ec, target->parent_path()));
      continue;
    }
    if (mode == "MIRROR") {
      step.mirror(*source, *target, relative_path);
    } else if (mode == "INJECTION") {
      step.inject(*source, *target, relative_path, member_name);
    } else if (mode == "SINGLE_FILE" && !gathered) {
      // Once for the run: the lines are the project's, not one file's.
      entries = gather_single_file_entries(lines);
      gathered = true;
    }
  }
  if (mode != "SINGLE_FILE" || entries.empty()) return {};

  const std::string name = text_field(run.recipe, "textOutputName", "loc.json");
  const std::string folder = apply_path_rules(text_field(run.recipe, "textOutputPath"), run.recipe);
  auto target = folder.empty() ? safe_join(run.output_folder, name)
                               : safe_join(run.output_folder, folder + "/" + name);
  if (!target) return {};
  auto text = render_single_file(entries, name, text_field(run.recipe, "textTemplate"));
  if (!text) {
    step.warn("Tek metin dosyası geçerli JSON olmadı, yazılmadı", name);
    return {};
  }
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  step.current = name;
  if (ec)
    step.failed(file_failure_text(ec, target->parent_path()));
  else
    step.write(*target, *text);
  return {};
}

}  // namespace kavrin::mutfak
