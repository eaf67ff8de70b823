/*
 * Turns manifest text into what the stages work on: a checked view of the top members, compact
 * line records, sorted asset lists, and the package path or disk file of a single asset. Line
 * texts are copied into the blocks of a store and each record holds views into them. The scan in
 * turn holds pointers into both the JSON tree and the records, so neither may change or go away
 * while it is in use. Lines reach the same record form by two routes: taken out while the text is
 * being parsed, or read from a finished tree.
 */
#include "mutfak_engine/manifest.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

sorted_json parse_lenient(std::string_view text) {
  auto parsed = parse_sorted(text);
  return parsed ? std::move(*parsed.value) : sorted_json(nullptr);
}

sorted_json parse_job_json(std::string_view text, std::string_view what, std::string& refusal) {
  auto parsed = parse_sorted(text);
  if (parsed) return std::move(*parsed.value);
  // Text that is simply not JSON leaves `refusal` alone, so a null result with an empty `refusal`
  // means unreadable text or a literal null.
  if (parsed.too_deep && refusal.empty())
    refusal = fmt::format("{} okunamadı: {} düzeyden derin iç içe yapı.", what, kMaxJsonDepth);
  return nullptr;
}

// The checks run in order and the first one that fails names the error, so a manifest lacking both
// objects reports only authConfig. On success the view borrows from `manifest`, which must outlive
// it.
Result<KitchenManifestView> read_kitchen_manifest(const sorted_json& manifest) {
  using R = Result<KitchenManifestView>;
  KitchenManifestView view;
  view.auth_config = member(manifest, "authConfig");
  if (view.auth_config == nullptr || !view.auth_config->is_object())
    return R::fail("authConfig eksik");
  view.database_dump = member(manifest, "databaseDump");
  if (view.database_dump == nullptr || !view.database_dump->is_object())
    return R::fail("databaseDump eksik");
  const sorted_json* project = member(manifest, "project");
  view.slug = project != nullptr ? text_field(*project, "slug", "mod") : "mod";
  view.package_type = text_field(manifest, "packageType", "TEST");
  // Only the presence of the array is settled here; the view does not hold it, and scan_assets
  // looks it up again from the dump.
  const sorted_json* assets = member(*view.database_dump, "assets");
  if (assets == nullptr || !assets->is_array()) return R::fail("assets eksik");
  view.ingestion_manifest_key = text_field(manifest, "ingestionManifestKey");
  return view;
}

void DubTakeTable::put(const std::string& id, std::string path) {
  // The index holds a position rather than a pointer, because entries_ may reallocate as it grows.
  // The size before the append is the slot the new entry takes. Putting a, b and then a again
  // rewrites slot 0, and the order stays a, b.
  auto [at, inserted] = index_.emplace(id, entries_.size());
  if (inserted)
    entries_.emplace_back(id, std::move(path));
  else
    entries_[at->second].second = std::move(path);
}

// The pointer leads into entries_, so it holds only until the next put.
const std::string* DubTakeTable::find(const std::string& id) const {
  auto at = index_.find(id);
  return at == index_.end() ? nullptr : &entries_[at->second].second;
}

namespace {

// The match is case-sensitive, and a null pointer or a value that is not a string simply does not
// match.
bool ends_with_zip(const sorted_json* v) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>().ends_with(".zip");
}

// An optional sign, then digits only; nothing else, and it must fit.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Catches a sign standing alone as well as the empty text, and keeps out a second sign.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The minus goes back on before the conversion, so the lowest 64-bit value still parses although
  // its magnitude alone would not fit.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

constexpr std::string_view kVideoPrefix = "video-asset-";

// Drops each occurrence of the prefix, not just the leading one, and what remains must be a whole
// number. "video-asset-12" and "video-asset-video-asset-12" both give 12, while "video-asset-12-b"
// leaves "12-b" and gives nothing.
std::optional<std::int64_t> video_asset_id(const sorted_json& line) {
  const sorted_json* parent = member(line, "parentNode");
  if (parent == nullptr || !parent->is_string()) return std::nullopt;
  std::string_view text = parent->get_ref<const std::string&>();
  if (!text.starts_with(kVideoPrefix)) return std::nullopt;
  std::string rest;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, kVideoPrefix.size(), kVideoPrefix) == 0) {
      at += kVideoPrefix.size();
    } else {
      rest.push_back(text[at++]);
    }
  }
  return parse_signed_decimal(rest);
}

// The result points into `object`; null stands for both an absent member and one of another type.
const std::string* string_member(const sorted_json& object, std::string_view key) {
  const sorted_json* v = member(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

constexpr std::size_t kTextBlock = std::size_t{1} << 20;

}  // namespace

// A block is never resized once made, and growth of blocks_ moves only the owning pointers, so
// earlier views stay good. The empty text takes no storage and gives an empty view, which is why a
// line record needs separate flags to tell an empty text from an absent one.
std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  auto block_of = [&](std::size_t size) {
    // Not zeroed: the pages of a block are touched only as texts fill it.
    return blocks_.emplace_back(new char[size]).get();
  };
  // Above 256 KiB a text does not touch the shared block. With 200,000 bytes free there, a text of
  // 300,000 gets its own block and the 200,000 remain usable.
  if (text.size() > kTextBlock / 4) {  // a block of its own; the one being filled stays open
    char* at = block_of(text.size());
    std::copy(text.begin(), text.end(), at);
    return {at, text.size()};
  }
  // used_ never exceeds capacity_, so the subtraction cannot wrap. Both start at 0, which makes
  // the first text open a block. The tail given up here is always under 256 KiB, since a larger
  // remainder would have held the text.
  if (text.size() > capacity_ - used_) {
    current_ = block_of(kTextBlock);
    used_ = 0;
    capacity_ = kTextBlock;
  }
  char* at = current_ + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  return {at, text.size()};
}

void TextStore::clear() {
  blocks_.clear();
  // The fill position must be reset with the blocks, or the next keep would write into freed
  // memory. Every view handed out earlier ends here.
  current_ = nullptr;
  used_ = capacity_ = 0;
}

void KitchenLines::add(const sorted_json& element) {
  KitchenLine line;
  const std::string* translated = string_member(element, "translatedText");
  const std::string* take = string_member(element, "voiceRecordingUrl");
  if (translated == nullptr && take == nullptr) return;  // nothing any stage reads
  // Returns the size after the push, which is the index plus one: the first value stored gets 1,
  // leaving 0 to mean absent.
  auto other = [&](const sorted_json* v) {
    other_values.push_back(*v);
    return static_cast<std::uint32_t>(other_values.size());
  };
  if (const sorted_json* key = member(element, "key")) {
    if (key->is_string()) {
      line.key = texts.keep(key->get_ref<const std::string&>());
      line.key_is_text = true;
    } else {
      line.other_key = other(key);
    }
  }
  if (const sorted_json* original = member(element, "originalText")) {
    if (original->is_string()) {
      line.original_text = texts.keep(original->get_ref<const std::string&>());
      line.has_original = true;
    } else {
      line.other_original = other(original);
    }
  }
  if (translated != nullptr) {
    line.translated_text = texts.keep(*translated);
    line.has_translated = true;
  }
  // The video and reference ids are read only for a line with a take, as scan_assets uses them
  // only to name and group takes.
  if (take != nullptr) {
    line.take = texts.keep(*take);
    line.has_take = true;
    if (auto video = video_asset_id(element)) {
      line.video_asset_id = *video;
      line.has_video_asset = true;
    }
    std::optional<std::int64_t> asset_id = integer_field(element, "originalVoiceReferenceAssetId");
    // The nested asset object is consulted only when the flat field gives no integer.
    if (!asset_id) {
      if (const sorted_json* ref = member(element, "originalVoiceReferenceAsset"))
        asset_id = integer_field(*ref, "id");
    }
    if (asset_id) {
      line.reference_asset_id = *asset_id;
      line.has_reference_asset = true;
    }
  }
  lines.push_back(line);
}

// The three members are emptied together because the records hold views into `texts` and indexes
// into `other_values`.
void KitchenLines::clear() {
  lines.clear();
  other_values.clear();
  texts.clear();
}

// The line must belong to this object, since its index means nothing in another one's
// `other_values`.
sorted_json KitchenLines::key_value(const KitchenLine& line) const {
  if (line.key_is_text) return std::string(line.key);
  return line.other_key != 0 ? other_values[line.other_key - 1] : sorted_json(nullptr);
}

sorted_json KitchenLines::original_value(const KitchenLine& line) const {
  if (line.has_original) return std::string(line.original_text);
  return line.other_original != 0 ? other_values[line.other_original - 1] : sorted_json(nullptr);
}

KitchenLines read_kitchen_lines(const sorted_json* lines) {
  KitchenLines out;
  if (lines != nullptr && lines->is_array())
    for (const sorted_json& line : *lines) out.add(line);
  return out;
}

PackerManifest parse_packer_manifest(std::string_view text, std::string& refusal) {
  PackerManifest out;
  // Each element becomes a record as it arrives and is then dropped, so the full tree of the lines
  // is never held at once. When the first callback runs, lines gathered before it are discarded.
  SortedElementStream stream{{"databaseDump", "lines"},
                             [&] { out.lines.clear(); },
                             [&](sorted_json&& line) { out.lines.add(line); }};
  auto parsed = parse_sorted(text, &stream);
  if (parsed) {
    out.manifest = std::move(*parsed.value);
    return out;
  }
  // A text that breaks partway may already have delivered lines; they go too, so a failure gives a
  // null manifest and no lines.
  out.lines.clear();
  if (parsed.too_deep && refusal.empty())
    refusal = fmt::format("manifestJson okunamadı: {} düzeyden derin iç içe yapı.", kMaxJsonDepth);
  out.manifest = nullptr;
  return out;
}

// The result borrows addresses of assets in `database_dump` and of records in `lines`. Adding a
// line afterwards could move the records and leave take_lines dangling.
AssetScan scan_assets(const sorted_json& manifest, const sorted_json& database_dump,
                      const KitchenLines& lines) {
  AssetScan scan;
  std::unordered_set<std::string> keys_seen;
  // The set answers whether a key was seen, while the vector keeps the order of first sight.
  auto add_key = [&](const std::string& key) {
    if (keys_seen.insert(key).second) scan.master_archive_keys.push_back(key);
  };

  if (const sorted_json* assets = member(database_dump, "assets"); assets && assets->is_array()) {
    for (const sorted_json& asset : *assets) {
      const sorted_json* metadata = member(asset, "metadata");
      // An asset without a metadata object is passed over entirely: it adds no archive key and
      // enters no list.
      if (metadata == nullptr || !metadata->is_object()) continue;
      const sorted_json* archive_key = member(*metadata, "archiveKey");
      const bool has_archive_key = archive_key != nullptr && archive_key->is_string();
      const sorted_json* master = member(asset, "masterAsset");
      if (has_archive_key) add_key(archive_key->get<std::string>());
      // The asset's own zip path is held back when it has both an archive key and a master. With
      // archive key "a.zip", path "b.zip" and master path "c.zip" the keys are a.zip and c.zip;
      // without the master they are a.zip and b.zip.
      if (const sorted_json* path = member(asset, "path");
          ends_with_zip(path) && !(has_archive_key && master != nullptr))
        add_key(path->get<std::string>());
      if (master != nullptr) {
        if (const sorted_json* path = member(*master, "path"); ends_with_zip(path))
          add_key(path->get<std::string>());
      }
      // A missing type ends up among the other assets. An image enters no list, though its archive
      // keys have been collected above.
      const std::string type = text_field(asset, "type", "UNKNOWN");
      if (type == "TEXT")
        scan.text_assets.push_back(&asset);
      else if (type == "AUDIO")
        scan.audio_assets.push_back(&asset);
      else if (type == "VIDEO")
        scan.video_assets.push_back(&asset);
      else if (type != "IMAGE")
        scan.other_assets.push_back(&asset);
    }
  }

  for (const KitchenLine& line : lines.lines) {
    if (!line.has_take) continue;
    const std::string take(line.take);
    // When a line has both ids, the reference name put below replaces this one under the same
    // take: video 3 with reference 7 ends as "temp_dub_7.wav".
    if (line.has_video_asset)
      scan.dub_takes.put(take, fmt::format("temp_dub_vid_{}.wav", line.video_asset_id));
    if (!line.has_reference_asset) continue;
    scan.take_lines[line.reference_asset_id].push_back(&line);
    scan.dub_takes.put(take, fmt::format("temp_dub_{}.wav", line.reference_asset_id));
  }

  // Runs after the lines so that a path listed here replaces the name derived for the same id. An
  // entry with an empty id or path is ignored and leaves the derived name standing.
  if (const sorted_json* files = member(manifest, "localizedDriveFiles");
      files && files->is_array()) {
    for (const sorted_json& file : *files) {
      std::string id = text_field(file, "id"), path = text_field(file, "path");
      if (!id.empty() && !path.empty()) scan.dub_takes.put(id, std::move(path));
    }
  }
  return scan;
}

std::string apply_path_rules(std::string_view relative_path, const sorted_json& recipe) {
  const sorted_json* rules = member(recipe, "pathRules");
  std::string path(relative_path);
  if (rules == nullptr || !rules->is_object()) return path;
  const sorted_json* best_value = nullptr;
  std::size_t best_length = 0;
  // Rules match by bytes, not by folder names. With "a/" giving "x/" and "a/b/" giving "y/", the
  // path "a/b/c.txt" becomes "y/c.txt". Skipping keys no longer than the best one makes the result
  // independent of the walk order.
  for (const auto& [key, value] : rules->items()) {
    if (key.empty() || key.size() > path.size() || key.size() <= best_length) continue;
    if (path.compare(0, key.size(), key) != 0) continue;
    best_value = &value;
    best_length = key.size();
  }
  // If the longest matching key has a value that is not a string, the path stays as it was; a
  // shorter key does not step in.
  if (best_value == nullptr || !best_value->is_string()) return path;
  return best_value->get<std::string>() + path.substr(best_length);
}

namespace {

// The error_code form turns a look-up failure into false instead of an exception.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<fs::path> find_asset_file(std::int64_t asset_id, std::string_view relative_path,
                                        const fs::path& base) {
  if (relative_path.empty()) return std::nullopt;
  auto normalized = normalize_relative(relative_path);
  if (!normalized) return std::nullopt;
  if (fs::path direct = base / *normalized; is_regular(direct)) return direct;

  std::error_code ec;
  const std::vector<FolderEntry> entries = list_folder(base, ec);
  // A listing that failed partway is still used for the entries it did return.
  if (ec && entries.empty()) return std::nullopt;
  // The closing underscore keeps asset 1 from matching a folder such as "Asset_12_x".
  const std::string prefix = fmt::format("Asset_{}_", asset_id);
  std::vector<std::pair<std::string, fs::path>> folders;
  for (const FolderEntry& entry : entries) {
    const fs::path path = base / entry.name;
    std::error_code type_ec;
    // A link to a folder counts as the folder.
    if (entry.type != fs::file_type::directory &&
        (entry.type != fs::file_type::symlink || !fs::is_directory(path, type_ec) || type_ec))
      continue;
    // The converted name serves only for matching and sorting; the path keeps the name as the file
    // system gave it, so it can still be opened.
    std::string name = lossy_utf8_of(entry.name);
    if (name.starts_with(prefix)) folders.emplace_back(std::move(name), path);
  }
  // Name order, not the file system's: the same sources give the same package.
  std::sort(folders.begin(), folders.end());
  // A matching folder without the file does not end the search; the next one is tried.
  for (const auto& [name, folder] : folders) {
    if (fs::path candidate = folder / *normalized; is_regular(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kavrin::mutfak
