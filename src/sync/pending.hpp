// Which of a project's files a workspace still lacks, and where each one lies in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records.hpp"

namespace kavrin::sync {

// Where one record lives in a workspace.
struct SyncPaths {
  std::filesystem::path folder;  // the workspace joined with folderPath
  std::filesystem::path file;    // the folder joined with fileName
  std::filesystem::path wav;     // the folder joined with the stem of fileName and ".wav"
  bool converts = false;         // a ".opus" or ".mp3" name, turned into the WAV file
  std::string key;               // its manifest entry: "folderPath/fileName", forward slashes
};

// nullopt when folderPath or fileName is absolute, names a drive, holds a ".." component or
// leaves no file name: such a record never touches the disk.
std::optional<SyncPaths> sync_paths(const std::filesystem::path& workspace, const SyncFile& file);

// The last component of a name without its last extension ("a.b.opus" -> "a.b").
std::string file_stem(std::string_view name);

// The manifest's entry for a record: under its folder and name, else under the bare name
// that older manifests used.
const ManifestFileEntry* find_entry(const ProjectManifest& manifest, const SyncPaths& paths,
                                    const SyncFile& file);

// The manifest as the status commands see it: anything unreadable counts as empty.
ProjectManifest load_manifest_quietly(const std::filesystem::path& workspace);

// Pending unless the file (or, for converted audio, its WAV twin) is there and the manifest
// holds an entry with the same size and creation stamp.
bool is_sync_pending(const SyncFile& file, const std::filesystem::path& workspace,
                     const ProjectManifest& manifest);

// The pending records, in input order, unchanged.
std::vector<SyncFile> compute_pending_sync_files(const std::string& workspace_path,
                                                 std::vector<SyncFile> files);

// Whether anything exists at the manifest path (links followed).
bool check_manifest_exists(const std::string& workspace_path);

}  // namespace kavrin::sync
