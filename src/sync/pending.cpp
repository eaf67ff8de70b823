/*
 * Decides which records still need fetching by comparing each with the disk and the manifest.
 * sync_paths() turns a record into its places in the workspace, is_sync_pending() looks for the
 * file there and then for a matching entry, and compute_pending_sync_files() repeats this over a
 * list with one loaded manifest. Doubt leans towards fetching: an unusable path, a missing file or
 * an unreadable manifest all leave the record pending.
 */
#include "sync/pending.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kavrin::sync {
namespace {

bool exists_followed(const std::filesystem::path& p) {
  std::error_code ec;
  // Neither call throws, and a link whose target is gone counts as absent.
  return std::filesystem::exists(std::filesystem::status(p, ec));
}

// Only what the download turns into WAV has a WAV twin; a ".wav" beside a video of the same
// stem says nothing about the video.
bool is_converted_audio(std::string_view name) {
  const std::string lower = lower_case(name);
  return lower.ends_with(".opus") || lower.ends_with(".mp3");
}

}  // namespace

std::string file_stem(std::string_view name) {
  auto parts = split_components(name);
  while (!parts.empty() && parts.back() == ".") parts.pop_back();
  if (parts.empty() || parts.back() == "..") return {};
  std::string_view last = parts.back();
  auto dot = last.rfind('.');
  // A leading dot does not start an extension: ".mp3" stays whole, and its twin is ".mp3.wav".
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

std::optional<SyncPaths> sync_paths(const std::filesystem::path& workspace, const SyncFile& file) {
  // Checked before any joining, because joining an absolute path to the workspace would replace
  // the workspace altogether.
  if (has_unsafe_component(file.folderPath) || has_unsafe_component(file.fileName))
    return std::nullopt;
  auto name = normalize_relative(file.fileName);
  if (!name) return std::nullopt;
  // An empty folder text (or one of "." alone) is the workspace itself.
  auto folder_text = normalize_relative(file.folderPath);
  SyncPaths p;
  p.folder = folder_text ? workspace / path_from_utf8(*folder_text) : workspace;
  p.file = p.folder / path_from_utf8(*name);
  p.wav = p.folder / path_from_utf8(file_stem(*name) + ".wav");
  p.converts = is_converted_audio(file.fileName);
  // Folder "audio" and name "a.opus" give the key "audio/a.opus", the file audio/a.opus and the
  // twin audio/a.wav; without a folder the key is "a.opus".
  p.key = folder_text ? *folder_text + "/" + *name : *name;
  return p;
}

const ManifestFileEntry* find_entry(const ProjectManifest& manifest, const SyncPaths& paths,
                                    const SyncFile& file) {
  if (manifest.files.empty()) return nullptr;
  // The full key goes first so that equal names in different folders keep separate entries. The
  // returned pointer refers into the manifest and must not outlive the entry.
  if (auto it = manifest.files.find(paths.key); it != manifest.files.end()) return &it->second;
  if (auto it = manifest.files.find(file.fileName); it != manifest.files.end()) return &it->second;
  return nullptr;
}

ProjectManifest load_manifest_quietly(const std::filesystem::path& workspace) {
  const auto path = workspace / kManifestFileName;
  if (!exists_followed(path)) return {};
  auto text = read_file(path);
  // Unlike the sync run's own loader, which rejects text that is not UTF-8, this one treats it as
  // an empty manifest, and every record then shows as pending.
  if (!text || !is_valid_utf8(*text)) return {};
  auto manifest = parse_project_manifest(*text);
  return manifest ? std::move(*manifest) : ProjectManifest{};
}

bool is_sync_pending(const SyncFile& file, const std::filesystem::path& workspace,
                     const ProjectManifest& manifest) {
  auto paths = sync_paths(workspace, file);
  if (!paths) return true;
  // A successful conversion deletes the compressed file, so the WAV alone is enough here.
  const bool present =
      exists_followed(paths->file) || (paths->converts && exists_followed(paths->wav));
  if (!present) return true;
  const ManifestFileEntry* entry = find_entry(manifest, *paths, file);
  if (entry == nullptr) return true;
  // Compares the record with what was recorded at the last sync. The size on disk is not
  // consulted; for converted audio it would be the WAV's, not the record's. The stamps are
  // compared as text, so another spelling of the same instant counts as a change.
  return !(entry->file_size == file.fileSize && entry->created_at == file.createdAt);
}

std::vector<SyncFile> compute_pending_sync_files(const std::string& workspace_path,
                                                 std::vector<SyncFile> files) {
  const std::filesystem::path workspace(workspace_path);
  if (files.empty()) return {};
  const ProjectManifest manifest = load_manifest_quietly(workspace);
  std::vector<SyncFile> pending;
  for (auto& f : files) {
    // The record is moved only after the check has finished reading it.
    if (is_sync_pending(f, workspace, manifest)) pending.push_back(std::move(f));
  }
  return pending;
}

bool check_manifest_exists(const std::string& workspace_path) {
  return exists_followed(path_from_utf8(workspace_path) / kManifestFileName);
}

}  // namespace kavrin::sync
