/*
 * Turns a method, a URL path and a Range header into a status, headers and, for a GET that
 * succeeds, an open descriptor with the window of bytes to send. answer_local_file drives it: the
 * path is decoded, resolved to its canonical form, checked against the scope and opened, and only
 * then is the range measured against the size taken from the open descriptor. A refusal carries no
 * descriptor, so the caller has something to close only when fd is not -1.
 */
#include "platform/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace kavrin::platform {

namespace fs = std::filesystem;

namespace {

// Gives -1 for anything but a hex digit; asset_url_path tests for it before combining two digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text must be decimal digits: from_chars takes no sign or leading space here, "12x"
// stops early and is refused, and a value past 64 bits is an error rather than a wrapped number.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An answer without a body. The explicit zero length tells a peer on a kept connection where the
// answer ends.
FileAnswer bare(int status, std::string_view app_origin) {
  FileAnswer a;
  a.status = status;
  a.headers.push_back({"Content-Length", "0"});
  if (!app_origin.empty())
    a.headers.push_back({"Access-Control-Allow-Origin", std::string(app_origin)});
  return a;
}

}  // namespace

std::optional<fs::path> asset_url_path(std::string_view url_path) {
  // Only one slash goes, so an absolute path needs its own: "/%2Fhome/a" gives "/home/a", while
  // "/home/a" gives the relative "home/a", which answer_local_file refuses.
  if (url_path.starts_with('/')) url_path.remove_prefix(1);
  std::string out;
  out.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    char c = url_path[i];
    if (c == '%') {
      // Two more characters are needed: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
      // gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= url_path.size()) return std::nullopt;
      int hi = hex(url_path[i + 1]), lo = hex(url_path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so it catches "%00" too. A NUL would end the path early in the C
    // calls that take it.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return fs::path(out);
}

std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several: whole file
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  ByteRange r;
  // The suffix form asks for the last bytes: with size 1000, "bytes=-200" gives 800 to 999, and
  // "bytes=-5000" gives 0 to 999.
  if (a.empty()) {
    auto suffix = number(b);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return r;  // unsatisfiable
    r.satisfiable = true;
    r.first = *suffix >= size ? 0 : size - *suffix;
    r.last = size - 1;
    return r;
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    // A reversed range such as "bytes=9-3" counts as malformed, not unsatisfiable, so the header
    // is ignored.
    if (!last || *last < *first) return std::nullopt;
  }
  // Becomes a 416. An empty file always ends here, so size - 1 below cannot wrap.
  if (*first >= size) return r;
  r.satisfiable = true;
  r.first = *first;
  // An end past the file is cut: "bytes=900-5000" of 1000 bytes gives 900 to 999.
  r.last = last && *last < size ? *last : size - 1;
  return r;
}

std::string_view local_content_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".wav", "audio/wav"},       {".mp3", "audio/mpeg"},        {".opus", "audio/ogg"},
      {".ogg", "audio/ogg"},       {".oga", "audio/ogg"},         {".flac", "audio/flac"},
      {".m4a", "audio/mp4"},       {".aac", "audio/aac"},         {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},       {".webm", "video/webm"},       {".mkv", "video/x-matroska"},
      {".mov", "video/quicktime"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},
      {".svg", "image/svg+xml"},   {".json", "application/json"}, {".txt", "text/plain"},
      {".srt", "text/plain"},      {".vtt", "text/vtt"},          {".pdf", "application/pdf"},
  }};
  std::string ext = file.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

FileAnswer answer_local_file(const FolderScope& scope, std::string_view method,
                             std::string_view url_path, std::string_view range_header,
                             std::string_view app_origin) {
  if (method == "OPTIONS") {
    // A cross-origin request with a Range header may be preflighted.
    FileAnswer a = bare(204, app_origin);
    a.headers.push_back({"Access-Control-Allow-Methods", "GET, HEAD"});
    a.headers.push_back({"Access-Control-Allow-Headers", "Range"});
    return a;
  }
  if (method != "GET" && method != "HEAD") return bare(405, app_origin);
  auto path = asset_url_path(url_path);
  if (!path || !path->is_absolute()) return bare(403, app_origin);
  std::error_code ec;
  // Resolves symlinks and ".." and fails for a missing file, so the scope judges the real location
  // and not the spelling in the URL.
  fs::path real = fs::canonical(*path, ec);
  if (ec) return bare(404, app_origin);
  if (!scope.admits(real)) return bare(403, app_origin);

  // The resolved path has no links left, so O_NOFOLLOW refuses a last component that has since
  // become one.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return bare(errno == ENOENT ? 404 : 403, app_origin);
  struct stat st {};
  // Asks the descriptor, not the path, so type and size belong to the file that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return bare(403, app_origin);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);

  FileAnswer a;
  a.status = 200;
  a.offset = 0;
  a.length = size;
  std::optional<ByteRange> range;
  if (!range_header.empty()) range = parse_byte_range(range_header, size);
  if (range && !range->satisfiable) {
    ::close(fd);
    FileAnswer refused = bare(416, app_origin);
    refused.headers.push_back({"Content-Range", fmt::format("bytes */{}", size)});
    refused.headers.push_back({"Accept-Ranges", "bytes"});
    return refused;
  }
  a.headers.push_back({"Content-Type", std::string(local_content_type(real))});
  a.headers.push_back({"Accept-Ranges", "bytes"});
  if (range) {
    a.status = 206;
    a.offset = range->first;
    // last is inclusive, hence the + 1: 800 to 999 is 200 bytes.
    a.length = range->last - range->first + 1;
    a.headers.push_back(
        {"Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, size)});
  }
  a.headers.push_back({"Content-Length", std::to_string(a.length)});
  a.headers.push_back({"Cache-Control", "no-store"});
  if (!app_origin.empty()) {
    a.headers.push_back({"Access-Control-Allow-Origin", std::string(app_origin)});
    a.headers.push_back(
        {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"});
  }
  if (method == "HEAD") {
    ::close(fd);
    // Content-Length above already holds the size a GET would send; only the caller's count is
    // zeroed.
    a.length = 0;
    return a;
  }
  a.fd = fd;
  return a;
}

}  // namespace kavrin::platform
