#include "sync/records.hpp"

#include "core/decode.hpp"

namespace kavrin::sync {

Result<SyncFile> decode_sync_file(const json& v) {
  SyncFile f;
  auto text = [](std::string& out) {
    return [&out](const json& e) -> std::string {
      auto r = decode_string(e);
      if (!r) return r.error();
      out = std::move(*r);
      return {};
    };
  };
  const FieldSpec fields[] = {
      {"fileId",
       [&f](const json& e) {
         f.fileId = e;
         return std::string();
       }},
      {"fileName", text(f.fileName)},
      {"folderPath", text(f.folderPath)},
      {"fileSize",
       [&f](const json& e) -> std::string {
         auto r = decode_u64(e);
         if (!r) return r.error();
         f.fileSize = *r;
         return {};
       }},
      {"createdAt", text(f.createdAt)},
      {"url", text(f.url)},
  };
  auto err = decode_record(v, "SyncFile", fields, MemberOrder::TextOrderNoDuplicates);
  if (!err.empty()) return Result<SyncFile>::fail(err);
  return f;
}

Result<std::vector<SyncFile>> decode_sync_files(const json& v) {
  return decode_list<SyncFile>(v, decode_sync_file);
}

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

}  // namespace kavrin::sync
