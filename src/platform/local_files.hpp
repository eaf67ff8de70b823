// The second custom scheme: local files by URL ("kavrin-asset://localhost/" followed by the
// percent-encoded path), only inside the folder scope, with byte ranges so media can seek.
// The host streams the answer's window of the open file; nothing here reads the body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "platform/folder_scope.hpp"

namespace kavrin::platform {

inline constexpr std::string_view kAssetScheme = "kavrin-asset";

struct FileAnswer {
  int status = 404;  // 200, 204 (a preflight), 206, 403, 404, 405 or 416
  HttpHeaders headers;
  int fd = -1;  // open for reading (close-on-exec) when the answer has a body; the caller closes it
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes to send from `offset`
};

// The path a URL's path names: one leading "/" dropped, the rest percent-decoded. nullopt
// for a bad escape or a NUL.
std::optional<std::filesystem::path> asset_url_path(std::string_view url_path);

// A range request's first satisfiable window within `size` bytes: "bytes=A-B", "bytes=A-" or
// "bytes=-N". nullopt for a header to ignore (not bytes, malformed, several ranges).
struct ByteRange {
  bool satisfiable = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size);

// Answers a GET, HEAD or a CORS preflight (OPTIONS) for `url_path`. `app_origin` is allowed to read
// the answer from script (CORS); the page's own origin.
FileAnswer answer_local_file(const FolderScope& scope, std::string_view method,
                             std::string_view url_path, std::string_view range_header,
                             std::string_view app_origin);

// The content type of a local file by its extension (media first).
std::string_view local_content_type(const std::filesystem::path& file);

}  // namespace kavrin::platform
