// One install layer: the archive is downloaded to a private temporary file with progress
// events, then extracted entry by entry with the content filters, backups of the game files it
// overwrites, and the lists of what it added and overwrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/config.hpp"
#include "core/events.hpp"
#include "core/http.hpp"
#include "core/result.hpp"
#include "core/workdir.hpp"
#include "installer/manifest.hpp"
#include "installer/payload.hpp"

namespace kavrin::installer {

// What the layers of one install added and overwrote, in the order first met, each path at
// most once per list, with the indexes the extraction looks them up by; and the folders it
// created, parents first.
class InstallLists {
 public:
  InstallLists() = default;
  const std::vector<std::string>& added() const { return added_; }
  const std::vector<std::string>& modified() const { return modified_; }
  const std::vector<std::string>& folders() const { return folders_; }
  // Appends unless the list already holds exactly that text.
  void add_added(const std::string& path);
  void add_modified(const std::string& path);
  void add_folder(const std::string& path);
  // Whether either list holds exactly this path (an entry_identity).
  bool has(const std::string& path) const {
    return added_set_.count(path) != 0 || modified_set_.count(path) != 0;
  }
  // Drops these paths from both file lists (files the clean-up gave back to the game).
  void forget(const std::unordered_set<std::string>& paths);
  // Hands the lists to the new manifest; the object is empty afterwards.
  void move_into(Manifest& manifest);

 private:
  std::vector<std::string> added_, modified_, folders_;
  std::unordered_set<std::string> added_set_, modified_set_, folder_set_;
};

// What a batch of entries may record, worked out before it changes anything.
struct PlannedChanges {
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::vector<std::string> folders;
};

// The content type of each inventory path, the first item winning; looked up with the entry
// key (the archive name lower-cased), compared byte for byte with the path as given.
using InventoryIndex = std::unordered_map<std::string, std::string>;
InventoryIndex index_inventory(const std::vector<InventoryFile>& inventory);

// The percentages one download reports: received / announced * 100 in double precision, cut
// toward zero, sent only when it grows. Nothing while the length is unknown (0).
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t announced) : announced_(announced) {}
  // The percentage to send after `bytes` more arrived, if any.
  std::optional<std::uint64_t> add(std::uint64_t bytes);

 private:
  std::uint64_t announced_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t last_ = 0;
};

// Archive URLs must be https; plain http only to a loopback host, and only in a build that is
// not a release build. Empty when acceptable. The download applies it to every redirect hop.
Status check_archive_url(std::string_view url, bool release_build = config::kReleaseBuild);

// Downloads `url` to ".tmp??????.zip" in the private work base (0600, created exclusively),
// sending the download lines and `download-progress`. Fails with the HTTP client's text (a
// body cut short included), "Sunucu hatası: HTTP 404 Not Found" for a status outside 2xx, or
// the file's error; nothing is left behind on failure.
Result<TempFile> download_archive(EventSink& events, const HttpClient& client,
                                  std::string_view url);

struct LayerOptions {
  // Layer 3: an entry only replaces a file that already exists.
  bool hotfix = false;
  // Runs before each batch of entries changes anything on disk, with the paths the batch may
  // record: a target that exists as modified, a missing one as added, the folders it may
  // create. A failure text stops the layer before the batch. Batches double in size, so a
  // layer of n entries calls it about log2(n) times. The install keeps its manifest ahead of
  // its changes through this.
  std::function<Status(const PlannedChanges&)> before_changes = nullptr;
};

// Extracts an archive on disk into `game_folder`, appending to `lists`. Entry names are
// normalised lexically and recorded in that form; a name that is absolute, carries a drive or a
// NUL (seen in the stored bytes), climbs above the game folder or normalises to nothing is
// skipped without a line. An entry at or under a package record's name at the top level
// (is_record_name) is skipped with a line. An existing file is the package's own only when
// `previous_files` or `lists` hold exactly its path (on Windows: its path in any letter case);
// any other is moved to its backup first.
// Ends with the success line; fails with the file system's text or the archive's failure as
// archive_failure_text() words it, naming the archive `shown_as`, keeping what was placed
// before (placed and recorded).
Status extract_layer(EventSink& events, const std::filesystem::path& archive,
                     const std::filesystem::path& shown_as,
                     const std::filesystem::path& game_folder, InstallLists& lists,
                     const PreviousFiles& previous_files, LayerOptions options,
                     const InstallFilters& filters, const InventoryIndex& inventory);

// download_archive, then extract_layer, the archive shown as the address without its query;
// the temporary file is gone when it returns.
Status install_layer(EventSink& events, const HttpClient& client, std::string_view url,
                     const std::filesystem::path& game_folder, InstallLists& lists,
                     const PreviousFiles& previous_files, LayerOptions options,
                     const InstallFilters& filters, const InventoryIndex& inventory);

// rename(2) that never replaces: fails with EEXIST's text when `to` exists.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kavrin::installer
