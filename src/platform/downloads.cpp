/*
 * Reduces a suggested name to a plain base name and then finds a name not yet taken in the target
 * folder, numbering from 1 upwards.
 */
#include "platform/downloads.hpp"

#include <system_error>

#include <fmt/format.h>

namespace kavrin::platform {

namespace fs = std::filesystem;

std::string download_file_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  if (name.empty()) return "download";
  return name;
}

fs::path unique_download_path(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path first = dir / fs::path(std::string(name));
  // symlink_status does not follow links, so a dangling link counts as taken too. For a taken
  // archive.tar.gz the stem is archive.tar, so the next try is "archive.tar (1).gz".
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  std::string stem = first.stem().string();
  std::string ext = first.extension().string();
  for (int i = 1;; ++i) {
    fs::path candidate = dir / fmt::format("{} ({}){}", stem, i, ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace kavrin::platform
