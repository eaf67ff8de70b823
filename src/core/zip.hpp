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

// What went wrong with an archive, for a caller that decides by it and for its wording.
enum class ZipFault {
  None,
  Missing,            // nothing at the archive's path
  Unopenable,         // the system refused to open it (`system`)
  NotAZip,            // no ZIP directory: a web page, a cut download, an empty file
  Inconsistent,       // the directory contradicts itself
  Truncated,          // data runs past the end of the file
  ReadFailed,         // reading the archive failed (`system`)
  CrcMismatch,        // an entry's content does not match its CRC-32
  SizeMismatch,       // an entry's content is not of its stated size (`detail`)
  BadData,            // compressed data that does not decode (`detail` says why)
  UnsupportedMethod,  // a method we cannot decode (`detail` names it)
  Encrypted,          // traditional PKWARE or AES: never read
  OutOfMemory,
  Stopped,      // the sink asked to stop
  WriteFailed,  // writing `file` failed (`system`)
  BadListing,   // the stored names do not match the reader's entries
  Library,      // any other libzip failure (`library`, `detail` is libzip's text)
};

// One failure: its kind and codes, and what it concerns. Worded only when shown, by text() or
// archive_failure_text().
struct ZipFailure {
  ZipFault fault = ZipFault::None;
  int library = 0;             // libzip's ZIP_ER_* code where libzip reported it, else 0
  int system = 0;              // the errno value where the system had a say, else 0
  std::string entry;           // the entry's name, where the failure concerns one
  std::filesystem::path file;  // the file written, for WriteFailed
  std::string detail;          // see ZipFault

  // True when something failed.
  explicit operator bool() const { return fault != ZipFault::None; }
  // In Turkish, naming the entry or the file but not the archive ("Şifreli dosya
  // desteklenmiyor: Data/x.txt"); empty when nothing failed.
  std::string text() const;
};

// A value or the ZipFailure that kept it from being.
template <class T>
class ZipResult : public Expected<T, ZipFailure> {
 public:
  using Expected<T, ZipFailure>::Expected;
  std::string error() const { return this->failure().text(); }
};

namespace detail {
struct ZipReadState;  // a reader's buffers and inflate state
struct ZipReadStateFree {
  void operator()(ZipReadState* state) const;
};
}  // namespace detail

// Receives one entry's content piece by piece; returning false stops the read.
using ZipChunkSink = std::function<bool(std::string_view)>;

enum class ZipWrite {
  Atomic,  // temporary sibling, flush, rename: the target is whole or untouched
  Direct,  // create or empty the target and write into it; a failure leaves what was written
};

// One open archive. Not shared between threads: open one reader per thread.
class ZipReader {
 public:
  // Fails as NotAZip, Missing, Unopenable, …; a zero-length file, what a failed download
  // leaves, is not an archive either.
  static ZipResult<ZipReader> open(const std::filesystem::path& path);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  std::uint64_t size() const;  // number of entries
  ZipResult<ZipEntry> entry(std::uint64_t index) const;
  ZipResult<std::vector<ZipEntry>> entries() const;

  // Streams the entry's uncompressed content into `sink`. An encrypted entry or one of a method
  // we cannot decode fails as Encrypted or UnsupportedMethod. The CRC-32 and the size are
  // checked once the last chunk has gone out, so a failure can follow data already delivered.
  // Every failure names the entry.
  ZipFailure read(std::uint64_t index, const ZipChunkSink& sink);
  // The same for an entry as entry() or entries() gave it, without looking it up again.
  ZipFailure read(const ZipEntry& entry, const ZipChunkSink& sink);

  // Whether read() can decode the entry at all (no encryption, a method we know): no failure,
  // or read()'s, so a caller can refuse an entry before it creates its file.
  static ZipFailure check_readable(const ZipEntry& entry);

  // Writes the entry's content to `target`. The folder must exist. A failed write is
  // WriteFailed, naming `target`.
  ZipFailure extract_to_file(std::uint64_t index, const std::filesystem::path& target,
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
// Fails as the reader does, or as BadListing when the stored names cannot be read or do not
// match the reader's entries. The text is archive_failure_text()'s, naming the archive as
// `shown_as` (what the user knows it by: a storage key, an address).
Result<ZipForExtraction> open_zip_for_extraction(const std::filesystem::path& archive,
                                                 const std::filesystem::path& shown_as);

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

// A failed archive read as the user reads it, worded from its codes: the Turkish meaning
// first, then the archive and the entry ("Arşivdeki veri bozuk: a.zip içindeki Data/x.txt
// (veri eksik)"). A failed write names the file with the system's meaning of its errno, as
// file_failure_text() does, and the archive after it.
std::string archive_failure_text(const std::filesystem::path& archive, const ZipFailure& failure);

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
