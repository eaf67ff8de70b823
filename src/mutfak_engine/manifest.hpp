// The kitchen manifest as the service wrote it, read leniently: a member counts only when it
// has the expected JSON type, otherwise its default applies. Objects are held sorted by key
// (core's sorted_json), so a stage that walks members sees them in byte order whatever
// order the service used. Also the two lookups every file stage uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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
  std::map<std::int64_t, std::vector<const sorted_json*>> take_lines;  // asset id -> take lines
};

AssetScan scan_assets(const sorted_json& manifest, const sorted_json& database_dump);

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
