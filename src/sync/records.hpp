// The records of a workspace sync: the media files the interface sends, the workspace
// manifest that remembers what was mirrored, and the progress event's payload.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin::sync {

struct SyncFile {
  json fileId;  // carried unchanged, whatever its JSON type
  std::string fileName;
  std::string folderPath;
  std::uint64_t fileSize = 0;
  std::string createdAt;
  std::string url;
};

Result<SyncFile> decode_sync_file(const json& v);
Result<std::vector<SyncFile>> decode_sync_files(const json& v);
json to_json(const SyncFile& f);

// What the workspace remembers about one mirrored file.
struct ManifestFileEntry {
  json file_id;
  std::uint64_t file_size = 0;
  std::string created_at;
  std::string synced_at;  // local RFC 3339 time with its offset
};

// The workspace manifest ".kavrin_manifest.json". Entries are keyed by "folderPath/fileName"
// with forward slashes; manifests written before that keyed them by the bare file name.
struct ProjectManifest {
  std::map<std::string, ManifestFileEntry> files;
};

struct SyncProgressPayload {
  std::uint32_t percent = 0;
  std::string message;
};

inline constexpr std::string_view kManifestFileName = ".kavrin_manifest.json";

Result<ManifestFileEntry> decode_manifest_entry(const json& v);
Result<ProjectManifest> decode_project_manifest(const json& v);
json to_json(const ManifestFileEntry& e);
json to_json(const ProjectManifest& m);
json to_json(const SyncProgressPayload& p);

// The manifest file's text: one JSON value and nothing but JSON whitespace after it; no
// byte-order mark; `files` and the keys of an entry at most once each (a name repeated
// inside `files` keeps its later entry).
Result<ProjectManifest> parse_project_manifest(std::string_view text);
// Pretty text: two-space indent, entry keys in declared order, names sorted, no final newline.
std::string format_project_manifest(const ProjectManifest& m);

}  // namespace kavrin::sync
