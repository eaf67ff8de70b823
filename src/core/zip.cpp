/*
 * Reads, extracts and writes ZIP archives on top of libzip, decoding some methods itself.
 * ZipReader::open feeds libzip through a WindowSource, and ZipReader::read then chooses by method:
 * Deflate through an inflate state kept in the reader, LZMA, Zstandard and XZ through RawInput and
 * Output, the rest through libzip. Each path holds the content to the size the entry states before
 * handing it to the caller's sink. Failures travel as a ZipFailure, which tests true when
 * something went wrong, and are worded in Turkish only at the end. ZipWriter queues entries, and
 * the archive is written in finish().
 */
#include "core/zip.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "core/archive_files_os.hpp"
#include "core/archive_names.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The size of every raw and decoded buffer here. RawInput and read_with_libzip read this many
// bytes into a buffer they are handed without its length, so the buffers must not be made smaller
// on their own.
constexpr std::size_t kChunk = 64 * 1024;
// XZ and LZMA entries name their own dictionary size, and the decoder allocates it whole: a
// hostile header must not make us allocate gigabytes. xz -9 and 7-Zip's ultra level use 64 MiB.
constexpr std::uint32_t kMaxDictionary = std::uint32_t{256} << 20;
// The XZ decoder's limit is on its whole memory: the dictionary and a little state.
constexpr std::uint64_t kXzMemoryLimit = kMaxDictionary + (std::uint64_t{1} << 20);
// Serves two checks: the LZMA dictionary cap in decode_lzma and the XZ decoder's memory limit,
// through lzma_reason.
constexpr const char* kDictionaryTooLarge = "sözlük 256 MiB'tan büyük";

// Method numbers as the ZIP format stores them. ZipReader::read chooses the decoder by these four,
// and check_readable must accept the same ones.
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodLzma = 14;
constexpr std::uint16_t kMethodZstd = 93;
constexpr std::uint16_t kMethodXz = 95;
// Bit 1 of an entry's general purpose flags; for LZMA it says that the stream closes with an end
// marker.
constexpr std::uint16_t kFlagLzmaEos = 1 << 1;

// The methods of the ZIP specification we do not decode, by the names users meet them under.
std::string method_name(std::uint16_t method) {
  // The result becomes the failure's detail, which meaning_of puts in parentheses: method 9 gives
  // "Deflate64", while 12 has no case and gives "yöntem 12".
  switch (method) {
    case 1:
      return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduce";
    case 6:
      return "Implode";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE DCL Implode";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    default:
      return fmt::format("yöntem {}", method);
  }
}

// The system code, library code and file keep their defaults; callers that know them fill them in
// afterwards.
ZipFailure failure_of(ZipFault fault, std::string entry, std::string detail = {}) {
  ZipFailure f;
  f.fault = fault;
  f.entry = std::move(entry);
  f.detail = std::move(detail);
  return f;
}

// These short reasons go into a failure's detail and end up in parentheses behind the main text.
const char* zlib_reason(int code) {
  switch (code) {
    case Z_DATA_ERROR:
      return "veri bozuk";
    case Z_BUF_ERROR:
      return "veri eksik";
    case Z_MEM_ERROR:
      return "bellek yetmedi";
    default:
      return "çözücü hatası";
  }
}

// A libzip failure by its codes: its own, and the system's or zlib's beside it.
ZipFailure libzip_failure(const zip_error_t* error, std::string entry) {
  ZipFailure f;
  f.library = zip_error_code_zip(error);
  // This second number means nothing without its type: it is an errno for ZIP_ET_SYS and a zlib
  // code for ZIP_ET_ZLIB. Only an errno may go into `system`, because detail_of words that field
  // as a system error.
  const int other = zip_error_code_system(error);
  const int other_type = zip_error_system_type(error);
  if (other_type == ZIP_ET_SYS) f.system = other;
  f.entry = std::move(entry);
  switch (f.library) {
    case ZIP_ER_NOENT:
      f.fault = ZipFault::Missing;
      break;
    case ZIP_ER_OPEN:
      // A failed open with ENOENT is told as a missing archive, the same answer as ZIP_ER_NOENT.
      f.fault = f.system == ENOENT ? ZipFault::Missing : ZipFault::Unopenable;
      break;
    case ZIP_ER_NOZIP:
      f.fault = ZipFault::NotAZip;
      break;
    case ZIP_ER_INCONS:
      f.fault = ZipFault::Inconsistent;
      break;
    case ZIP_ER_EOF:
      f.fault = ZipFault::Truncated;
      break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      f.fault = ZipFault::ReadFailed;
      break;
    case ZIP_ER_CRC:
      f.fault = ZipFault::CrcMismatch;
      break;
    case ZIP_ER_ZLIB:
      f.fault = ZipFault::BadData;
      // When libzip passes no zlib code along, the failure counts as damaged data.
      f.detail = zlib_reason(other_type == ZIP_ET_ZLIB ? other : Z_DATA_ERROR);
      break;
    case ZIP_ER_COMPRESSED_DATA:
      f.fault = ZipFault::BadData;
      f.detail = "veri bozuk";
      break;
    case ZIP_ER_COMPNOTSUPP:
      f.fault = ZipFault::UnsupportedMethod;
      break;
    // No password is ever supplied here, so a missing or wrong one means the same to the user as
    // an unsupported cipher.
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      f.fault = ZipFault::Encrypted;
      break;
    case ZIP_ER_MEMORY:
      f.fault = ZipFault::OutOfMemory;
      break;
    default:
      f.fault = ZipFault::Library;
      // zip_error_strerror keeps its text inside the error object, hence the non-const parameter;
      // the text has to be copied before the caller finishes that object.
      f.detail = zip_error_strerror(const_cast<zip_error_t*>(error));
      break;
  }
  return f;
}

// For zip_open, which reports a bare code instead of an error object. Call it straight after the
// failure, before another system call changes errno.
ZipFailure libzip_failure(int code, std::string entry) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);  // picks up errno for system errors
  ZipFailure f = libzip_failure(&error, std::move(entry));
  zip_error_fini(&error);
  return f;
}

// Used both for too many and for too few bytes; the detail gives the size the entry stated.
ZipFailure size_mismatch(const ZipEntry& entry) {
  return failure_of(ZipFault::SizeMismatch, entry.name,
                    fmt::format("beklenen {} bayt", entry.size));
}
ZipFailure stopped(const ZipEntry& entry) {
  return failure_of(ZipFault::Stopped, entry.name);
}
// `file` is the path shown to the user. extract_to_file passes the target here even when the bytes
// went to a temporary file.
ZipFailure write_failure(int err, const fs::path& file, std::string entry) {
  ZipFailure f = failure_of(ZipFault::WriteFailed, std::move(entry));
  f.system = err;
  f.file = file;
  return f;
}

// Closing ignores zip_fclose's result: the read paths have already had their errors from
// zip_fread.
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

// The raw (still compressed) bytes of one entry, chunk by chunk.
class RawInput {
 public:
  // Borrows all three arguments, so the open file, the name and the buffer must outlive this
  // object.
  RawInput(zip_file_t* file, const std::string& name, char* buf)
      : file_(file), name_(name), buf_(buf) {}
  // An empty chunk marks the end.
  ZipFailure next(std::string_view& chunk) {
    // The chunk handed out is a view into buf_, and the next call overwrites it. A decoder must
    // therefore use up one chunk before it asks for another.
    zip_int64_t n = zip_fread(file_, buf_, kChunk);
    if (n < 0) return libzip_failure(zip_file_get_error(file_), name_);
    chunk = std::string_view(buf_, static_cast<std::size_t>(n));
    return {};
  }

 private:
  zip_file_t* file_;
  const std::string& name_;
  char* buf_;  // kChunk bytes
};

// Hands decoded bytes to the sink while counting them and summing their CRC-32.
class Output {
 public:
  Output(const ZipEntry& entry, const ZipChunkSink& sink) : entry_(entry), sink_(sink) {}

  // Checks the size before the sink is called, so the sink never receives a byte beyond the
  // entry's stated size.
  ZipFailure emit(const char* p, std::size_t n) {
    if (n == 0) return {};
    // produced_ never exceeds the size, so this subtraction cannot wrap, while adding n to
    // produced_ could. With a size of 10 and 8 bytes out, a piece of 3 is refused because 3 > 2.
    if (n > entry_.size - produced_) return size_mismatch(entry_);
    // liblzma's CRC-32 is the one ZIP uses. It starts from 0 and continues from the previous
    // result, so pieces of any length add up to the same sum.
    crc_ = lzma_crc32(reinterpret_cast<const std::uint8_t*>(p), n, crc_);
    produced_ += n;
    if (!sink_(std::string_view(p, n))) return stopped(entry_);
    return {};
  }
  // Call it only after the decoder succeeded. The size is compared first, so a short entry is
  // reported as a size mismatch and not as a bad checksum.
  ZipFailure finish() const {
    if (produced_ != entry_.size) return size_mismatch(entry_);
    if (crc_ != entry_.crc) return failure_of(ZipFault::CrcMismatch, entry_.name);
    return {};
  }
  // For a decoder's own refusal: the reason is the detail, and the entry's name is added here.
  ZipFailure invalid(std::string_view reason) const {
    return failure_of(ZipFault::BadData, entry_.name, std::string(reason));
  }
  std::uint64_t produced() const { return produced_; }
  std::uint64_t expected() const { return entry_.size; }

 private:
  const ZipEntry& entry_;
  const ZipChunkSink& sink_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
};

// `code` is the raw return value of a zstd call for which ZSTD_isError was true.
const char* zstd_reason(std::size_t code) {
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_prefix_unknown:
      return "Zstandard biçiminde değil";
    case ZSTD_error_memory_allocation:
      return "bellek yetmedi";
    case ZSTD_error_frameParameter_windowTooLarge:
      return "pencere çok büyük";
    case ZSTD_error_corruption_detected:
    case ZSTD_error_checksum_wrong:
      return "veri bozuk";
    default:
      return "çözücü hatası";
  }
}

// Passes each raw chunk through one streaming context and emits what comes out. The context is
// created with zstd's default limit on the window, so a frame that asks for more fails with the
// windowTooLarge reason.
ZipFailure decode_zstd(RawInput& in, Output& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return out.invalid("bellek yetmedi");
  std::vector<char> obuf(kChunk);
  std::size_t pending = 0;  // 0 right after a frame ends
  for (;;) {
    std::string_view chunk;
    if (ZipFailure st = in.next(chunk)) return st;
    if (chunk.empty()) break;
    // `pos` in this buffer moves forward as zstd consumes the chunk, so repeated calls continue
    // where the last one stopped.
    ZSTD_inBuffer ib{chunk.data(), chunk.size(), 0};
    bool full = false;
    do {
      ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
      pending = ZSTD_decompressStream(ctx.get(), &ob, &ib);
      if (ZSTD_isError(pending)) return out.invalid(zstd_reason(pending));
      // `ob.pos` is the number of bytes this call produced; it can be 0, which emit() passes over
      // without calling the sink.
      if (ZipFailure st = out.emit(obuf.data(), ob.pos)) return st;
      full = ob.pos == ob.size;
    } while (ib.pos < ib.size || full);
  }
  if (pending != 0) return out.invalid("veri eksik");
  return {};
}

const char* lzma_reason(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR:
      return "bellek yetmedi";
    // Comes from the limit given to the XZ decoder; decode_lzma checks its dictionary by itself
    // before the decoder starts.
    case LZMA_MEMLIMIT_ERROR:
      return kDictionaryTooLarge;
    case LZMA_FORMAT_ERROR:
      return "XZ biçiminde değil";
    case LZMA_OPTIONS_ERROR:
      return "desteklenmeyen ayarlar";
    case LZMA_DATA_ERROR:
      return "veri bozuk";
    // liblzma's sign that it can make no progress. After the last input that means the stream was
    // cut short.
    case LZMA_BUF_ERROR:
      return "veri eksik";
    default:
      return "çözücü hatası";
  }
}

// Releases what liblzma allocated behind the stream. The lzma_stream itself lives on the caller's
// stack and is not deleted.
struct LzmaEnd {
  void operator()(lzma_stream* s) const { lzma_end(s); }
};

// Runs a liblzma decoder over the rest of the entry, starting with `first`. With `stop_at` the
// stream carries no end marker and ends once that many bytes are out.
ZipFailure pump_lzma(lzma_stream& s, std::string_view first, RawInput& in, Output& out,
                     std::optional<std::uint64_t> stop_at) {
  std::vector<char> obuf(kChunk);
  bool ended = false;
  // Feeds one chunk until it is used up or the stream ends. The end is reported through `ended`,
  // because an empty failure alone also means "give me more input".
  auto run = [&](std::string_view chunk, lzma_action action) -> ZipFailure {
    s.next_in = reinterpret_cast<const std::uint8_t*>(chunk.data());
    s.avail_in = chunk.size();
    for (;;) {
      std::size_t room = obuf.size();
      if (stop_at) {
        // stop_at is the entry's size and emit() refuses anything beyond it, so this cannot wrap.
        // An entry of 70000 bytes gets room for 65536, then for 4464, and then ends with nothing
        // left.
        std::uint64_t left = *stop_at - out.produced();
        if (left == 0) {
          ended = true;
          return {};
        }
        // With no more room than the bytes still due, the decoder cannot run past the end of a
        // stream that has no marker.
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
      }
      s.next_out = reinterpret_cast<std::uint8_t*>(obuf.data());
      s.avail_out = room;
      lzma_ret r = lzma_code(&s, action);
      // The output goes out before `r` is looked at, because the last bytes can arrive in the same
      // call that reports the end of the stream.
      if (ZipFailure st = out.emit(obuf.data(), room - s.avail_out)) return st;
      if (r == LZMA_STREAM_END) {
        ended = true;
        return {};
      }
      if (r != LZMA_OK) return out.invalid(lzma_reason(r));
      // A full output buffer may mean that the decoder still holds bytes, so the chunk counts as
      // finished only when its input is gone and output room was left over.
      if (action == LZMA_RUN && s.avail_in == 0 && s.avail_out != 0) return {};
    }
  };
  std::string_view chunk = first;
  for (;;) {
    // `first` may be empty, as it is for XZ; reading then starts with the next raw chunk.
    if (!chunk.empty()) {
      if (ZipFailure st = run(chunk, LZMA_RUN)) return st;
      if (ended) return {};
    }
    if (ZipFailure st = in.next(chunk)) return st;
    if (chunk.empty()) break;
  }
  // The input is over but the decoder has not ended. LZMA_FINISH lets it flush; a stream that is
  // cut short then yields LZMA_BUF_ERROR, worded as missing data.
  if (ZipFailure st = run({}, LZMA_FINISH)) return st;
  return {};
}

ZipFailure decode_xz(RawInput& in, Output& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  // With flags 0 the decoder ends after the first XZ stream and does not go on to a second one
  // behind it.
  lzma_ret r = lzma_stream_decoder(&s, kXzMemoryLimit, 0);
  if (r != LZMA_OK) return out.invalid(lzma_reason(r));
  // From here the guard releases the decoder's memory on every way out, including a sink that
  // stops the read.
  std::unique_ptr<lzma_stream, LzmaEnd> guard(&s);
  return pump_lzma(s, {}, in, out, std::nullopt);
}

// ZIP's LZMA entries: 2 bytes of encoder version, 2 bytes of properties size, the properties,
// then a raw LZMA1 stream that carries an end marker only when the flag says so.
ZipFailure decode_lzma(RawInput& in, Output& out, bool has_end_marker) {
  // `header` collects the fixed bytes and the properties, which may be spread over several chunks.
  // `rest` is what remains of the current chunk; it points into RawInput's buffer and goes to
  // pump_lzma as its first input.
  std::string header;
  std::string_view rest;
  // `want` is the total length of `header`, not an amount to add, so the second call only tops up
  // what the first one read.
  auto fill = [&](std::size_t want) -> ZipFailure {
    while (header.size() < want) {
      if (rest.empty()) {
        if (ZipFailure st = in.next(rest)) return st;
        if (rest.empty()) return out.invalid("veri eksik");
      }
      std::size_t take = std::min(want - header.size(), rest.size());
      header.append(rest.substr(0, take));
      rest.remove_prefix(take);
    }
    return {};
  };
  if (ZipFailure st = fill(4)) return st;
  // Bytes 2 and 3 hold the size, low byte first: 5 and 0 give 5, and the next fill then asks for 9
  // bytes in all. Bytes 0 and 1, the version, are not used.
  std::size_t props_size =
      static_cast<unsigned char>(header[2]) | (static_cast<unsigned char>(header[3]) << 8);
  if (ZipFailure st = fill(4 + props_size)) return st;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* props = reinterpret_cast<const std::uint8_t*>(header.data() + 4);
  // With no allocator given, liblzma takes the options from malloc, which is why the pointer below
  // is released with std::free.
  lzma_ret r = lzma_properties_decode(&filters[0], nullptr, props, header.size() - 4);
  if (r != LZMA_OK) return out.invalid(lzma_reason(r));
  std::unique_ptr<void, decltype(&std::free)> options(filters[0].options, std::free);
  // No match reaches further back than the entry's own start, so a dictionary larger than the
  // entry is never used: keep memory to what the entry needs.
  // The entry's stated size is outside input too, so what remains is held to the cap.
  auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
  // The dictionary becomes the entry's size, held between liblzma's minimum of 4096 and the size
  // the header names. A 100000-byte entry with a 64 MiB dictionary gets 100000, a 10-byte entry
  // gets 4096. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  std::uint64_t dictionary =
      std::clamp<std::uint64_t>(out.expected(), LZMA_DICT_SIZE_MIN,
                                std::max<std::uint32_t>(lzma->dict_size, LZMA_DICT_SIZE_MIN));
  if (dictionary > kMaxDictionary) return out.invalid(kDictionaryTooLarge);
  // Fits into 32 bits, since anything above 256 MiB has been refused.
  lzma->dict_size = static_cast<std::uint32_t>(dictionary);
  lzma_stream s = LZMA_STREAM_INIT;
  r = lzma_raw_decoder(&s, filters);
  if (r != LZMA_OK) return out.invalid(lzma_reason(r));
  std::unique_ptr<lzma_stream, LzmaEnd> guard(&s);
  // Left empty when there is a marker, so that pump_lzma waits for the decoder to report the end.
  // Without one, only the stated size tells where to stop.
  std::optional<std::uint64_t> stop_at;
  if (!has_end_marker) stop_at = out.expected();
  return pump_lzma(s, rest, in, out, stop_at);
}

}  // namespace

// One reader's buffers and inflate state, kept from entry to entry: libzip would set up a fresh
// inflate state, window and source chain for every entry, which costs more than the content of
// a small file.
struct detail::ZipReadState {
  // Mostly compressed input, but read_with_libzip takes its decoded bytes into this array too.
  char raw[kChunk];
  // Used by the Deflate path alone; the zstd and LZMA decoders have output buffers of their own.
  char out[kChunk];
  z_stream inflater{};
  // Set only after inflateInit2 succeeded, so the destructor never ends a stream that was not set
  // up.
  bool inflater_ready = false;
  ~ZipReadState() {
    if (inflater_ready) inflateEnd(&inflater);
  }
};

// Stands here because `delete` needs the complete type, and ZipReadState is defined just above.
void detail::ZipReadStateFree::operator()(ZipReadState* state) const {
  delete state;
}

namespace {

// A Deflate entry's raw bytes through our own inflate state. The failures are libzip's: zlib's
// refusal as bad data, a CRC that does not match (also for a stream cut short, whose CRC is
// checked before its size), and the size checked as elsewhere.
ZipFailure read_deflate_here(zip_t* archive, const ZipEntry& entry, detail::ZipReadState& state,
                             const ZipChunkSink& sink) {
  // ZIP_FL_COMPRESSED makes libzip hand out the stored bytes as they are. It then does not check
  // the decoded content, so the CRC and the size are compared at the end of this function.
  ZipFile file(zip_fopen_index(archive, entry.index, ZIP_FL_COMPRESSED));
  if (!file) return libzip_failure(zip_get_error(archive), entry.name);
  z_stream& z = state.inflater;
  if (!state.inflater_ready) {
    // Negative window bits tell zlib to expect a bare Deflate stream, without zlib's header and
    // trailer, which is how ZIP stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return failure_of(ZipFault::OutOfMemory, entry.name);
    state.inflater_ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return failure_of(ZipFault::BadData, entry.name, zlib_reason(Z_STREAM_ERROR));
  }
  RawInput in(file.get(), entry.name, state.raw);
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool ended = false;
  while (!ended) {
    std::string_view chunk;
    if (ZipFailure st = in.next(chunk)) return st;
    if (chunk.empty()) break;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    // Repeats while input is left or the output buffer came back full, since a full buffer can
    // mean that inflate has more to give for the same input.
    do {
      z.next_out = reinterpret_cast<Bytef*>(state.out);
      z.avail_out = kChunk;
      int r = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that this call made no progress, so it is not a failure here. A
      // request for a preset dictionary counts as damaged data, because there is none to give.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
        return failure_of(ZipFault::BadData, entry.name,
                          zlib_reason(r == Z_NEED_DICT ? Z_DATA_ERROR : r));
      const std::size_t n = kChunk - z.avail_out;
      // Compared before the sink is called, so excess output never leaves this function;
      // `produced` is at most the size, so the subtraction cannot wrap.
      if (n > entry.size - produced) return size_mismatch(entry);
      if (n > 0) {
        crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<Bytef*>(state.out), n));
        produced += n;
        if (!sink(std::string_view(state.out, n))) return stopped(entry);
      }
      // Bytes after the stream's end are left unread, as libzip leaves them.
      if (r == Z_STREAM_END) ended = true;
      if (r == Z_BUF_ERROR) break;  // wants more input
    } while (!ended && (z.avail_in > 0 || z.avail_out == 0));
  }
  if (crc != entry.crc) return failure_of(ZipFault::CrcMismatch, entry.name);
  if (produced != entry.size) return size_mismatch(entry);
  return {};
}

// For the methods not handled elsewhere, such as stored entries. libzip decodes here, and `buf`
// receives finished content.
ZipFailure read_with_libzip(zip_t* archive, const ZipEntry& entry, char* buf,
                            const ZipChunkSink& sink) {
  ZipFile file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return libzip_failure(zip_get_error(archive), entry.name);
  std::uint64_t total = 0;
  for (;;) {
    // libzip checks the CRC-32 and the size when it reaches the end of the entry.
    zip_int64_t n = zip_fread(file.get(), buf, kChunk);
    if (n < 0) return libzip_failure(zip_file_get_error(file.get()), entry.name);
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Stops as soon as the content outgrows the stated size, before the extra piece reaches the
    // sink.
    if (total > entry.size) {
      return size_mismatch(entry);
    }
    if (!sink(std::string_view(buf, static_cast<std::size_t>(n)))) {
      return stopped(entry);
    }
  }
  // Compares with the ZipEntry the caller passed in, which need not be freshly read from the
  // archive.
  if (total != entry.size) {
    return size_mismatch(entry);
  }
  return {};
}

// RawInput reads the compressed bytes, the decoder for the method turns them into content, and
// Output checks and delivers it. `flags` matters for LZMA only.
ZipFailure read_decoding_here(zip_t* archive, const ZipEntry& entry, std::uint16_t flags, char* buf,
                              const ZipChunkSink& sink) {
  ZipFile file(zip_fopen_index(archive, entry.index, ZIP_FL_COMPRESSED));
  if (!file) return libzip_failure(zip_get_error(archive), entry.name);
  RawInput in(file.get(), entry.name, buf);
  Output out(entry, sink);
  ZipFailure st;
  switch (entry.method) {
    case kMethodZstd:
      st = decode_zstd(in, out);
      break;
    case kMethodXz:
      st = decode_xz(in, out);
      break;
    // LZMA: ZipReader::read sends only three methods here, and the other two have cases of their
    // own.
    default:
      st = decode_lzma(in, out, (flags & kFlagLzmaEos) != 0);
      break;
  }
  // The decoder's own failure goes first. Calling finish() after a broken stream would replace the
  // real reason with a size mismatch.
  if (st) return st;
  return out.finish();
}

// zip_stat has no general purpose flags; libzip 1.7 hands them out as file attributes of a
// source made from the entry.
std::uint16_t entry_flags(zip_t* archive, const ZipEntry& entry) {
  // The source serves only to ask for the attributes and is freed again; it is never added to the
  // archive.
  zip_source_t* src = zip_source_zip(archive, archive, entry.index, ZIP_FL_COMPRESSED, 0, -1);
  // 0 means "no flags known", and the LZMA reader then goes by the stated size.
  if (!src) return 0;
  zip_file_attributes_t attributes;
  zip_file_attributes_init(&attributes);
  int r = zip_source_get_file_attributes(src, &attributes);
  zip_source_free(src);
  // libzip marks which attributes it filled in; without this bit the flags field holds nothing to
  // use.
  if (r != 0 || !(attributes.valid & ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS)) return 0;
  return attributes.general_purpose_bit_flags;
}

// Names the temporary files of extract_to_file. Each thread has its own generator, so extractions
// on several threads need no lock.
std::mt19937_64& rng() {
  static thread_local std::mt19937_64 r{std::random_device{}()};
  return r;
}
// The archive file as libzip reads it, through a window of our own: libzip's file source
// goes through stdio and seeks three times for every entry it opens, which costs more than a
// small entry's content. Seeks here only move a position; reads come out of the window and
// refill it with one pread.
class WindowSource {
 public:
  // 1 MiB, allocated once for each open archive. Reads of at least this size go around the window.
  static constexpr std::size_t kWindow = 1 << 20;

  // Takes over the descriptor: the destructor closes it, so the caller must not. `size` stays as
  // it was at opening and bounds every later read.
  WindowSource(int fd, std::uint64_t size) : fd_(fd), size_(size), window_(new char[kWindow]) {
    zip_error_init(&error_);
  }
  ~WindowSource() {
    zip_error_fini(&error_);
    detail::archive_close(fd_);
  }
  WindowSource(const WindowSource&) = delete;
  WindowSource& operator=(const WindowSource&) = delete;

  // The plain function libzip can call; `self` is the pointer given to zip_source_function_create.
  static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<WindowSource*>(self)->handle(data, len, cmd);
  }

 private:
  // A negative result means failure, and libzip then fetches the reason with ZIP_SOURCE_ERROR.
  // Each failing branch therefore has to leave its cause in error_ first.
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        // Only the position starts over. The window keeps its bytes, so a reopened source can be
        // served without reading the file again.
        pos_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) return fail(ZIP_ER_INVAL, 0);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = size_;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_SEEK: {
        // Works out the target for all three kinds of seek and refuses one outside the file,
        // leaving the reason in error_.
        zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
        if (to < 0) return -1;
        pos_ = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(pos_);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // a zero-length download is not an archive
      case ZIP_SOURCE_FREE:
        // Sent when libzip drops its last reference. Once the source exists, libzip decides the
        // lifetime, and nothing else may delete this object.
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // libzip asks this first and uses only the commands listed, so a new case in this switch
        // must be added here too. No writing command is listed, which makes the source read-only.
        return ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_OPEN) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_READ) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_CLOSE) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_STAT) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ERROR) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SEEK) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_TELL) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_FREE) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SUPPORTS);
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t fail(int code, int sys) {
    zip_error_set(&error_, code, sys);
    return -1;
  }

  // Copies from the window and refills it as needed until `len` bytes or the end of the file are
  // reached. With the window at offset 1000 holding 4096 bytes, a read of 5000 at 1500 copies 3596
  // bytes, refills at 5096 and copies the remaining 1404.
  zip_int64_t read(char* out, zip_uint64_t len) {
    if (pos_ >= size_ || len == 0) return 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, size_ - pos_));
    std::size_t done = 0;
    while (done < want) {
      // True when the position lies outside the window. filled_ starts at 0, so the first read
      // always comes in here.
      if (pos_ < at_ || pos_ >= at_ + filled_) {
        // The window is left alone by such a read, so it still matches at_ and filled_ afterwards.
        if (want - done >= kWindow) {
          // A large read goes straight to the caller.
          std::int64_t n = detail::archive_read_at(fd_, out + done, want - done, pos_);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return fail(ZIP_ER_READ, errno);
          // The file has become shorter since its size was taken; the caller gets the bytes read
          // so far.
          if (n == 0) break;
          pos_ += static_cast<std::uint64_t>(n);
          done += static_cast<std::size_t>(n);
          continue;
        }
        // Asks for a whole window even for a small read, so that neighbouring small entries can be
        // served from memory.
        std::int64_t n = detail::archive_read_at(fd_, window_.get(), kWindow, pos_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ZIP_ER_READ, errno);
        if (n == 0) break;
        at_ = pos_;
        filled_ = static_cast<std::size_t>(n);
      }
      const std::size_t from = static_cast<std::size_t>(pos_ - at_);
      const std::size_t k = std::min(want - done, filled_ - from);
      std::memcpy(out + done, window_.get() + from, k);
      pos_ += k;
      done += k;
    }
    return static_cast<zip_int64_t>(done);
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::unique_ptr<char[]> window_;
  std::uint64_t at_ = 0;    // file offset of the window's first byte
  std::size_t filled_ = 0;  // bytes in the window
  // The last failure, kept until libzip asks for it.
  zip_error_t error_;
};

}  // namespace

namespace {

// The Turkish meaning of a failure, without what it concerns.
std::string meaning_of(const ZipFailure& f) {
  // The closing return answers for a value that matches none of the cases.
  switch (f.fault) {
    case ZipFault::None:
      return {};
    case ZipFault::Missing:
      return "Arşiv bulunamadı";
    case ZipFault::Unopenable:
      return "Arşiv açılamadı";
    case ZipFault::NotAZip:
      return "Dosya bir ZIP arşivi değil";
    case ZipFault::Inconsistent:
      return "Arşivin yapısı bozuk";
    case ZipFault::Truncated:
      return "Arşiv eksik, sonu yok";
    case ZipFault::ReadFailed:
    case ZipFault::Library:
      return "Arşiv okunamadı";
    case ZipFault::CrcMismatch:
      return "Arşivdeki bir dosya bozuk (sağlama tutmuyor)";
    case ZipFault::SizeMismatch:
      return "Arşivdeki bir dosyanın boyutu tutmuyor";
    case ZipFault::BadData:
      return "Arşivdeki veri bozuk";
    case ZipFault::UnsupportedMethod:
      // The method's name is worked into the sentence here, which is why detail_of leaves it out
      // for this fault.
      if (f.detail.empty()) return "Desteklenmeyen sıkıştırma yöntemi";
      return fmt::format("Desteklenmeyen sıkıştırma yöntemi ({})", f.detail);
    case ZipFault::Encrypted:
      return "Şifreli dosya desteklenmiyor";
    case ZipFault::OutOfMemory:
      return "Arşiv için bellek yetmedi";
    case ZipFault::Stopped:
      return "Okuma durduruldu";
    case ZipFault::WriteFailed: {
      // The system's meaning, when there is one for this code, takes the place of the general
      // sentence.
      std::string_view meaning = file_failure_meaning(f.system);
      return std::string(meaning.empty() ? "Dosya yazılamadı" : meaning);
    }
    case ZipFault::BadListing:
      return "Arşivin dosya listesi okunamadı";
  }
  return "Arşiv okunamadı";
}

// What follows in parentheses: the system's meaning and text where it had a say, else the
// detail.
std::string detail_of(const ZipFailure& f) {
  // These two have already said everything in their meaning; a detail would only repeat it.
  if (f.fault == ZipFault::UnsupportedMethod || f.fault == ZipFault::Missing) return {};
  // 0 stands for "the system had no say", which leaves the decoder's or libzip's own reason.
  if (f.system == 0) return f.detail;
  if (f.fault == ZipFault::WriteFailed) return os_message(f.system);  // the meaning leads
  std::string_view meaning = file_failure_meaning(f.system);
  if (meaning.empty()) return os_message(f.system);
  return fmt::format("{}: {}", meaning, os_message(f.system));
}

std::string with_detail(std::string text, const ZipFailure& f) {
  // Adds no empty parentheses when there is no detail.
  if (std::string detail = detail_of(f); !detail.empty()) text += fmt::format(" ({})", detail);
  return text;
}

}  // namespace

// Names the entry, or the file when writing failed. A bad checksum in "a.txt" gives "Arşivdeki bir
// dosya bozuk (sağlama tutmuyor): a.txt".
std::string ZipFailure::text() const {
  if (fault == ZipFault::None) return {};
  std::string text = meaning_of(*this);
  if (fault == ZipFault::WriteFailed)
    text += ": " + utf8_of(file);
  else if (!entry.empty())
    text += ": " + entry;
  return with_detail(std::move(text), *this);
}

// Like text(), but for a reader who has to know which archive it was. Truncated data gives
// "Arşivdeki veri bozuk: x.zip içindeki a.txt (veri eksik)". A failed write keeps its own text in
// front, because the trouble lies with the target and not the archive.
std::string archive_failure_text(const fs::path& archive, const ZipFailure& failure) {
  if (!failure) return {};
  if (failure.fault == ZipFault::WriteFailed)
    return fmt::format("{}, arşiv: {}", failure.text(), utf8_of(archive));
  std::string text = fmt::format("{}: {}", meaning_of(failure), utf8_of(archive));
  if (!failure.entry.empty()) text += fmt::format(" içindeki {}", failure.entry);
  return with_detail(std::move(text), failure);
}

// ---- reader ----

ZipResult<ZipReader> ZipReader::open(const fs::path& path) {
  int fd = detail::archive_open_read(path);
  std::uint64_t size = 0;
  // Only a regular file gets the window, which relies on a known size and on reads at any offset.
  if (fd >= 0 && detail::archive_regular_size(fd, size)) {
    // From here on the window owns the descriptor, so the failure branches below do not close it
    // themselves.
    auto* window = new WindowSource(fd, size);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&WindowSource::call, window, &error);
    if (!src) {
      // No source came about, so libzip will never send ZIP_SOURCE_FREE and the window has to be
      // deleted by hand.
      delete window;
      ZipFailure failure = libzip_failure(&error, {});
      zip_error_fini(&error);
      return failure;
    }
    // On success the archive takes over the source, and with it the window and the descriptor; on
    // failure the source still belongs to this function.
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!archive) {
      zip_source_free(src);  // frees the window too
      ZipFailure failure = libzip_failure(&error, {});
      zip_error_fini(&error);
      return failure;
    }
    zip_error_fini(&error);
    return ZipReader(archive);
  }
  if (fd < 0) {
    // Saved at once, before building the failure can change errno.
    const int err = errno;
    ZipFailure failure = failure_of(err == ENOENT ? ZipFault::Missing : ZipFault::Unopenable, {});
    failure.system = err;
    return failure;
  }
  detail::archive_close(fd);
  // Anything else (a folder, a device) as libzip itself names it.
  int code = 0;
  zip_t* archive = zip_open(utf8_of(path).c_str(), ZIP_RDONLY, &code);
  if (!archive) return libzip_failure(code, {});
  return ZipReader(archive);
}

// The other reader is left without an archive, so its destructor discards nothing.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), state_(std::move(other.state_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    // Discarding closes without writing; a reader has no changes to save.
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    state_ = std::move(other.state_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

// libzip answers -1 when it has no archive, so a moved-from reader counts as empty.
std::uint64_t ZipReader::size() const {
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

ZipResult<ZipEntry> ZipReader::entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // Flags 0 = ZIP_FL_ENC_GUESS: UTF-8 as flagged or as found, CP437 converted.
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return libzip_failure(zip_get_error(archive_), {});
  }
  ZipEntry e;
  // libzip marks which fields it filled in. Each is copied only when its bit is set; otherwise the
  // ZipEntry default stays.
  e.index = index;
  if (st.valid & ZIP_STAT_NAME) e.name = st.name;
  // ZIP marks a folder by the slash at the end of its name, so an entry without a name is never
  // one.
  e.is_directory = !e.name.empty() && e.name.back() == '/';
  if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) e.compressed_size = st.comp_size;
  if (st.valid & ZIP_STAT_COMP_METHOD) e.method = st.comp_method;
  if (st.valid & ZIP_STAT_CRC) e.crc = st.crc;
  if (st.valid & ZIP_STAT_MTIME) e.mtime = static_cast<std::int64_t>(st.mtime);
  if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) e.encrypted = st.encryption_method != ZIP_EM_NONE;
  return e;
}

// One entry that cannot be described fails the whole list. On success each position in the vector
// equals the entry's index in the archive.
ZipResult<std::vector<ZipEntry>> ZipReader::entries() const {
  std::vector<ZipEntry> out;
  std::uint64_t n = size();
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto e = entry(i);
    if (!e) return e.failure();
    out.push_back(std::move(*e));
  }
  return out;
}

ZipFailure ZipReader::read(std::uint64_t index, const ZipChunkSink& sink) {
  auto e = entry(index);
  if (!e) return e.failure();
  return read(*e, sink);
}

// The buffers and the inflate state are shared by all reads of this reader. A chunk is valid only
// during the sink call, the sink must not read from the same reader, and two threads cannot use
// one reader at once.
ZipFailure ZipReader::read(const ZipEntry& entry, const ZipChunkSink& sink) {
  const ZipEntry* e = &entry;
  // One buffer and one inflate state for every entry: archives of many small files would
  // otherwise spend more on setting them up than on their content.
  if (!state_) state_.reset(new detail::ZipReadState);
  char* buf = state_->raw;
  // Checked before an entry is opened, so an encrypted or unsupported one fails without a single
  // call to the sink.
  if (ZipFailure st = check_readable(*e)) return st;
  switch (e->method) {
    case kMethodDeflate:
      return read_deflate_here(archive_, *e, *state_, sink);
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz:
      // Without its flags an LZMA entry is read as one without an end marker: it then stops at
      // the known size, which is right for both kinds.
      return read_decoding_here(
          archive_, *e, e->method == kMethodLzma ? entry_flags(archive_, *e) : 0, buf, sink);
    default:
      return read_with_libzip(archive_, *e, buf, sink);
  }
}

// Encryption comes first, because no method can be decoded while the data is encrypted. The three
// methods decoded here are not put to libzip, whose answer depends on how it was built.
ZipFailure ZipReader::check_readable(const ZipEntry& entry) {
  if (entry.encrypted) return failure_of(ZipFault::Encrypted, entry.name);
  const bool decoded_here =
      entry.method == kMethodLzma || entry.method == kMethodZstd || entry.method == kMethodXz;
  if (!decoded_here && !zip_compression_method_supported(entry.method, 0))
    return failure_of(ZipFault::UnsupportedMethod, entry.name, method_name(entry.method));
  return {};
}

// Atomic mode writes a temporary file beside the target, syncs it and renames it into place, so
// the target holds either its old content or the complete new one. Otherwise the target is written
// directly, and a failure leaves what had been written by then.
ZipFailure ZipReader::extract_to_file(std::uint64_t index, const fs::path& target, ZipWrite how) {
  auto e = entry(index);
  if (!e) return e.failure();
  const bool atomic = how == ZipWrite::Atomic;
  fs::path file = target;
  // The temporary name is 21 bytes long: a dot, 16 hex digits and ".tmp". It lies in the target's
  // own folder because a rename cannot cross file systems.
  if (atomic) {
    auto dir = target.parent_path();
    // Short on purpose: the target's own name may already be at the length limit.
    file = (dir.empty() ? fs::path(".") : dir) / fmt::format(".{:016x}.tmp", rng()());
  }
  int fd = detail::archive_open_write(file, atomic);
  if (fd < 0) return write_failure(errno, target, e->name);
  int write_error = 0;
  // A failed write stops the read by returning false. read() can only call that Stopped, so the
  // saved errno turns it into a write failure afterwards.
  ZipFailure st = read(*e, [&](std::string_view chunk) {
    if (write_all(fd, chunk)) return true;
    write_error = errno;
    return false;
  });
  if (write_error != 0) st = write_failure(write_error, target, e->name);
  // Synced before the rename, so that the new name does not come to stand for content that never
  // reached the disk.
  if (!st && atomic && detail::archive_sync(fd) != 0) st = write_failure(errno, target, e->name);
  // Closes in every case, but a failure to close counts only when nothing went wrong earlier.
  if (detail::archive_close(fd) != 0 && !st) st = write_failure(errno, target, e->name);
  if (atomic) {
    if (!st) {
      if (int err = detail::archive_rename_replacing(file, target); err != 0)
        st = write_failure(err, target, e->name);
    }
    // Covers a failed read, write, sync and close as well as a failed rename; after success the
    // temporary name no longer exists.
    if (st) detail::archive_remove(file);
  }
  return st;
}

// ---- extraction ----

namespace {

// The stored names' NUL flags, checked against the reader's count.
ZipResult<std::vector<bool>> nul_flags(const ZipReader& reader, const fs::path& archive) {
  // entry() gets names as C strings, which end at the first NUL, so it cannot notice one. This
  // separate pass over the archive does. The flags are looked up by index, so a count that differs
  // from the reader's makes them useless and fails the opening.
  auto nul_names = names_with_nul(archive);
  if (!nul_names || nul_names->size() != reader.size()) {
    ZipFailure f = failure_of(ZipFault::BadListing, {});
    if (!nul_names && nul_names.code().category() == std::generic_category())
      f.system = nul_names.code().value();
    return f;
  }
  return std::move(*nul_names);
}

}  // namespace

// `archive` is the file that is read; `shown_as` appears only in messages, for callers whose file
// on disk has a name the user does not know.
Result<ZipForExtraction> open_zip_for_extraction(const fs::path& archive,
                                                 const fs::path& shown_as) {
  using R = Result<ZipForExtraction>;
  auto reader = ZipReader::open(archive);
  if (!reader) return R::fail(archive_failure_text(shown_as, reader.failure()));
  auto nul_names = nul_flags(*reader, archive);
  if (!nul_names) return R::fail(archive_failure_text(shown_as, nul_names.failure()));
  return ZipForExtraction{std::move(*reader), std::move(*nul_names)};
}

// Works through the entries in order and stops at the first failure; what was extracted before it
// stays in the folder.
Status extract_zip(const fs::path& archive, const fs::path& folder, const fs::path& shown_as,
                   const ZipExtractOptions& options) {
  auto opened = open_zip_for_extraction(archive, shown_as);
  if (!opened) return opened.error();
  ZipReader& reader = opened->reader;
  auto entries = reader.entries();
  if (!entries) return archive_failure_text(shown_as, entries.failure());
  for (const ZipEntry& entry : *entries) {
    // An entry with a NUL in its name is skipped without a message, since the name seen here is
    // cut short.
    if (opened->nul_names[entry.index]) continue;
    auto target = safe_join(folder, entry.name);
    // A name that safe_join refuses to place in the folder is skipped as well, and the extraction
    // goes on.
    if (!target) continue;
    std::error_code ec;
    if (entry.is_directory) {
      make_folder_with_parents(*target, ec);
      if (ec) return file_failure_text(ec, *target);
      continue;
    }
    // An archive need not list its folders, or may list them after their files, so the parents are
    // made for each file.
    make_folder_with_parents(target->parent_path(), ec);
    if (ec) return file_failure_text(ec, target->parent_path());
    if (ZipFailure err = reader.extract_to_file(entry.index, *target, options.how))
      return archive_failure_text(shown_as, err);
    // Runs only for files that are complete, not for folders or skipped entries.
    if (options.on_file) options.on_file(entry);
  }
  return {};
}

// ---- writer ----

ZipDosTime zip_dos_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!detail::archive_utc_time(t, tm)) return {};
  int year = tm.tm_year + 1900;
  // The year field has 7 bits counted from 1980, so it ends at 1980 + 127 = 2107. A time outside
  // gives the default ZipDosTime.
  if (year < 1980 || year > 2107) return {};
  ZipDosTime d;
  // Hours, minutes and seconds are packed into 16 bits, and seconds in steps of two. 13:45:30
  // gives 26624 + 1440 + 15 = 28079, and 15 March 2024 gives a date of 22528 + 96 + 15 = 22639.
  d.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  d.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return d;
}

namespace {

// A failed write of the archive, or of one of its entries, worded from libzip's codes: the
// system's meaning where it had a say, else libzip's own text.
std::string writing_failure_text(const zip_error_t* error, std::string_view subject) {
  // Reuses the reader's sorting of libzip codes only to find the errno and to single out lack of
  // memory; the sentence itself speaks of writing.
  ZipFailure f = libzip_failure(error, {});
  if (f.fault == ZipFault::OutOfMemory)
    return fmt::format("Arşiv için bellek yetmedi: {}", subject);
  std::string detail = f.system != 0
                           ? detail_of(f)
                           : std::string(zip_error_strerror(const_cast<zip_error_t*>(error)));
  return fmt::format("Arşiv yazılamadı: {} ({})", subject, detail);
}

std::string writing_failure_text(int code, std::string_view subject) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);  // picks up errno for system errors
  std::string text = writing_failure_text(&error, subject);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// ZIP_TRUNCATE disregards what an existing archive holds. Nothing is written to `path` yet: libzip
// does that when finish() closes the archive.
Result<ZipWriter> ZipWriter::create(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return Result<ZipWriter>::fail(writing_failure_text(code, utf8_of(path)));
  return ZipWriter(archive, path);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      path_(std::move(other.path_)),
      count_(other.count_) {}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    // Entries added to the archive held until now are dropped unwritten, as in the destructor.
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    path_ = std::move(other.path_);
    count_ = other.count_;
  }
  return *this;
}

// A writer that goes without finish() leaves no archive behind.
ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
}

namespace {

// The archive is null after finish() or a move. A NUL is refused because libzip takes names as C
// strings and would cut them there.
Status check_name(zip_t* archive, std::string_view name) {
  if (!archive) return "Arşiv zaten tamamlandı";
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return fmt::format("Geçersiz dosya adı: {}", name);
  }
  return {};
}

}  // namespace

// Finishes an entry that is already in the archive. If one setting fails the entry is taken out
// again, so a failed add leaves nothing half configured.
Status ZipWriter::configure(std::int64_t index, std::string_view name, bool is_directory,
                            const ZipEntryOptions& options) {
  auto i = static_cast<zip_uint64_t>(index);
  // File type and permissions as Unix keeps them: 0644 on a file becomes 0100644. ZIP stores this
  // in the upper 16 bits of the external attributes, hence the shift below.
  std::uint32_t mode = (is_directory ? 0040000u : 0100000u) | (options.permissions & 07777u);
  bool ok =
      zip_set_file_compression(archive_, i, is_directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               is_directory ? 0 : static_cast<zip_uint32_t>(options.level)) == 0 &&
      zip_file_set_dostime(archive_, i, options.modified.time, options.modified.date, 0) == 0 &&
      zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
  if (!ok) {
    // Worded before the deletion, which could replace the archive's error with its own.
    std::string text = writing_failure_text(zip_get_error(archive_), name);
    zip_delete(archive_, i);
    return text;
  }
  // Counts only entries that were fully set up; finish() relies on it to recognise an empty
  // archive.
  ++count_;
  return {};
}

Status ZipWriter::add_file(std::string_view name, const fs::path& source,
                           const ZipEntryOptions& options) {
  if (Status st = check_name(archive_, name); !st.empty()) return st;
  // libzip opens the file only when the archive is finished, and one unreadable file then
  // fails the whole archive without naming it: find out now.
  int fd = detail::archive_open_read(source);
  if (fd < 0) return file_failure_text(errno, source);
  detail::archive_close(fd);
  // Covers the whole file from offset 0. The content is read in finish(), so the file has to stay
  // in place until then.
  zip_source_t* src = zip_source_file(archive_, utf8_of(source).c_str(), 0, 0);
  if (!src) return writing_failure_text(zip_get_error(archive_), utf8_of(source));
  // On success the archive owns the source; on failure it is still ours to free. A name that is
  // already in the archive is refused, because no overwrite flag is given.
  zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return writing_failure_text(zip_get_error(archive_), name);
  }
  return configure(index, name, false, options);
}

Status ZipWriter::add_bytes(std::string_view name, std::string_view bytes,
                            const ZipEntryOptions& options) {
  if (Status st = check_name(archive_, name); !st.empty()) return st;
  void* data = nullptr;
  // Empty content needs no memory: a null pointer with length 0 describes it.
  if (!bytes.empty()) {
    // A copy is needed because libzip reads the bytes only in finish(), when the caller's view may
    // be gone. It comes from malloc because libzip releases it with free().
    data = std::malloc(bytes.size());
    if (!data) return fmt::format("Arşiv için bellek yetmedi: {}", name);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  }
  zip_source_t* src = zip_source_buffer(archive_, data, bytes.size(), 1);  // libzip frees it
  if (!src) {
    // Without a source libzip has not taken over the copy.
    std::free(data);
    return writing_failure_text(zip_get_error(archive_), name);
  }
  zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return writing_failure_text(zip_get_error(archive_), name);
  }
  return configure(index, name, false, options);
}

Status ZipWriter::add_directory(std::string_view name, const ZipEntryOptions& options) {
  if (Status st = check_name(archive_, name); !st.empty()) return st;
  std::string full(name);
  // check_name has refused an empty name, so back() has a character to look at.
  if (full.back() != '/') full += '/';
  zip_int64_t index = zip_dir_add(archive_, full.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return writing_failure_text(zip_get_error(archive_), full);
  return configure(index, full, true, options);
}

Status ZipWriter::finish() {
  if (!archive_) return "Arşiv zaten tamamlandı";
  // The writer gives up the archive before anything can fail, so whatever the outcome, later calls
  // find it finished.
  zip_t* archive = std::exchange(archive_, nullptr);
  // For an archive without entries libzip would leave no file at all, so the smallest valid one is
  // written by hand: a 4-byte signature followed by 18 zero bytes.
  if (count_ == 0) {
    zip_discard(archive);
    // End of central directory record with zero entries.
    static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
    return write_file_atomic(path_, std::string_view(kEmpty, sizeof kEmpty), 0644);
  }
  // libzip writes a temporary sibling and renames it over the path.
  if (zip_close(archive) != 0) {
    // The text comes first, since discarding frees the archive and the error inside it. A failed
    // zip_close leaves the archive open, so it still has to be discarded.
    std::string text = writing_failure_text(zip_get_error(archive), utf8_of(path_));
    zip_discard(archive);
    return text;
  }
  return {};
}

}  // namespace kavrin
