// The media file records a sync receives from the interface.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace kavrin::sync
