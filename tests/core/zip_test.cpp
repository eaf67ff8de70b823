/*
 * Checks ZipReader, extract_zip and ZipWriter against archives whose exact bytes the tests choose.
 * Contents come from varied_bytes, the compressors turn them into ZIP method data, make_entry
 * wraps that with a matching CRC and size, and raw_zip lays the entries out as a file. A test then
 * falsifies one thing, in the entry before raw_zip or in the finished bytes through
 * central_directory, and checks the fault, its wording and what remains on disk. Writer output
 * goes the other way: central_directory reads its headers back, ZipReader decodes it, and Python's
 * zipfile confirms it where there is one.
 */
#include "core/zip.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "core/files.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"
#ifdef _WIN32
#include <zip.h>

#include "core/paths.hpp"
#endif

#ifndef _WIN32
// POSIX leaves this declaration to the program. run_python hands it to posix_spawn so that the
// child gets the same environment.
extern char** environ;
#endif

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// A few hundred KiB that compress somewhat: text runs between blocks of noise.
std::string varied_bytes(std::size_t size) {
  std::string out;
  out.reserve(size);
  // The fixed seed makes the noise the same on every run, so a failure can be repeated. It must
  // not be zero: the three xor steps below would then give zero for ever.
  std::uint32_t x = 2463534242u;
  for (std::size_t block = 0; out.size() < size; ++block) {
    // Each block runs up to the absolute offset (block + 1) * 4096. A text block that overshoots
    // by part of a line only shortens the noise block after it. Sizes up to 4096 are therefore
    // text alone.
    if (block % 2 == 0) {
      // The block number keeps the text blocks from being copies of one another, and the Turkish
      // letters put multi-byte UTF-8 into the data.
      std::string line = "Satır " + std::to_string(block) + ": Türkçe dublaj paketi, ğüşiöç.\n";
      while (out.size() < (block + 1) * 4096 && out.size() < size) out += line;
    } else {
      while (out.size() < (block + 1) * 4096 && out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of the 32-bit state is kept, one byte at a time, so a noise block ends
        // exactly on its boundary.
        out.push_back(static_cast<char>(x));
      }
    }
  }
  // Cuts off what the last text line ran over. The cut may fall inside a UTF-8 character, so the
  // result is to be compared as bytes. For 320 * 1024 + 7 the last block adds just the seven bytes
  // of "Satır ", its ı taking two.
  out.resize(size);
  return out;
}

#ifndef _WIN32
// Python's zipfile is the independent reader and writer; the Windows build under Wine has none.
int run_python(const std::string& code, const std::vector<std::string>& args) {
  // The full path matters, since posix_spawn does not search PATH. With -c, Python puts the given
  // args at sys.argv[1] onwards.
  std::vector<std::string> all = {"/usr/bin/python3", "-c", code};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of all, so all must not grow or go away before the
  // spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty standard input keeps the child from waiting on a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, so any non-zero result
  // means that no child was started and there is nothing to wait for.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // Only a normal exit yields a code. A child killed by a signal gives -1, as a failed spawn or
  // wait does, so a result of 0 means that the script ran to a clean end.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// liblzma's CRC-32 is the one ZIP stores, taken from a start value of 0. Inside this namespace the
// name hides zlib's global crc32.
std::uint32_t crc32(std::string_view data) {
  return lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
}

// ---- entries made by hand, for the methods and faults Python cannot write ----

using RawEntry = testkit::RawZipEntry;
using testkit::raw_zip;

// Little-endian, as all ZIP fields are. The casts keep bytes from 0x80 up from being sign-extended
// and spoiling the other half. The caller must keep at + 1 within the string.
std::uint32_t get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
// Low half first: the bytes 50 4b 05 06 give 0x06054b50. get16 returns an unsigned 32-bit value,
// so the shift by 16 cannot run into a sign bit.
std::uint32_t get32(const std::string& s, std::size_t at) {
  return get16(s, at) | (get16(s, at + 2) << 16);
}

// ZSTD_compressBound is the worst case for this input size, so the single call cannot run out of
// room. The result is a length or an error code in the same type, hence the check before it is
// used as a size.
std::string zstd_compress(std::string_view in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Raw Deflate, as ZIP entries hold it.
std::string deflate_raw(std::string_view in) {
  // The negative window size is what makes it raw: zlib then writes neither its header nor its
  // checksum trailer.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound covers the settings of the initialised stream, so it must come after
  // deflateInit2. With that much room one deflate call with Z_FINISH takes all the input and
  // reports Z_STREAM_END.
  std::string out(deflateBound(&z, in.size()), '\0');
  // zlib's input pointer is not const by default, though deflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xz_compress(std::string_view in) {
  // Half as much again, plus 4096 bytes, leaves room for noise that does not shrink and for the
  // headers of an empty input. Should it ever be too small, the encoder reports an error instead
  // of LZMA_OK.
  std::string out(in.size() + in.size() / 2 + 4096, '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  // pos was advanced by the encoder to the number of bytes written.
  out.resize(pos);
  return out;
}

// ZIP's LZMA layout: version, properties size, properties, raw LZMA1 data. Without the end
// marker the stream ends at the known size, as 7-Zip writes it.
std::string lzma_zip_data(std::string_view in, bool end_marker) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  // The filters hold a pointer to options and no copy, so options must live until the raw encoding
  // is done, and the changes made to it further down reach the encoder.
  lzma_filter props_filter = {LZMA_FILTER_LZMA1, &options};
  // One byte for lc/lp/pb and four for the dictionary size. They are the same with and without the
  // end marker, so plain LZMA1 encodes them for both.
  std::uint8_t props[5];
  EXPECT_EQ(lzma_properties_encode(&props_filter, props), LZMA_OK);
  if (!end_marker) {
    // With no flag set the encoder writes no end marker, and a reader has to take the length from
    // the entry's size field.
    options.ext_flags = 0;
    options.ext_size_low = static_cast<std::uint32_t>(in.size());
    options.ext_size_high = 0;
  }
  // A filter chain ends at LZMA_VLI_UNKNOWN; without that second element the encoder would read
  // past the array.
  lzma_filter filters[2] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(in.size() + in.size() / 2 + 4096, '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr,
                                   reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                   reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  // The braces make a string of four chars, the zero byte included; a plain literal would end at
  // it. 5, 0 is the properties size in little-endian order. Four header bytes and five of
  // properties put the raw stream at offset 9.
  std::string header = {9, 20, 5, 0};
  header.append(reinterpret_cast<const char*>(props), sizeof props);
  return header + out;
}

// Builds a valid entry, which the tests then damage. A method without a case here, such as 98,
// keeps the content uncompressed under that number, which is enough to test how an unsupported
// method is refused.
RawEntry make_entry(std::string name, std::uint16_t method, std::string_view content,
                    bool lzma_end_marker = true) {
  RawEntry e;
  e.name = std::move(name);
  e.method = method;
  // The CRC and the size describe the content before compression, as ZIP wants. Tests that alter
  // e.data or e.size afterwards rely on these staying as they were.
  e.crc = crc32(content);
  e.size = content.size();
  switch (method) {
    case 93:
      e.data = zstd_compress(content);
      break;
    case 95:
      e.data = xz_compress(content);
      break;
    case 8:
      e.data = deflate_raw(content);
      break;
    case 14:
      e.data = lzma_zip_data(content, lzma_end_marker);
      // Bit 1 of the flags tells a reader of method 14 that the stream closes with an end marker.
      if (lzma_end_marker) e.flags |= 2;
      break;
    default:
      e.data = std::string(content);
  }
  return e;
}

// ---- reading an archive's central directory back ----

struct CentralRecord {
  std::string name;
  // 16-bit fields except external, all widened to 32 bits so that tests can shift them and compare
  // them with unsigned values.
  std::uint32_t made_by, flags, method, time, date, external;
  // Offsets of the entry's two headers within the archive, kept so that corrupt_crc and set_sizes
  // can patch both.
  std::size_t central_at, local_at;
};

// Walks the directory by the offsets of the ZIP format, without checking the records' signatures,
// so it is meant for well-formed archives made in these tests. It reads the plain end record only,
// not ZIP64. With no end record the result is empty.
std::vector<CentralRecord> central_directory(const std::string& zip) {
  std::vector<CentralRecord> out;
  // Searched from the back, since the end record closes the archive and the same four bytes could
  // occur in entry data. The explicit length 4 states that the signature is four bytes.
  std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return out;
  std::size_t p = get32(zip, eocd + 16);
  // The end record holds the number of entries at offset 10 and the start of the directory at
  // offset 16.
  for (std::uint32_t i = 0, n = get16(zip, eocd + 10); i < n; ++i) {
    CentralRecord r;
    r.central_at = p;
    r.made_by = get16(zip, p + 4);
    r.flags = get16(zip, p + 8);
    r.method = get16(zip, p + 10);
    r.time = get16(zip, p + 12);
    r.date = get16(zip, p + 14);
    std::uint32_t name_len = get16(zip, p + 28);
    r.external = get32(zip, p + 38);
    r.local_at = get32(zip, p + 42);
    r.name = zip.substr(p + 46, name_len);
    // A record is 46 fixed bytes followed by the name, the extra field and the comment.
    // "Data/x.txt" with neither extra nor comment takes 46 + 10 = 56 bytes.
    p += 46 + name_len + get16(zip, p + 30) + get16(zip, p + 32);
    out.push_back(r);
  }
  return out;
}

// Flips the stored CRC-32 of one entry in both headers.
void corrupt_crc(const fs::path& path, const std::string& name) {
  std::string zip = read_file(path);
  for (const auto& r : central_directory(zip)) {
    if (r.name != name) continue;
    // The CRC sits at offset 16 of the central record and 14 of the local header. Changing both
    // keeps the headers in agreement, so the fault can only show against the decoded data.
    for (std::size_t at : {r.central_at + 16, r.local_at + 14}) {
      // Inverting every bit is sure to give a different value, whatever was stored. Doing it a
      // second time would restore it.
      for (std::size_t k = 0; k < 4; ++k) zip[at + k] = static_cast<char>(~zip[at + k]);
    }
  }
  write_file(path, zip);
}

// For archives that must open. EXPECT_TRUE lets the function go on, and a function that returns a
// value cannot use ASSERT, so with no reader to return it aborts after the message is out.
ZipReader open_ok(const fs::path& path) {
  auto r = ZipReader::open(path);
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r) std::abort();
  return std::move(*r);
}

// Gathers an entry through the streaming read. On a failure it still returns the bytes that came
// before it, so callers have to look at *status, which each call overwrites.
std::string read_all(ZipReader& zip, std::uint64_t index, ZipFailure* status,
                     std::size_t* largest_chunk = nullptr) {
  std::string out;
  *status = zip.read(index, [&](std::string_view chunk) {
    // Only the largest piece is remembered; a test compares it with the entry's size to see that
    // the data came in parts.
    if (largest_chunk && chunk.size() > *largest_chunk) *largest_chunk = chunk.size();
    out += chunk;
    return true;
  });
  return out;
}

// Lists files and folders alike, so a leftover temporary shows up. Sorted because
// directory_iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- every method, byte for byte ----

struct MethodCase {
  // Becomes the last part of the test's name, so labels must differ and keep to letters, digits
  // and underscores.
  const char* label;
  std::uint16_t method;
  bool python;  // written by Python's zipfile, else by build_zip
  // Counts only for method 14; make_entry ignores it for the others.
  bool lzma_end_marker;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter instead
// of its raw bytes.
void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.label;
}

// 327687 bytes. The seven extra keep the size off any power-of-two buffer boundary, so the last
// piece is a partial one.
const std::size_t kBigSize = 320 * 1024 + 7;

#ifdef _WIN32
// Writes the same three entries in the same order as the Python script in SetUp, since the tests
// address them by index. It returns void because ASSERT macros need that.
void write_with_libzip(const fs::path& path, zip_int32_t method, const std::string& big) {
  int error = 0;
  zip_t* z = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr) << error;
  ASSERT_GE(zip_dir_add(z, "Data", ZIP_FL_ENC_UTF_8), 0);
  for (const auto& [name, bytes] : {std::pair<const char*, std::string_view>{"Data/big.bin", big},
                                    {"Data/empty.bin", std::string_view()}}) {
    // The 0 leaves the bytes with the caller, and libzip reads them only in zip_close. Both the
    // big string and the empty view must stay valid until then.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << name;
    ASSERT_EQ(zip_set_file_compression(z, index, method, 0), 0) << name;
  }
  // The entries are compressed and written here, so faults of the method or the disk surface in
  // this call and not in the ones above.
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}
#endif

// Gives every test a new archive_ made with the method under test: entry 0 is the folder Data/,
// entry 1 is big.bin holding content_, and entry 2 is an empty file. The tests rely on these
// indexes.
class ZipMethodTest : public ::testing::TestWithParam<MethodCase> {
 protected:
  void SetUp() override {
    content_ = varied_bytes(kBigSize);
    archive_ = dir_ / "layer.zip";
    const MethodCase& c = GetParam();
    if (c.python) {
#ifdef _WIN32
      // No Python under Wine: libzip writes the same layout, but not LZMA's end marker.
      if (c.lzma_end_marker) GTEST_SKIP() << "only Python's zipfile writes this one";
      // The archive comes from a writer other than the test kit's, as it does with Python
      // elsewhere.
      write_with_libzip(archive_, static_cast<zip_int32_t>(c.method), content_);
#else
      // Python takes the content from a file, as it is too large and too binary for a command
      // line.
      write_file(dir_ / "big.bin", content_);
      const char* script =
          "import sys, zipfile\n"
          "out, method, big = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
          "with zipfile.ZipFile(out, 'w', compression=method) as z:\n"
          "    z.mkdir('Data')\n"
          "    z.write(big, 'Data/big.bin')\n"
          "    z.writestr('Data/empty.bin', b'')\n";
      ASSERT_EQ(run_python(script, {archive_.string(), std::to_string(c.method),
                                    (dir_ / "big.bin").string()}),
                0);
      // Only the archive stays in the folder, so no test can mistake the source for an extracted
      // file.
      fs::remove(dir_ / "big.bin");
#endif
    } else {
      // The folder entry is stored whatever the method is, while the empty file does go through
      // the compressor and so has a stream that decodes to nothing.
      write_file(archive_,
                 raw_zip({make_entry("Data/", 0, ""),
                          make_entry("Data/big.bin", c.method, content_, c.lzma_end_marker),
                          make_entry("Data/empty.bin", c.method, "", c.lzma_end_marker)}));
    }
  }

  // Declared first and so destroyed last among these members; it holds the archive for the whole
  // test.
  TempDir dir_;
  fs::path archive_;
  std::string content_;
};

// Runs one reader through listing, whole reads, a stopped read and both kinds of extraction, so
// each step also checks that the ones before left the reader usable.
TEST_P(ZipMethodTest, ListsAndDecodesEveryEntry) {
  ZipReader zip = open_ok(archive_);
  auto entries = zip.entries();
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "Data/");
  EXPECT_TRUE((*entries)[0].is_directory);
  EXPECT_EQ((*entries)[1].name, "Data/big.bin");
  EXPECT_FALSE((*entries)[1].is_directory);
  EXPECT_EQ((*entries)[1].method, GetParam().method);
  EXPECT_EQ((*entries)[1].size, kBigSize);
  EXPECT_EQ((*entries)[2].size, 0u);

  ZipFailure st;
  std::size_t largest = 0;
  std::string big = read_all(zip, 1, &st, &largest);
  EXPECT_FALSE(st) << st.text();
  EXPECT_TRUE(big == content_) << "decoded " << big.size() << " bytes";
  // The limit is 163843 bytes. A reader that decoded the entry into one buffer would hand over
  // 327687 at once and fail here.
  EXPECT_LT(largest, kBigSize / 2) << "the entry was not streamed";
  EXPECT_EQ(read_all(zip, 2, &st), "");
  EXPECT_FALSE(st) << st.text();
  EXPECT_EQ(read_all(zip, 0, &st), "");
  EXPECT_FALSE(st) << st.text();

  // A sink that says stop ends the read at once, as a failure naming the entry.
  int calls = 0;
  // The first call raises calls to 1, and 1 < 1 is false, so the sink refuses at once. A count
  // still at 1 afterwards proves that no further piece was offered.
  st = zip.read(1, [&](std::string_view) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(st.fault, ZipFault::Stopped);
  EXPECT_EQ(st.text(), "Okuma durduruldu: Data/big.bin");

  // Atomic extraction replaces what is there and leaves the target alone in its folder (on
  // Windows too, where a plain rename refuses an existing target); direct extraction truncates.
  fs::create_directories(dir_ / "out");
  write_file(dir_ / "out" / "big.bin", "an older file");
  EXPECT_FALSE(zip.extract_to_file(1, dir_ / "out" / "big.bin"));
  EXPECT_TRUE(read_file(dir_ / "out" / "big.bin") == content_);
  // The old file is longer than the new content, so without truncation its 1000 bytes would
  // remain.
  write_file(dir_ / "out" / "empty.bin", std::string(1000, 'x'));
  EXPECT_FALSE(zip.extract_to_file(2, dir_ / "out" / "empty.bin", ZipWrite::Direct));
  EXPECT_EQ(fs::file_size(dir_ / "out" / "empty.bin"), 0u);
  // Exactly these two names: a temporary left by the atomic extraction would be a third.
  EXPECT_EQ(names_in(dir_ / "out"), (std::vector<std::string>{"big.bin", "empty.bin"}));
}

// The CRC can be judged only after the last byte, when the data has already been decoded in full.
// Extraction has to withdraw the finished file at that point.
TEST_P(ZipMethodTest, BadCrcFailsNamingTheEntry) {
  corrupt_crc(archive_, "Data/big.bin");
  ZipReader zip = open_ok(archive_);
  ZipFailure st;
  read_all(zip, 1, &st);
  EXPECT_EQ(st.fault, ZipFault::CrcMismatch) << st.text();
  EXPECT_EQ(st.entry, "Data/big.bin");

  // No half-checked file is left behind, neither at the target nor as a temporary.
  fs::create_directories(dir_ / "out");
  EXPECT_EQ(zip.extract_to_file(1, dir_ / "out" / "big.bin").fault, ZipFault::CrcMismatch);
  EXPECT_TRUE(names_in(dir_ / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipMethodTest,
                         ::testing::Values(MethodCase{"stored", 0, true, false},
                                           MethodCase{"deflate", 8, true, false},
                                           MethodCase{"bzip2", 12, true, false},
                                           MethodCase{"lzma_end_marker", 14, true, true},
                                           MethodCase{"lzma_known_size", 14, false, false},
                                           MethodCase{"zstd", 93, false, false},
                                           MethodCase{"xz", 95, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- names, times and damage ----

TEST(ZipReaderTest, NamesComeAsUtf8WithSeparatorsKept) {
#ifdef _WIN32
  ::_putenv_s("TZ", "UTC");
  ::_tzset();
#else
  ::setenv("TZ", "UTC", 1);
  ::tzset();
#endif
  TempDir dir;
  // The literal is split after \x87 because the e that follows is a hex digit too and would be
  // taken into the escape. Without flag bit 11 the name is read as CP437.
  RawEntry cp437 = make_entry(
      "\x87"
      "eviri.txt",
      0, "a");  // CP437 0x87 is ç
  RawEntry utf8 = make_entry("Metin/çeviri.json", 0, "b");
  // Bit 11 declares the name to be UTF-8, so its bytes come through as they are.
  utf8.flags = 1 << 11;
  RawEntry windows = make_entry("Data\\Text\\en.txt", 0, "c");
  // DOS time counts seconds in steps of two, hence 15 for 30 seconds.
  windows.time = (10 << 11) | (20 << 5) | 15;  // 10:20:30
  // The year counts from 1980, so 44 stands for 2024.
  windows.date = (44 << 9) | (5 << 5) | 17;    // 2024-05-17
  write_file(dir / "names.zip", raw_zip({cp437, utf8, windows}));

  ZipReader zip = open_ok(dir / "names.zip");
  auto entries = zip.entries();
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "çeviri.txt");
  EXPECT_EQ((*entries)[1].name, "Metin/çeviri.json");
  EXPECT_EQ((*entries)[2].name, "Data\\Text\\en.txt");
  EXPECT_FALSE((*entries)[2].is_directory);
  // 2024-05-17 10:20:30 UTC. DOS times carry no zone, so the expected number holds only because TZ
  // was set to UTC at the start of the test.
  EXPECT_EQ((*entries)[2].mtime, 1715941230);
}

// Each case starts from a valid entry and falsifies one thing, so the expected fault has a single
// cause. The detail tells apart failures that share a fault code.
TEST(ZipReaderTest, DamagedEntriesFailNamingTheEntry) {
  std::string content = varied_bytes(100 * 1024);
  // Takes the entry by value, changes that copy and returns it, so a case can be written as one
  // expression.
  auto with = [](RawEntry e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* label;
    RawEntry entry;
    ZipFault fault;
    // A format pattern: {} is filled with the size the entry declares. A pattern without {} simply
    // ignores the argument.
    const char* detail;
  } cases[] = {
      {"unknown method", with(make_entry("bad/x.bin", 98, content), [](RawEntry&) {}),
       ZipFault::UnsupportedMethod, "PPMd"},
      {"zstd shorter than declared",
       with(make_entry("bad/x.bin", 93, content), [](RawEntry& e) { e.size += 1; }),
       ZipFault::SizeMismatch, "beklenen {} bayt"},
      {"zstd longer than declared",
       with(make_entry("bad/x.bin", 93, content), [](RawEntry& e) { e.size -= 1; }),
       ZipFault::SizeMismatch, "beklenen {} bayt"},
      {"zstd cut short",
       with(make_entry("bad/x.bin", 93, content),
            [](RawEntry& e) { e.data.resize(e.data.size() / 2); }),
       ZipFault::BadData, "veri eksik"},
      {"xz cut short",
       with(make_entry("bad/x.bin", 95, content),
            [](RawEntry& e) { e.data.resize(e.data.size() / 2); }),
       ZipFault::BadData, "veri eksik"},
      {"lzma with end marker cut short",
       with(make_entry("bad/x.bin", 14, content, true),
            [](RawEntry& e) { e.data.resize(e.data.size() / 2); }),
       ZipFault::BadData, "veri eksik"},
      {"deflate shorter than declared",
       with(make_entry("bad/x.bin", 8, content), [](RawEntry& e) { e.size += 1; }),
       ZipFault::SizeMismatch, "beklenen {} bayt"},
      {"deflate longer than declared",
       with(make_entry("bad/x.bin", 8, content), [](RawEntry& e) { e.size -= 1; }),
       ZipFault::SizeMismatch, "beklenen {} bayt"},
      {"deflate cut short",
       with(make_entry("bad/x.bin", 8, content),
            [](RawEntry& e) { e.data.resize(e.data.size() / 2); }),
       ZipFault::CrcMismatch, ""},
      {"deflate block of no known type",
       with(make_entry("bad/x.bin", 8, content), [](RawEntry& e) { e.data.assign(64, '\x07'); }),
       ZipFault::BadData, "veri bozuk"},
      {"stored shorter than declared",
       with(make_entry("bad/x.bin", 0, content), [](RawEntry& e) { e.data.pop_back(); }),
       ZipFault::CrcMismatch, ""},
      {"lzma header cut short",
       with(make_entry("bad/x.bin", 14, content, true), [](RawEntry& e) { e.data.resize(6); }),
       ZipFault::BadData, "veri eksik"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new archive with the one entry for every case, so the index is always 0.
    write_file(dir / "bad.zip", raw_zip({c.entry}));
    ZipReader zip = open_ok(dir / "bad.zip");
    ZipFailure st;
    // Decoding stops at the declared size: a small entry cannot fill the disk.
    EXPECT_LE(read_all(zip, 0, &st).size(), c.entry.size);
    EXPECT_EQ(st.fault, c.fault) << st.text();
    // For the 102400-byte content with its size raised by one, the text is "beklenen 102401 bayt".
    // fmt::runtime is needed since the pattern is not a compile-time constant.
    EXPECT_EQ(st.detail, fmt::format(fmt::runtime(c.detail), c.entry.size));
    EXPECT_EQ(st.entry, "bad/x.bin");
  }
}

// One reader inflates entry after entry with the same state: a failed or stopped entry must
// leave nothing behind for the next.
TEST(ZipReaderTest, DeflateEntriesReadInTurnAfterFailuresAndStops) {
  const std::string a = varied_bytes(70 * 1024), b = varied_bytes(300), c = std::string(5000, 'c');
  RawEntry broken = make_entry("broken.bin", 8, a);
  // The low three bits of 0x07 are a set final-block bit and the reserved block type 3, so
  // inflating fails at the first block header, before any output.
  broken.data.assign(64, '\x07');
  RawEntry cut = make_entry("cut.bin", 8, a);
  // A third of the stream is valid Deflate that simply ends too soon, so this one fails after data
  // has been decoded, unlike broken.bin.
  cut.data.resize(cut.data.size() / 3);
  TempDir dir;
  // Every damaged entry has a good one after it: a 0, broken 1, b 2, cut 3, c 4, d 5. The loop
  // reads in that order, with a stopped read of entry 0 put in before c.
  write_file(dir / "turns.zip",
             raw_zip({make_entry("a.bin", 8, a), broken, make_entry("b.bin", 8, b), cut,
                      make_entry("c.bin", 8, c), make_entry("d.bin", 0, b)}));
  ZipReader zip = open_ok(dir / "turns.zip");
  ZipFailure st;
  // The second round starts the same sequence again on the same reader, this time after a stored
  // entry.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(read_all(zip, 0, &st) == a);
    EXPECT_FALSE(st) << st.text();
    read_all(zip, 1, &st);
    EXPECT_EQ(st.fault, ZipFault::BadData);
    EXPECT_EQ(st.entry, "broken.bin");
    EXPECT_EQ(read_all(zip, 2, &st), b);
    EXPECT_FALSE(st) << st.text();
    read_all(zip, 3, &st);
    EXPECT_EQ(st.fault, ZipFault::CrcMismatch);
    EXPECT_EQ(st.entry, "cut.bin");
    // Stopped after its first chunk, the large entry leaves its stream half read.
    EXPECT_EQ(zip.read(0, [](std::string_view) { return false; }).fault, ZipFault::Stopped);
    // c is a single repeated byte, so anything left over from the half-read entry would show at
    // once.
    EXPECT_EQ(read_all(zip, 4, &st), c);
    EXPECT_FALSE(st) << st.text();
    EXPECT_EQ(read_all(zip, 5, &st), b);
    EXPECT_FALSE(st) << st.text();
  }
}

// The dictionary a header names is allocated whole: XZ and LZMA entries are held to 256 MiB.
// A dictionary larger than the entry itself is no harm, since no match reaches before its start.
TEST(ZipReaderTest, DictionariesAboveTheCapFailTheEntry) {
  std::string content = varied_bytes(20 * 1024);
  // LZMA properties: lc/lp/pb, then the dictionary size (little-endian) at data[5..8].
  auto lzma_dictionary = [](RawEntry e, std::uint32_t size) {
    // The four header bytes and the lc/lp/pb byte at data[4] come first. The size is written low
    // byte first.
    for (int k = 0; k < 4; ++k) e.data[5 + k] = static_cast<char>((size >> (8 * k)) & 0xff);
    return e;
  };
  // XZ: the block header after the 12-byte stream header holds LZMA2's one-byte dictionary
  // code after its optional size fields; its CRC-32 closes the header.
  auto xz_dictionary = [](RawEntry e, std::uint8_t code) {
    // A reference into the lambda's own copy, so the entry passed in stays unchanged.
    std::string& d = e.data;
    // The first byte of the block header holds its length in units of four bytes, less one: a
    // value of 2 means (2 + 1) * 4 = 12 bytes, CRC included.
    std::size_t header = 12, size = (static_cast<unsigned char>(d[header]) + 1) * 4;
    std::uint8_t flags = static_cast<std::uint8_t>(d[header + 1]);
    std::size_t at = header + 2;
    auto skip_varint = [&] {
      // The high bit of a byte says that another one follows. The increment in the condition
      // leaves at just past the last byte.
      while (static_cast<unsigned char>(d[at++]) & 0x80) {
      }
    };
    // Bit 0x40 marks a stored compressed size and 0x80 an uncompressed one. Either may be absent,
    // so the filter's position has to be worked out.
    if (flags & 0x40) skip_varint();
    if (flags & 0x80) skip_varint();
    // Confirms that the walk arrived at the filter: its id, then a properties size of 1. If not,
    // the write below would hit some other field.
    EXPECT_EQ(d[at], 0x21);  // LZMA2
    EXPECT_EQ(d[at + 1], 1);
    // An even code n means 2 << (n / 2 + 11) bytes: 24 gives 2 << 23, or 16 MiB, 32 gives 256 MiB
    // and 34 gives 512 MiB. Code 40 is the format's maximum, one byte short of 4 GiB.
    d[at + 2] = static_cast<char>(code);
    // The header's CRC covers all of it but its own last four bytes. It is renewed so that the
    // dictionary size alone decides the outcome; a stale CRC would fail every case.
    std::uint32_t crc = crc32(std::string_view(d).substr(header, size - 4));
    for (int k = 0; k < 4; ++k)
      d[header + size - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xff);
    return e;
  };
  // What a fuzzer found: a tiny entry that states 4 GiB for its size and its dictionary.
  RawEntry huge = make_entry("x.bin", 14, "");
  huge.data = lzma_dictionary(huge, 0xffffffff).data;
  huge.size = 0xfffffffe;  // 0xffffffff would call for a ZIP64 record
  // Shows how little input it takes to state such sizes: the whole archive is under 160 bytes.
  EXPECT_LT(raw_zip({huge}).size(), 160u);
  struct Case {
    const char* label;
    RawEntry entry;
    // True means that the content comes back whole, false that the entry is refused with the
    // message about the 256 MiB limit.
    bool decodes;
  } cases[] = {
      {"lzma stating 4 GiB", huge, false},
      {"lzma, a 4 GiB dictionary over a small entry",
       lzma_dictionary(make_entry("x.bin", 14, content), 0xffffffff), true},
      {"xz, a 16 MiB dictionary", xz_dictionary(make_entry("x.bin", 95, content), 24), true},
      {"xz, a 256 MiB dictionary", xz_dictionary(make_entry("x.bin", 95, content), 32), true},
      {"xz, a 512 MiB dictionary", xz_dictionary(make_entry("x.bin", 95, content), 34), false},
      {"xz, a 4 GiB dictionary", xz_dictionary(make_entry("x.bin", 95, content), 40), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir / "dict.zip", raw_zip({c.entry}));
    ZipReader reader = open_ok(dir / "dict.zip");
    ZipFailure st;
    std::string out = read_all(reader, 0, &st);
    if (c.decodes) {
      EXPECT_FALSE(st) << st.text();
      EXPECT_EQ(out, content);
    } else {
      EXPECT_EQ(st.text(), "Arşivdeki veri bozuk: x.bin (sözlük 256 MiB'tan büyük)");
    }
  }
}

// The reader serves libzip from a window over the file: an archive many times its size, with a
// central directory larger than it, read back and forth, comes back byte for byte.
TEST(ZipReaderTest, ArchivesLargerThanTheReadWindowReadBackWholeInAnyOrder) {
  TempDir dir;
  const std::string first = varied_bytes(3 * 1024 * 1024 + 11);
  // Without its first seven bytes, the word "Satır" and a space, this content is shifted against
  // first, so bytes served from the wrong place would not match.
  const std::string last = varied_bytes(2 * 1024 * 1024 + 5).substr(7);
  std::vector<RawEntry> entries = {make_entry("Data/first.bin", 0, first)};
  const int small = 12000;  // about 1.5 MB of central directory
  // The 60 letters are there to swell the directory. A name with a five-digit number is 13 + 60 +
  // 7 + 5 + 4 = 89 bytes, so its record takes 135.
  auto small_name = [](int i) {
    return "Data/Klasör/" + std::string(60, 'u') + "/dosya_" + std::to_string(i) + ".txt";
  };
  for (int i = 0; i < small; ++i)
    entries.push_back(make_entry(small_name(i), 0, "içerik " + std::to_string(i)));
  entries.push_back(make_entry("Data/last.bin", 93, last));
  write_file(dir / "big.zip", raw_zip(entries));

  ZipReader zip = open_ok(dir / "big.zip");
  // The big entries stand at both ends: first.bin is 0, small file i is i + 1, and last.bin is
  // small + 1.
  ASSERT_EQ(zip.size(), static_cast<std::uint64_t>(small + 2));
  ZipFailure st;
  // Reading the last entry before the first forces a jump back across the whole archive.
  EXPECT_TRUE(read_all(zip, small + 1, &st) == last);
  EXPECT_FALSE(st) << st.text();
  EXPECT_TRUE(read_all(zip, 0, &st) == first);
  EXPECT_FALSE(st) << st.text();
  // Thirteen steps from 11999 down to 35, each going backwards by far more than one record.
  for (int i = small - 1; i >= 0; i -= 997) {
    // The + 1 skips first.bin. The entry fetched here is then passed to read in place of an index.
    auto e = zip.entry(static_cast<std::uint64_t>(i) + 1);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->name, small_name(i));
    std::string got;
    st = zip.read(*e, [&](std::string_view chunk) {
      got += chunk;
      return true;
    });
    EXPECT_FALSE(st) << st.text();
    EXPECT_EQ(got, "içerik " + std::to_string(i));
  }
  EXPECT_TRUE(read_all(zip, small + 1, &st) == last);
  EXPECT_FALSE(st) << st.text();
}

TEST(ZipReaderTest, UnreadableArchivesFailToOpen) {
  TempDir dir;
  std::string good = raw_zip({make_entry("a.txt", 93, varied_bytes(5000))});
  write_file(dir / "empty.zip", "");
  write_file(dir / "page.zip", "<html><body>403 Forbidden</body></html>");
  // The end record sits at the very end, so the first half has none and does not count as a ZIP at
  // all.
  write_file(dir / "cut.zip", good.substr(0, good.size() / 2));
  struct Case {
    const char* file;
    ZipFault fault;
    const char* expected;
  } cases[] = {
      {"missing.zip", ZipFault::Missing, "Arşiv bulunamadı"},
      {"empty.zip", ZipFault::NotAZip, "Dosya bir ZIP arşivi değil"},
      {"page.zip", ZipFault::NotAZip, "Dosya bir ZIP arşivi değil"},
      {"cut.zip", ZipFault::NotAZip, "Dosya bir ZIP arşivi değil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = ZipReader::open(dir / c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().fault, c.fault);
    EXPECT_EQ(r.error(), c.expected);
  }
}

// ---- failures as the user reads them ----

// Sets an entry's stated sizes in both headers, its data left as it is.
void set_sizes(std::string& zip, const std::string& name, std::uint32_t size) {
  // The compressed and uncompressed sizes lie side by side, at 20 and 24 in the central record and
  // at 18 and 22 in the local header. Eight bytes from the first cover both, and k % 4 writes the
  // value twice: 1 << 20 becomes 00 00 10 00 in each.
  for (const auto& r : central_directory(zip)) {
    if (r.name != name) continue;
    for (std::size_t at : {r.central_at + 20, r.local_at + 18}) {
      for (std::size_t k = 0; k < 8; ++k)
        zip[at + k] = static_cast<char>((size >> (8 * (k % 4))) & 0xff);
    }
  }
}

// Each fault by its code, and worded from it: the meaning first, the archive as the user knows
// it, the entry where there is one.
TEST(ZipFailureText, ArchiveFaultsReadInTurkishNamingTheArchive) {
  const std::string text = "Türkçe çeviri satırı\n";
  // Starts from a stored entry of the short text, which each case then changes in place.
  auto entry = [&](auto change) {
    RawEntry e = make_entry("Data/x.txt", 0, text);
    change(e);
    return e;
  };
  const std::string good = raw_zip({make_entry("Data/x.txt", 93, varied_bytes(5000))});
  std::string past_end = raw_zip({make_entry("Data/x.txt", 0, text)});
  // The headers now claim 1 MiB in a file of a few hundred bytes at most, so the data would reach
  // beyond the end of the file.
  set_sizes(past_end, "Data/x.txt", 1 << 20);
  struct Case {
    const char* label;
    std::optional<std::string> bytes;  // none: no file at all
    ZipFault fault;
    const char* expected;
  } cases[] = {
      {"missing", std::nullopt, ZipFault::Missing, "Arşiv bulunamadı: paket.zip"},
      {"a web page", "<html>403</html>", ZipFault::NotAZip,
       "Dosya bir ZIP arşivi değil: paket.zip"},
      {"empty", "", ZipFault::NotAZip, "Dosya bir ZIP arşivi değil: paket.zip"},
      {"cut in half", good.substr(0, good.size() / 2), ZipFault::NotAZip,
       "Dosya bir ZIP arşivi değil: paket.zip"},
      {"data past the end", past_end, ZipFault::Truncated,
       "Arşiv eksik, sonu yok: paket.zip içindeki Data/x.txt"},
      {"bad crc", raw_zip({entry([](RawEntry& e) { e.crc ^= 1; })}), ZipFault::CrcMismatch,
       "Arşivdeki bir dosya bozuk (sağlama tutmuyor): paket.zip içindeki Data/x.txt"},
      {"bad crc, decoded here", raw_zip({entry([&](RawEntry& e) {
         // The entry is made anew so that its data really is Zstandard and only the CRC is wrong.
         // Setting the method alone would leave plain text, which fails sooner and for another
         // reason.
         e = make_entry("Data/x.txt", 93, text);
         e.crc ^= 1;
       })}),
       ZipFault::CrcMismatch,
       "Arşivdeki bir dosya bozuk (sağlama tutmuyor): paket.zip içindeki Data/x.txt"},
      // A Deflate block of the reserved type.
      {"bad deflate data", raw_zip({entry([](RawEntry& e) {
         // The low three bits of 0xff are all set: a final block of type 3.
         e.method = 8;
         e.data = std::string(16, '\xff');
       })}),
       ZipFault::BadData, "Arşivdeki veri bozuk: paket.zip içindeki Data/x.txt (veri bozuk)"},
      {"bad zstd data", raw_zip({entry([](RawEntry& e) {
         e.method = 93;
         e.data = "not zstd at all";
       })}),
       ZipFault::BadData,
       "Arşivdeki veri bozuk: paket.zip içindeki Data/x.txt (Zstandard biçiminde değil)"},
      {"unsupported method", raw_zip({entry([](RawEntry& e) { e.method = 9; })}),
       ZipFault::UnsupportedMethod,
       "Desteklenmeyen sıkıştırma yöntemi (Deflate64): paket.zip içindeki Data/x.txt"},
      {"encrypted", raw_zip({entry([](RawEntry& e) { e.flags |= 1; })}), ZipFault::Encrypted,
       "Şifreli dosya desteklenmiyor: paket.zip içindeki Data/x.txt"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = dir / "in.zip";
    // No case may see the archive of the one before, above all a case without bytes, which needs
    // the path to be empty. Removing a missing file is not an error.
    fs::remove(archive);
    if (c.bytes) write_file(archive, *c.bytes);
    // The display name given here is what the message shows, not the path of in.zip.
    EXPECT_EQ(extract_zip(archive, dir / "out", "paket.zip"), c.expected);
    auto reader = ZipReader::open(archive);
    // A failure to open stands in for the read's failure, so archives that do not open and entries
    // that do not decode go through the same checks.
    ZipFailure failure =
        reader ? reader->read(0, [](std::string_view) { return true; }) : reader.failure();
    EXPECT_EQ(failure.fault, c.fault) << failure.text();
    EXPECT_EQ(archive_failure_text("paket.zip", failure), c.expected);
  }
}

#ifndef _WIN32
// A failed write names the file with the system's meaning of its errno, and the archive.
TEST(ZipFailureText, FailedWritesNameTheFileAndTheArchive) {
  TempDir dir;
  write_file(dir / "in.zip", raw_zip({make_entry("Data/x.txt", 0, "içerik")}));
  ZipReader reader = open_ok(dir / "in.zip");
  // Takes the open and refuses every byte: a full disk.
  ZipFailure full = reader.extract_to_file(0, "/dev/full", ZipWrite::Direct);
  EXPECT_EQ(full.fault, ZipFault::WriteFailed);
  // The errno travels in its own field, and archive_failure_text builds its wording from it.
  EXPECT_EQ(full.system, ENOSPC);
  EXPECT_EQ(archive_failure_text("paket.zip", full),
            "Diskte yer kalmadı: /dev/full (" + os_message(ENOSPC) + "), arşiv: paket.zip");

  // A folder where the file goes: the finished file cannot take its place.
  fs::create_directories(dir / "out" / "Data" / "x.txt" / "içi");
  EXPECT_EQ(extract_zip(dir / "in.zip", dir / "out", "paket.zip"),
            "Dosya beklenen yerde bir klasör var: " + (dir / "out" / "Data" / "x.txt").string() +
                " (" + os_message(EISDIR) + "), arşiv: paket.zip");
  // The folder in the way is still there and nothing lies beside it, so the temporary was removed
  // when the extraction failed.
  EXPECT_EQ(names_in(dir / "out" / "Data"), std::vector<std::string>{"x.txt"});
}
#endif

// Where the system had a say its meaning comes first, its own text after it; a libzip code we
// have no meaning for keeps libzip's text.
TEST(ZipFailureText, SystemAndLibraryCodesKeepTheirOwnText) {
  // Fills the two fields between system and detail with empty values, so the texts below carry no
  // entry or file name.
  auto failure = [](ZipFault fault, int library, int system, std::string detail = {}) {
    return ZipFailure{fault, library, system, {}, {}, std::move(detail)};
  };
  const struct {
    ZipFailure failure;
    std::string expected;
  } cases[] = {
      {failure(ZipFault::ReadFailed, 5, EIO),
       "Arşiv okunamadı: a/paket.zip (Disk okunurken ya da yazılırken hata oluştu: " +
           os_message(EIO) + ")"},
      {failure(ZipFault::Unopenable, 11, EACCES),
       "Arşiv açılamadı: a/paket.zip (Erişim izni yok: " + os_message(EACCES) + ")"},
      {failure(ZipFault::Library, 1, 0, "Multi-disk zip archives not supported"),
       "Arşiv okunamadı: a/paket.zip (Multi-disk zip archives not supported)"},
      {failure(ZipFault::BadListing, 0, 0), "Arşivin dosya listesi okunamadı: a/paket.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_failure_text("a/paket.zip", c.failure), c.expected);
  // A ZipFailure with its default values means that nothing failed, and so gives no text.
  EXPECT_EQ(archive_failure_text("a/paket.zip", ZipFailure{}), "");
}

// ---- the writer ----

TEST(ZipWriterTest, WritesDeflateEntriesWithOneTimeAndUnixModes) {
  TempDir dir;
  std::string big = varied_bytes(200 * 1024);
  write_file(dir / "src" / "big.bin", big);
  ZipEntryOptions options;
  options.modified = zip_dos_time(1715941230);  // 2024-05-17 10:20:30 UTC
  // Permission bits only. The writer adds the file type, which the check of external below shows
  // as 040000 for folders and 0100000 for files.
  options.permissions = 0755;
  EXPECT_EQ(options.modified.time, (10 << 11) | (20 << 5) | 15);
  EXPECT_EQ(options.modified.date, (44 << 9) | (5 << 5) | 17);

  auto w = ZipWriter::create(dir / "pkg.zip");
  ASSERT_TRUE(w.ok()) << w.error();
  // Given without a slash here and with one in the next call; both names must come out ending in
  // exactly one, since the slash is what marks a folder in a ZIP.
  EXPECT_EQ(w->add_directory("Data", options), "");
  EXPECT_EQ(w->add_directory("Data/Lang/", options), "");
  EXPECT_EQ(w->add_bytes("Data/Lang/tr.json", "{\"merhaba\": \"dünya\"}", options), "");
  EXPECT_EQ(w->add_file("Data/big.bin", dir / "src" / "big.bin", options), "");
  EXPECT_EQ(w->add_bytes("Data/empty.txt", "", options), "");
  // A refused source must leave no trace: finish still succeeds, and the directory read back has
  // five records, not six.
  EXPECT_NE(w->add_file("Data/missing.bin", dir / "src" / "missing.bin", options), "");
  EXPECT_EQ(w->finish(), "");

  std::string zip = read_file(dir / "pkg.zip");
  auto records = central_directory(zip);
  ASSERT_EQ(records.size(), 5u);
  const char* names[] = {"Data/", "Data/Lang/", "Data/Lang/tr.json", "Data/big.bin",
                         "Data/empty.txt"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    SCOPED_TRACE(r.name);
    bool is_dir = r.name.back() == '/';
    EXPECT_EQ(r.name, names[i]);
    // Folders are stored, while files are Deflate even when empty.
    EXPECT_EQ(r.method, is_dir ? 0u : 8u);
    EXPECT_EQ(r.time, options.modified.time);
    EXPECT_EQ(r.date, options.modified.date);
    // The high byte of "version made by" names the system whose attribute format is used. It has
    // to be Unix for the mode in the upper half of external to be honoured.
    EXPECT_EQ(r.made_by >> 8, 3u);  // Unix
    EXPECT_EQ(r.external >> 16, is_dir ? 040755u : 0100755u);
  }

  ZipReader reader = open_ok(dir / "pkg.zip");
  ZipFailure st;
  EXPECT_TRUE(read_all(reader, 3, &st) == big);
  EXPECT_FALSE(st) << st.text();
  EXPECT_EQ(read_all(reader, 2, &st), "{\"merhaba\": \"dünya\"}");

#ifndef _WIN32
  // An independent reader agrees, CRCs included.
  EXPECT_EQ(run_python("import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "sys.exit(0 if z.testzip() is None and len(z.namelist()) == 5 else 1)\n",
                       {(dir / "pkg.zip").string()}),
            0);
#endif
}

TEST(ZipWriterTest, EmptyArchiveIsItsEndRecordAlone) {
  TempDir dir;
  write_file(dir / "pkg.zip", "an older package");
  auto w = ZipWriter::create(dir / "pkg.zip");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->finish(), "");
  // 22 bytes in all: the four-byte signature and 18 zero bytes for the counts, offsets and comment
  // length. The explicit lengths keep the zeros in the string, and equality shows that nothing of
  // the older file is left.
  EXPECT_EQ(read_file(dir / "pkg.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(open_ok(dir / "pkg.zip").size(), 0u);
#ifndef _WIN32
  // The number of names is the exit status, and an archive zipfile rejects ends the script with 1,
  // so 0 means both readable and empty.
  EXPECT_EQ(run_python("import sys, zipfile\n"
                       "sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
                       {(dir / "pkg.zip").string()}),
            0);
#endif
}

// The writer's failures in Turkish: the file a source could not be read from, the archive
// that could not be written with the system's meaning.
TEST(ZipWriterTest, FailuresNameTheFileOrTheArchive) {
  TempDir dir;
  const fs::path archive = dir / "yok" / "pkg.zip";
  auto w = ZipWriter::create(archive);  // the folder is looked for only when it is written
#ifdef _WIN32
  // libzip's Windows half opens the file at once.
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("Arşiv yazılamadı: " + archive.string())) << w.error();
  return;
#endif
  ASSERT_TRUE(w) << w.error();
  // A missing source is reported by add_file itself, not put off until finish.
  EXPECT_EQ(w->add_file("a.txt", dir / "missing.txt", {}),
            file_failure_text(ENOENT, dir / "missing.txt"));
  EXPECT_EQ(w->add_bytes("", "x", {}), "Geçersiz dosya adı: ");
  // The two refusals before this leave the writer usable.
  EXPECT_EQ(w->add_bytes("a.txt", "x", {}), "");
  // The folder "yok" was never made, so the error comes only now, when the archive is put on disk.
  EXPECT_EQ(w->finish(), "Arşiv yazılamadı: " + archive.string() +
                             " (Dosya ya da klasör bulunamadı: " + os_message(ENOENT) + ")");
  // A failed finish ends the writer as well; a second call does not try again.
  EXPECT_EQ(w->finish(), "Arşiv zaten tamamlandı");
}

TEST(ZipWriterTest, DosTimesOutsideTheirRangeBecome1980) {
  // 1970, the last second before 1980, and the first second of 2108. The seven year bits reach
  // from 1980 to 2107, so all three lie outside.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{315532799}, std::int64_t{4354819200}}) {
    SCOPED_TRACE(t);
    ZipDosTime d = zip_dos_time(t);
    EXPECT_EQ(d.time, 0);
    // Year 0, month 1, day 1. A date of plain zero would name month 0 and day 0, which do not
    // exist.
    EXPECT_EQ(d.date, (1 << 5) | 1);
  }
  EXPECT_EQ(zip_dos_time(315532800).date, (1 << 5) | 1);  // 1980-01-01 itself
}

}  // namespace
}  // namespace kavrin
