// Where a download the page starts is saved: the name it suggests reduced to a base name,
// in the user's download folder, never over an existing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrin::platform {

// The last component of `suggested` (either slash counts), without control characters;
// "download" when nothing usable is left ("", ".", "..", only dots or blanks).
std::string download_file_name(std::string_view suggested);

// `dir`/`name` when free, else "stem (1).ext", "stem (2).ext", … ; the first name that does
// not exist yet.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view name);

}  // namespace kavrin::platform
