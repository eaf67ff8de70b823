// ZIP archives entry by entry in bounded memory: a reader for installed layers and downloaded
// sources, and a Deflate writer for the kitchen's packages.
//
// libzip 1.7 decodes Stored, Deflate and bzip2 itself; Zstandard, XZ and LZMA entries are read
// raw and decoded here with libzstd and liblzma, checking their CRC-32 and size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

struct zip;  // libzip's archive handle

namespace kavrin {

struct ZipEntry {
  std::uint64_t index = 0;
  // As the archive stores it, converted to UTF-8 (CP437 names are recognised and converted).
  // Separators are kept raw: "/" as a rule, but Windows tools sometimes write "\". libzip
  // turns a NUL inside a stored name into a blank.
  std::string name;
  bool is_directory = false;  // the name ends with "/"
  std::uint64_t size = 0;     // uncompressed
  std::uint64_t compressed_size = 0;
  std::uint16_t method = 0;  // 0 stored, 8 Deflate, 12 bzip2, 14 LZMA, 93 Zstandard, 95 XZ
  std::uint32_t crc = 0;
  std::int64_t mtime = 0;  // Unix seconds; the DOS time read as local time
  bool encrypted = false;  // traditional PKWARE or AES: never read
};

// Receives one entry's content piece by piece; returning false stops the read.
using ZipChunkSink = std::function<bool(std::string_view)>;

enum class ZipWrite {
  Atomic,  // temporary sibling, flush, rename: the target is whole or untouched
  Direct,  // create or empty the target and write into it; a failure leaves what was written
};

namespace detail {
struct ZipReadState;  // a reader's buffers and inflate state
struct ZipReadStateFree {
  void operator()(ZipReadState* state) const;
};
}  // namespace detail

// One open archive. Not shared between threads: open one reader per thread.
class ZipReader {
 public:
  // Fails with libzip's text ("Not a zip archive", "No such file", …); a zero-length file, what
  // a failed download leaves, is not an archive either.
  static Result<ZipReader> open(const std::filesystem::path& path);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  std::uint64_t size() const;  // number of entries
  Result<ZipEntry> entry(std::uint64_t index) const;
  Result<std::vector<ZipEntry>> entries() const;

  // Streams the entry's uncompressed content into `sink`. An encrypted entry or one of a method
  // we cannot decode fails in Turkish, naming the entry: "Şifreli dosya desteklenmiyor: x",
  // "Desteklenmeyen sıkıştırma yöntemi (Deflate64): x". The CRC-32 and the size are checked
  // once the last chunk has gone out, so a failure can follow data already delivered.
  Status read(std::uint64_t index, const ZipChunkSink& sink);
  // The same for an entry as entry() or entries() gave it, without looking it up again.
  Status read(const ZipEntry& entry, const ZipChunkSink& sink);

  // Whether read() can decode the entry at all (no encryption, a method we know): empty, or
  // read()'s failure text, so a caller can refuse an entry before it creates its file.
  static Status check_readable(const ZipEntry& entry);

  // Writes the entry's content to `target`. The folder must exist.
  Status extract_to_file(std::uint64_t index, const std::filesystem::path& target,
                         ZipWrite how = ZipWrite::Atomic);

 private:
  explicit ZipReader(::zip* archive) : archive_(archive) {}
  ::zip* archive_ = nullptr;
  std::unique_ptr<detail::ZipReadState, detail::ZipReadStateFree> state_;  // made on first read
};

// An archive opened to be extracted: its reader, and for each entry (by index) whether the
// stored name holds a NUL, which libzip shows as a blank (core/archive_names reads the bytes).
struct ZipForExtraction {
  ZipReader reader;
  std::vector<bool> nul_names;
};
// Fails with the reader's text, the stored names' failure, or "Arşivin dosya listesi
// okunamadı" when those names do not match the reader's entries. With `shown_as` the failure
// reads as the user reads it, naming the archive so (archive_failure_text(), or "Arşivin
// dosya listesi okunamadı: <shown_as>").
Result<ZipForExtraction> open_zip_for_extraction(
    const std::filesystem::path& archive,
    const std::optional<std::filesystem::path>& shown_as = std::nullopt);

struct ZipExtractOptions {
  ZipWrite how = ZipWrite::Atomic;
  // Hears of each file entry once it is written.
  std::function<void(const ZipEntry&)> on_file;
};

// Every entry of `archive` under `folder`, in the archive's order. An entry whose stored name
// holds a NUL, is absolute, carries a drive or climbs out of `folder` is skipped; a folder
// entry is made with its parents; a file entry gets its parents and its content. Stops at the
// first failure, in Turkish: `shown_as` (a storage key, say) names the archive for the user.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   const std::filesystem::path& shown_as, const ZipExtractOptions& options = {});

// A failed archive read as the user reads it: the Turkish meaning of the library's text first,
// the archive named, that text after it ("Dosya bir ZIP arşivi değil: a.zip (Not a zip
// archive)"). A file error of an extraction ("… at path …") reads as file_failure_text().
std::string archive_failure_text(const std::filesystem::path& archive,
                                 std::string_view library_text);

// A DOS date and time as ZIP stores them (two-second steps).
struct ZipDosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00
};

// The UTC calendar time of `unix_seconds`; times outside the DOS range (1980 to 2107) give
// 1980-01-01 00:00:00.
ZipDosTime zip_dos_time(std::int64_t unix_seconds);

struct ZipEntryOptions {
  ZipDosTime modified;
  unsigned permissions = 0644;  // the file-type bits are added per entry kind
  int level = 6;                // Deflate level for file entries
};

// Writes a new archive: file entries with Deflate, folder entries stored, no comments and no
// encryption. Nothing is read before `finish`, which streams each source into its entry; the
// archive appears at its path atomically. An archive without entries is written as its bare
// end record (libzip would delete it).
class ZipWriter {
 public:
  // A file already at `path` is replaced only when `finish` succeeds.
  static Result<ZipWriter> create(const std::filesystem::path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&& other) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();  // discards an unfinished archive

  // `name` is the UTF-8 entry name with "/" separators.
  Status add_file(std::string_view name, const std::filesystem::path& source,
                  const ZipEntryOptions& options);
  Status add_bytes(std::string_view name, std::string_view bytes, const ZipEntryOptions& options);
  // A folder entry; "/" is appended when the name lacks it.
  Status add_directory(std::string_view name, const ZipEntryOptions& options);

  // Writes the central directory and the end record. The writer is spent afterwards, whatever
  // the outcome.
  Status finish();

 private:
  ZipWriter(::zip* archive, std::filesystem::path path)
      : archive_(archive), path_(std::move(path)) {}
  Status configure(std::int64_t index, std::string_view name, bool is_directory,
                   const ZipEntryOptions& options);
  ::zip* archive_ = nullptr;
  std::filesystem::path path_;
  std::uint64_t count_ = 0;
};

}  // namespace kavrin
