// The kitchen manifest as the service wrote it, read leniently: a member counts only when it
// has the expected JSON type, otherwise its default applies. Objects are held sorted by key
// (core's sorted_json), so a stage that walks members sees them in byte order whatever
// order the service used. Also the two lookups every file stage uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin::mutfak {

// The value of a JSON text, or null when the text is not JSON (the empty text included) or
// nests deeper than the reader's limit.
sorted_json parse_lenient(std::string_view text);

// The same for a text the page or the service hands a job; a text refused for its nesting
// sets `refusal` (when still empty) to the failure the job ends with, naming `what`.
sorted_json parse_job_json(std::string_view text, std::string_view what, std::string& refusal);
// The bytes of many texts kept in a few large blocks, so a view into them stays valid for the
// store's life (moves included) and a text costs its bytes, not an allocation of its own.
class TextStore {
 public:
  std::string_view keep(std::string_view text);
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;
  std::size_t used_ = 0, capacity_ = 0;
};

// One element of `databaseDump`.`lines` as the run reads it. An export holds hundreds of
// thousands of lines, and a JSON tree costs several times their text: a line is these few
// views into its `KitchenLines`' store instead. A member that is not a string counts as
// absent, except `key` and `originalText`, which the single text file copies whatever their
// type (`other_key`, `other_original`: 1 + an index into `other_values`).
struct KitchenLine {
  std::string_view key, original_text, translated_text, take;  // `take`: `voiceRecordingUrl`
  std::int64_t video_asset_id = 0;                             // from `parentNode`
  std::int64_t reference_asset_id = 0;  // `originalVoiceReferenceAssetId`, else the asset's `id`
  std::uint32_t other_key = 0, other_original = 0;
  bool key_is_text = false, has_original = false, has_translated = false, has_take = false;
  bool has_video_asset = false, has_reference_asset = false;
};

// The lines of a manifest, in manifest order. Lines that no stage can use (neither a string
// `translatedText` nor a take) are not kept. Moves keep the views valid; there is no copy.
struct KitchenLines {
  std::vector<KitchenLine> lines;
  std::vector<sorted_json> other_values;
  TextStore texts;

  KitchenLines() = default;
  KitchenLines(KitchenLines&&) = default;
  KitchenLines& operator=(KitchenLines&&) = default;

  void add(const sorted_json& element);
  void clear();
  // `key` or `originalText` as the export had it: null when absent.
  sorted_json key_value(const KitchenLine& line) const;
  sorted_json original_value(const KitchenLine& line) const;
};

// The lines of a `lines` value of a tree (none unless it is an array).
KitchenLines read_kitchen_lines(const sorted_json* lines);

// `manifestJson` as the packer job takes it: the tree without the elements of
// `databaseDump`.`lines` (its array left empty), which are read into `lines` as they are
// parsed. The same outcome as parse_job_json, refusal included.
struct PackerManifest {
  sorted_json manifest;
  KitchenLines lines;
};
PackerManifest parse_packer_manifest(std::string_view text, std::string& refusal);

// The checked top of a manifest. The pointers point into the manifest it was read from.
struct KitchenManifestView {
  const sorted_json* auth_config = nullptr;    // `authConfig`, an object
  const sorted_json* database_dump = nullptr;  // `databaseDump`, an object with an array `assets`
  std::string slug;                            // `project`.`slug`, else "mod"
  std::string package_type;                    // `packageType`, else "TEST"
  std::string ingestion_manifest_key;          // `ingestionManifestKey`, else empty
};

// Fails with "authConfig eksik", "databaseDump eksik" or "assets eksik".
Result<KitchenManifestView> read_kitchen_manifest(const sorted_json& manifest);

// Drive file id -> path under the input folder. One entry per id: a later entry replaces
// the path but keeps the id's first place, so the table is walked in manifest order.
class DubTakeTable {
 public:
  void put(const std::string& id, std::string path);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::string* find(const std::string& id) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// What the stages work on, sorted out of the manifest alone (no disk, no network). Assets and
// lines point into the manifest, which outlives the run: an export of tens of megabytes is
// held once.
struct AssetScan {
  std::vector<const sorted_json*> text_assets, audio_assets, video_assets, other_assets;
  std::vector<std::string> master_archive_keys;  // distinct, in manifest order
  DubTakeTable dub_takes;
  std::map<std::int64_t, std::vector<const KitchenLine*>> take_lines;  // asset id -> take lines
};

// The lines come from `lines` (the scan points into them), not from the dump.
AssetScan scan_assets(const sorted_json& manifest, const sorted_json& database_dump,
                      const KitchenLines& lines);

// The asset's path inside the package: the longest `pathRules` key that begins the path is
// replaced by its value. Plain text in, plain text out; never fails.
std::string apply_path_rules(std::string_view relative_path, const sorted_json& recipe);

// The asset's source under `base`: at its own path, else under a folder "Asset_<id>_…"
// (folders tried in name order). Nothing for an empty, absolute or climbing path, or when
// the file system refuses a look-up.
std::optional<std::filesystem::path> find_asset_file(std::int64_t asset_id,
                                                     std::string_view relative_path,
                                                     const std::filesystem::path& base);

}  // namespace kavrin::mutfak
