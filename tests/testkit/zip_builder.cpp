/*
 * Builds ZIP archives in memory and writes them to disk. write_zip gets each item's compressed
 * bytes, in this process for Stored and Zstandard and from a single python3 run for the other
 * methods, with files in a scratch folder carrying the data both ways. It then works out the
 * header fields and hands the entries to raw_zip, which lays them out as given, without checking
 * that fields and data agree.
 */
#include "testkit/zip_builder.hpp"

#include <lzma.h>
#include <stdlib.h>
#include <zstd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/process.hpp"

namespace kavrin::testkit {
namespace {

namespace fs = std::filesystem;

// Arguments come in threes (method, input file, output file), so one interpreter start serves the
// whole archive. The window size of -15 gives raw Deflate without zlib's header and checksum, the
// form a ZIP entry holds.
constexpr char kCompressScript[] = R"(
import bz2, lzma, sys, zlib
a = sys.argv[1:]
for i in range(0, len(a), 3):
    m, src, dst = int(a[i]), a[i + 1], a[i + 2]
    data = open(src, 'rb').read()
    if m == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        out = c.compress(data) + c.flush()
    elif m == 12:
        out = bz2.compress(data)
    elif m == 14:
        # As zipfile writes it: version, properties size, properties, raw LZMA1 with end marker.
        props = lzma._encode_filter_properties({'id': lzma.FILTER_LZMA1})
        f = lzma._decode_filter_properties(lzma.FILTER_LZMA1, props)
        out = bytes([9, 4, len(props), 0]) + props + lzma.compress(
            data, format=lzma.FORMAT_RAW, filters=[f])
    elif m == 95:
        out = lzma.compress(data, format=lzma.FORMAT_XZ)
    else:
        sys.exit('unknown method %d' % m)
    open(dst, 'wb').write(out)
)";

// Low byte first, as ZIP stores its numbers; bits above the sixteenth are dropped.
void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
// Low half first: 0x04034b50 goes out as 50 4b 03 04.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void spill(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

void write_zip(const fs::path& path, const std::vector<ZipItem>& items) {
  std::vector<std::string> data(items.size());
  std::vector<std::uint16_t> methods(items.size());
  std::vector<std::string> script_args;
#ifdef _WIN32
  // No mkdtemp there: a random name, created only if it is not there yet.
  fs::path scratch;
  // create_directory answers false without an error when the name is taken, which draws another
  // number; a real error throws.
  for (std::random_device rd;;) {
    scratch = fs::temp_directory_path() / ("kavrin-zipbuild-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(scratch, ec)) break;
    if (ec) throw std::runtime_error("cannot create " + scratch.string());
  }
#else
  std::string scratch_template = (fs::temp_directory_path() / "kavrin-zipbuild-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the path is taken from the string
  // only afterwards.
  if (::mkdtemp(scratch_template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path scratch = scratch_template;
#endif
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const bool folder = !item.name.empty() && item.name.back() == '/';
    // Folders are stored whatever their method says: "Data/" left at the default kDeflate still
    // goes in as kStored.
    methods[i] = folder ? std::uint16_t{kStored} : item.method;
    switch (methods[i]) {
      case kStored:
        data[i] = item.content;
        break;
      case kZstd: {
        // The bound is the worst case for this input, so the output always has room; it is cut to
        // the real length below.
        std::string out(ZSTD_compressBound(item.content.size()), '\0');
        std::size_t n =
            ZSTD_compress(out.data(), out.size(), item.content.data(), item.content.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
        out.resize(n);
        data[i] = std::move(out);
        break;
      }
      default: {
        // Scratch files are named by index ("3.in", "3.out"), so raw entry names never touch the
        // file system and duplicates cannot collide.
        auto src = scratch / (std::to_string(i) + ".in");
        auto dst = scratch / (std::to_string(i) + ".out");
        spill(src, item.content);
        script_args.insert(script_args.end(),
                           {std::to_string(methods[i]), src.string(), dst.string()});
      }
    }
  }
  if (!script_args.empty()) {
    ProcessSpec spec;
    // The system's interpreter when there is one: version-manager shims are slow to start.
    std::error_code exists_ec;
    spec.program = fs::exists("/usr/bin/python3", exists_ec) ? fs::path("/usr/bin/python3")
                                                             : fs::path("python3");
    spec.args = {"-c", kCompressScript};
    spec.args.insert(spec.args.end(), script_args.begin(), script_args.end());
    auto run = run_capture(spec);
    // The scratch folder goes before the throw too, and the error_code form keeps a failed removal
    // from replacing this error. The message carries python's stderr, or the reason the run itself
    // failed.
    if (!run || !run->exit.ok()) {
      std::error_code ec;
      fs::remove_all(scratch, ec);
      throw std::runtime_error("python3 compression failed: " + (run ? run->err : run.error()));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The same split as the switch above: only methods sent to the script have an output file.
      // They must be read before the folder is removed.
      if (methods[i] != kStored && methods[i] != kZstd)
        data[i] = slurp(scratch / (std::to_string(i) + ".out"));
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);

  std::vector<RawZipEntry> entries;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    RawZipEntry e;
    e.name = item.name;
    e.method = methods[i];
    e.flags = 1 << 11;                           // UTF-8 names
    if (methods[i] == kLzma) e.flags |= 1 << 1;  // end marker present
    e.data = std::move(data[i]);
    // Checksum and size are of the content before compression, as ZIP defines them; liblzma's
    // CRC-32 is the same one ZIP uses.
    e.crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(item.content.data()),
                       item.content.size(), 0);
    e.size = item.content.size();
    // Version needed to extract, in tenths: 1.0 for stored entries, 6.3 for the compressed ones.
    e.version = methods[i] == kStored ? 10 : 63;
    entries.push_back(std::move(e));
  }
  spill(path, raw_zip(entries));
}

// One pass builds two strings: local headers with their data in `out`, and the matching directory
// records in `central`, which is appended once every offset is known.
std::string raw_zip(const std::vector<RawZipEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // Taken before the header is written, since the directory points at the header's first byte. A
    // first entry named "a" with 3 data bytes takes 30 + 1 + 3, so the second starts at 34.
    const std::size_t offset = out.size();
    put32(out, 0x04034b50);
    put16(out, e.version);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.time);
    put16(out, e.date);
    put32(out, e.crc);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, static_cast<std::uint32_t>(e.size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    // No extra field, so the data follows the name directly.
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    // Made by: the high byte 3 means Unix, the low byte specification version 6.3.
    put16(central, (3 << 8) | 63);
    put16(central, e.version);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, e.time);
    put16(central, e.date);
    put32(central, e.crc);
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, static_cast<std::uint32_t>(e.size));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, static_cast<std::uint32_t>(offset));
    central += e.name;
  }
  // Must be read before the directory is appended, as the end record gives where it starts.
  const std::size_t central_at = out.size();
  out += central;
  put32(out, 0x06054b50);
  // Both disk numbers are 0 for a single-part archive, which is also why the entry count is
  // written twice: on this disk and in total. With no entries, this 22-byte record is the whole
  // archive.
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, static_cast<std::uint32_t>(central_at));
  put16(out, 0);
  return out;
}

}  // namespace kavrin::testkit
