/*
 * Converts sync records between JSON and C++ structs in both directions. Manifest text passes
 * through a reader that keeps repeated keys, then through decoders that nest: the manifest decoder
 * calls the entry decoder for each name under `files`. Each decoder lists its fields as setters
 * bound to a local record and returns that record only if decode_record() reports no error.
 * Writing goes the opposite way, from struct to JSON object to indented text.
 */
#include "sync/records.hpp"

#include "core/decode.hpp"

namespace kavrin::sync {
namespace {

// A value the command payload or the manifest reader kept with repeated keys, as the JSON
// reader would hold it: the last of a repeated key wins, in the place of its first.
json last_wins(const json& v) {
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(last_wins(e));
    return out;
  }
  if (!v.is_object()) return v;
  json out = json::object();
  // Walks the stored members themselves, so repeats are seen one by one: {"a":1,"b":2,"a":3}
  // becomes {"a":3,"b":2}.
  for (const auto& [key, value] : *v.get_ptr<const json::object_t*>()) out[key] = last_wins(value);
  return out;
}

// A field setter that accepts any JSON type; its empty string means success. It keeps a reference
// to `out`, which must outlive the setter.
auto any_value(json& out) {
  return [&out](const json& e) {
    out = last_wins(e);
    return std::string();
  };
}

}  // namespace

Result<SyncFile> decode_sync_file(const json& v) {
  SyncFile f;
  // The setters write straight into `f`, so it has to be declared before the table and stay alive
  // until decode_record() returns.
  const FieldSpec fields[] = {
      {"fileId", any_value(f.fileId)},
      {"fileName", store_into(f.fileName, decode_string)},
      {"folderPath", store_into(f.folderPath, decode_string)},
      {"fileSize", store_into(f.fileSize, decode_u64)},
      {"createdAt", store_into(f.createdAt, decode_string)},
      {"url", store_into(f.url, decode_string)},
  };
  auto err = decode_record(v, "SyncFile", fields, MemberOrder::TextOrderNoDuplicates);
  if (!err.empty()) return Result<SyncFile>::fail(err);
  return f;
}

Result<std::vector<SyncFile>> decode_sync_files(const json& v) {
  return decode_list<SyncFile>(v, decode_sync_file);
}

// The interface's records use camelCase keys and the manifest's snake_case ones; each encoder must
// keep the same names as its decoder.
json to_json(const SyncFile& f) {
  json out = json::object();
  out["fileId"] = f.fileId;
  out["fileName"] = f.fileName;
  out["folderPath"] = f.folderPath;
  out["fileSize"] = f.fileSize;
  out["createdAt"] = f.createdAt;
  out["url"] = f.url;
  return out;
}

Result<ManifestFileEntry> decode_manifest_entry(const json& v) {
  ManifestFileEntry e;
  // These names are the file format: they must match what to_json() writes, or a saved manifest
  // could not be read back.
  const FieldSpec fields[] = {
      {"file_id", any_value(e.file_id)},
      {"file_size", store_into(e.file_size, decode_u64)},
      {"created_at", store_into(e.created_at, decode_string)},
      {"synced_at", store_into(e.synced_at, decode_string)},
  };
  auto err = decode_record(v, "ManifestFileEntry", fields, MemberOrder::TextOrderNoDuplicates);
  if (!err.empty()) return Result<ManifestFileEntry>::fail(err);
  return e;
}

Result<ProjectManifest> decode_project_manifest(const json& v) {
  ProjectManifest m;
  const FieldSpec fields[] = {
      {"files",
       [&m](const json& files) -> std::string {
         if (!files.is_object()) return invalid_type(files, "a map");
         // Text order, so a repeated name keeps its later entry.
         for (const auto& [name, value] : *files.get_ptr<const json::object_t*>()) {
           auto entry = decode_manifest_entry(value);
           // One bad entry fails the whole manifest. Both loaders then start from an empty one, so
           // all files become pending rather than just that one.
           if (!entry) return entry.error();
           // Assignment through the index replaces an earlier entry of the same name, where an
           // insert would keep the first.
           m.files[name] = std::move(*entry);
         }
         return {};
       }},
  };
  auto err = decode_record(v, "ProjectManifest", fields, MemberOrder::TextOrderNoDuplicates);
  if (!err.empty()) return Result<ProjectManifest>::fail(err);
  return m;
}

json to_json(const ManifestFileEntry& e) {
  // Keys are written in the order they are assigned here, so moving a line changes the saved
  // file's layout.
  json out = json::object();
  out["file_id"] = e.file_id;
  out["file_size"] = e.file_size;
  out["created_at"] = e.created_at;
  out["synced_at"] = e.synced_at;
  return out;
}

json to_json(const ProjectManifest& m) {
  json files = json::object();
  // std::map iterates in byte order of the names, which makes the output independent of the order
  // in which transfers finished.
  for (const auto& [name, entry] : m.files) files[name] = to_json(entry);
  json out = json::object();
  out["files"] = std::move(files);
  return out;
}

json to_json(const SyncProgressPayload& p) {
  json out = json::object();
  out["percent"] = p.percent;
  out["message"] = p.message;
  return out;
}

Result<ProjectManifest> parse_project_manifest(std::string_view text) {
  // The duplicate-keeping reader lets a repeated name inside `files` keep its later entry;
  // the record decoders refuse repeats where they matter.
  if (text.starts_with("\xEF\xBB\xBF"))
    return Result<ProjectManifest>::fail("unexpected byte-order mark at line 1 column 1");
  // Callers check for valid UTF-8 beforehand. A syntax error comes back as a failed result, and it
  // is the caller who decides to treat that as empty.
  auto parsed = parse_keep_duplicates(text);
  if (!parsed) return Result<ProjectManifest>::fail(parsed.error);
  return decode_project_manifest(*parsed.value);
}

// The sync run writes this text once, after all transfers have ended, over the manifest it loaded
// at the start.
std::string format_project_manifest(const ProjectManifest& m) {
  return dump_pretty(to_json(m));
}

}  // namespace kavrin::sync
