/*
 * Reads a ZIP archive's stored entry names straight from its bytes and reports, per entry, whether
 * a NUL byte hides in one. names_with_nul finds the end record from the back of the file, takes
 * the directory's place and entry count from it or from the Zip64 record, then walks the headers
 * in order. File supplies positioned reads and closes its descriptor; Cursor buffers them so that
 * many small takes cost few reads. Sizes and offsets come from the archive itself, so they are
 * checked against the file before they are used.
 */
#include "core/archive_names.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "core/archive_files_os.hpp"
#include "core/files.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadDirectory = "Arşivin dosya listesi okunamadı";

// Little-endian, built from the last byte down: the bytes 34 12 give 0x12 first, then 0x1234.
// `bytes` is at most 8, the width of the result.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Read-only, not inherited by children, with positioned reads.
class File {
 public:
  explicit File(const fs::path& path) : fd_(detail::archive_open_read(path)) {}
  ~File() {
    if (fd_ >= 0) detail::archive_close(fd_);
  }
  // A copy would close the same descriptor a second time.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const {
    std::uint64_t size = 0;
    // Anything but a regular file counts as empty, which names_with_nul then refuses as shorter
    // than an end record.
    return detail::archive_regular_size(fd_, size) ? size : 0;
  }
  // All `n` bytes or false: short reads are continued, an interrupted one is repeated, and
  // reaching the end of the file early is a failure.
  bool read_at(std::uint64_t offset, void* out, std::size_t n) const {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      std::int64_t got = detail::archive_read_at(fd_, p, n, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      offset += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Reads the central directory sequentially through a buffer.
class Cursor {
 public:
  // The bytes from `at` up to `end` are handed out; `file` is kept by reference and must outlive
  // the cursor.
  Cursor(const File& file, std::uint64_t at, std::uint64_t end) : file_(file), at_(at), end_(end) {}
  bool take(std::size_t n, std::string& out) {
    // What is left is the part not yet read plus the part still buffered. This check also keeps
    // the refill below from asking for zero bytes and looping forever.
    if (n > (end_ - at_) + (buf_.size() - pos_)) return false;
    out.resize(n);
    while (n > 0) {
      if (pos_ == buf_.size()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, end_ - at_));
        buf_.resize(want);
        if (!file_.read_at(at_, buf_.data(), want)) return false;
        at_ += want;
        pos_ = 0;
      }
      const std::size_t k = std::min(n, buf_.size() - pos_);
      // out.size() - n is what has been copied so far: with 46 bytes wanted and 10 buffered, the
      // first copy lands at 0 and, after a refill, the other 36 land at 10.
      std::memcpy(out.data() + (out.size() - n), buf_.data() + pos_, k);
      pos_ += k;
      n -= k;
    }
    return true;
  }

 private:
  const File& file_;
  std::uint64_t at_;
  std::uint64_t end_;
  std::string buf_;
  std::size_t pos_ = 0;
};

// The extra area is a run of fields, each a 2-byte id, a 2-byte data length and the data. A length
// that runs past the area ends the walk with false.
bool unicode_path_has_nul(std::string_view extra) {
  while (extra.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const auto id = static_cast<std::uint16_t>(le(p, 2));
    const auto len = static_cast<std::size_t>(le(p + 2, 2));
    if (len > extra.size() - 4) return false;
    std::string_view data = extra.substr(4, len);
    // Version (1 byte) and the CRC-32 of the stored name (4 bytes), then the UTF-8 name.
    if (id == 0x7075 && data.size() > 5 && data.substr(5).find('\0') != std::string_view::npos)
      return true;
    extra.remove_prefix(4 + len);
  }
  return false;
}

}  // namespace

Result<std::vector<bool>> names_with_nul(const fs::path& archive) {
  using R = Result<std::vector<bool>>;
  File file(archive);
  if (!file.ok()) {
    // Saved first, since building the message may itself change errno.
    const int err = errno;
    return R::fail(path_error(err, archive), std::error_code(err, std::generic_category()));
  }
  const std::uint64_t size = file.size();
  if (size < 22) return R::fail(std::string(kBadDirectory));

  // The end record is within the last 22 + 65535 bytes; the last one that fits is libzip's.
  const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 0xFFFF);
  std::string tail(tail_len, '\0');
  if (!file.read_at(size - tail_len, tail.data(), tail_len))
    return R::fail(std::string(kBadDirectory));
  std::uint64_t eocd = std::string::npos;
  // Runs from tail_len - 22 down to 0; the decrement in the condition keeps the unsigned index
  // from wrapping. In a 22-byte file i starts at 1 and the body sees only 0.
  for (std::uint64_t i = tail_len - 22 + 1; i-- > 0;) {
    if (tail.compare(i, 4, "PK\x05\x06") != 0) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + i);
    // The signature may also turn up by chance inside the archive comment, so a match counts only
    // if its own comment length fits in the tail.
    if (i + 22 + le(p + 20, 2) <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return R::fail(std::string(kBadDirectory));
  const auto* e = reinterpret_cast<const unsigned char*>(tail.data() + eocd);
  std::uint64_t count = le(e + 10, 2);
  std::uint64_t cd_size = le(e + 12, 4);
  std::uint64_t cd_offset = le(e + 16, 4);
  // Back from a tail index to a file offset: in a file of 100000 bytes the tail starts at 34443,
  // so index 65535 is offset 99978.
  const std::uint64_t eocd_at = size - tail_len + eocd;

  // A field filled with ones means that its real value is in the Zip64 record; one such field is
  // enough to take all three from there.
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    // Zip64: the locator sits right before the end record and names the Zip64 end record.
    unsigned char loc[20];
    if (eocd_at < 20 || !file.read_at(eocd_at - 20, loc, sizeof loc) ||
        std::memcmp(loc, "PK\x06\x07", 4) != 0)
      return R::fail(std::string(kBadDirectory));
    unsigned char z[56];
    const std::uint64_t z_at = le(loc + 8, 8);
    if (z_at > size - 56 || !file.read_at(z_at, z, sizeof z) ||
        std::memcmp(z, "PK\x06\x06", 4) != 0)
      return R::fail(std::string(kBadDirectory));
    count = le(z + 32, 8);
    cd_size = le(z + 40, 8);
    cd_offset = le(z + 48, 8);
  }
  // cd_offset is tested first so that the subtraction cannot wrap. A header takes at least 46
  // bytes, so 100 bytes of directory allow at most 2 entries; this also bounds the reserve below.
  if (cd_offset > size || cd_size > size - cd_offset || count > cd_size / 46)
    return R::fail(std::string(kBadDirectory));

  std::vector<bool> out;
  out.reserve(static_cast<std::size_t>(count));
  Cursor cursor(file, cd_offset, cd_offset + cd_size);
  std::string header, name, extra, comment;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!cursor.take(46, header) || header.compare(0, 4, "PK\x01\x02") != 0)
      return R::fail(std::string(kBadDirectory));
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    // The three parts follow the fixed header in this order. The comment is taken only to bring
    // the cursor to the next header.
    if (!cursor.take(le(h + 28, 2), name) || !cursor.take(le(h + 30, 2), extra) ||
        !cursor.take(le(h + 32, 2), comment))
      return R::fail(std::string(kBadDirectory));
    out.push_back(name.find('\0') != std::string::npos || unicode_path_has_nul(extra));
  }
  return out;
}

}  // namespace kavrin
