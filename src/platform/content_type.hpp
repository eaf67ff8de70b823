// The content type of an interface file, decided when the asset set is built: the data where
// the format is recognisable (the logo is PNG data named ".jpg"), else the extension.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kavrin::platform {

inline std::string_view content_type_for(std::string_view path, std::string_view data) {
  using namespace std::string_view_literals;  // the signatures hold NUL bytes
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMagic{{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"\xff\xd8\xff"sv, "image/jpeg"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"wOF2"sv, "font/woff2"},
      {"\0asm"sv, "application/wasm"},
  }};
  for (const auto& [magic, type] : kMagic)
    if (data.starts_with(magic)) return type;
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP")
    return "image/webp";

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kByExtension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [ext, type] : kByExtension)
    if (name.size() > ext.size() && name.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace kavrin::platform
