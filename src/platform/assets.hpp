// The interface's files, compiled into the program Brotli-compressed and keyed by URL path,
// and how a request of the page is answered from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrin::platform {

struct EmbeddedAsset {
  std::string_view path;          // the URL path, beginning with "/"
  std::string_view content_type;  // decided when the asset set was built
  const unsigned char* data;      // one Brotli stream
  std::size_t size;               // compressed bytes
  std::size_t raw_size;           // bytes of the file
};

// A constant set sorted by path (bytewise).
struct AssetSet {
  std::span<const EmbeddedAsset> entries;
};

const EmbeddedAsset* find_asset(const AssetSet& set, std::string_view path);

// The file's bytes, decompressed on every call; nothing when the path is not in the set.
std::optional<std::string> asset_bytes(const AssetSet& set, std::string_view path);

// The request path as the lookup sees it: one trailing "/" dropped, percent escapes decoded,
// invalid UTF-8 replaced.
std::string decode_request_path(std::string_view raw_path);

struct AssetAnswer {
  std::string path;  // the asset that answered
  std::string_view content_type;
  std::string bytes;
};

// Answers a request path: the asset itself, else path + ".html", path + "/index.html", and
// last the page shell. Nothing only when the set has no page shell either.
std::optional<AssetAnswer> answer_request(const AssetSet& set, std::string_view raw_path);

// The interface built into the program (generated from ui/dist at build time).
AssetSet embedded_ui_assets();

}  // namespace kavrin::platform
