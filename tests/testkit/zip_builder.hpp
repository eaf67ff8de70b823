// ZIP archives built at test time, entry names taken as raw bytes (so hostile names, backslashes
// and Turkish letters go in exactly as written) and each entry compressed by its own method:
// Stored and Zstandard here, Deflate, bzip2, LZMA and XZ by python3's zlib, bz2 and lzma.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::testkit {

enum ZipMethod : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

struct ZipItem {
  std::string name;  // a name ending in "/" is a folder entry (stored, no content)
  std::string content;
  std::uint16_t method = kDeflate;
};

// Writes the archive (names flagged as UTF-8); throws std::runtime_error when it cannot.
void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// One entry exactly as it goes into the archive, for archives a reader must refuse or that
// need a method's data made by hand.
struct RawZipEntry {
  std::string name;  // raw bytes
  std::uint16_t method = kStored;
  std::uint16_t flags = 0;
  std::string data;  // as stored
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint16_t version = 63;  // needed to extract
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

// The archive's bytes: local headers with their data, the central directory, the end record.
std::string raw_zip(const std::vector<RawZipEntry>& entries);

}  // namespace kavrin::testkit
