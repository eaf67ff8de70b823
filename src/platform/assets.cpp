/*
 * Answers request paths from a set of embedded, Brotli-compressed assets. answer_request decodes
 * the path, tries a few file names in turn through find_asset, and unpacks the first hit with
 * asset_bytes.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/text.hpp"

namespace kavrin::platform {

const EmbeddedAsset* find_asset(const AssetSet& set, std::string_view path) {
  // A binary search, so the entries must be sorted by path in byte order. It finds the first path
  // not below the wanted one, hence the equality test after it.
  auto it = std::lower_bound(set.entries.begin(), set.entries.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == set.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> asset_bytes(const AssetSet& set, std::string_view path) {
  const EmbeddedAsset* asset = find_asset(set, path);
  if (asset == nullptr) return std::nullopt;
  std::string out(asset->raw_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written. A stream that
  // unpacks to less than `raw_size` is refused.
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(asset->size, asset->data, &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset->raw_size)
    return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Takes off one trailing slash, then undoes percent escapes: "/a%20b/" becomes "/a b". An
// incomplete or non-hex escape such as "%zz" stays as written.
std::string decode_request_path(std::string_view raw_path) {
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string bytes;
  bytes.reserve(raw_path.size());
  for (std::size_t i = 0; i < raw_path.size(); ++i) {
    if (raw_path[i] == '%' && i + 2 < raw_path.size()) {
      int hi = hex_value(raw_path[i + 1]), lo = hex_value(raw_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(raw_path[i]);
  }
  // Checked after all bytes are joined, since one character may span several escapes, as in
  // %C3%A7.
  return lossy_utf8(bytes);
}

std::optional<AssetAnswer> answer_request(const AssetSet& set, std::string_view raw_path) {
  std::string path = decode_request_path(raw_path);
  std::string key;
  if (path.empty()) {
    key = "index.html";
  } else {
    key = path.starts_with('/') ? path.substr(1) : path;
  }
  // "/docs" tries /docs, /docs.html, /docs/index.html and then /index.html, so an unknown path
  // gets the start page.
  const std::string candidates[] = {"/" + key, "/" + key + ".html", "/" + key + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    const EmbeddedAsset* asset = find_asset(set, candidate);
    if (asset == nullptr) continue;
    auto bytes = asset_bytes(set, candidate);
    // An asset that is found but does not unpack ends the request; later candidates are not tried.
    if (!bytes) return std::nullopt;
    return AssetAnswer{candidate, asset->content_type, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace kavrin::platform
