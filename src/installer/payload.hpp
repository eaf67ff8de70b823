// The install request the interface sends with download_and_install.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin::installer {

struct InstallUrls {
  // nullopt when the request holds null for it.
  std::optional<std::string> base;
  std::vector<std::string> versionPatches;
  std::vector<std::string> hotfixes;
};

struct InstallFilters {
  bool text = false;
  bool audio = false;
  bool art = false;
};

// The path is kept as sent; the orphan clean-up puts it through path_key when it compares.
struct InventoryFile {
  std::string path;
  std::string hash;
  std::string type;
};

struct InstallPayload {
  InstallUrls urls;
  std::vector<InventoryFile> inventory;
  InstallFilters filters;
  std::string gameExePath;
  std::string modType;
  std::string teamInfo;
  std::string versionName;
  std::uint32_t versionId = 0;
  std::string serverTime;
  bool isManual = false;
};

// Each returns a completely decoded record or the failure text, never a half-filled record.
Result<InstallUrls> decode_install_urls(const json& v);
Result<InstallFilters> decode_install_filters(const json& v);
Result<InventoryFile> decode_inventory_file(const json& v);
Result<InstallPayload> decode_install_payload(const json& v);

}  // namespace kavrin::installer
