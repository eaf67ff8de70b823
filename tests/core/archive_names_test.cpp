/*
 * Writes small zip files into a temporary folder and checks what names_with_nul() returns for
 * them: on success one flag per entry in directory order, true where the stored name holds a NUL
 * byte, and an error when the directory cannot be read.
 */
#include "core/archive_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testkit::raw_zip;
using testkit::RawZipEntry;

RawZipEntry entry(std::string name) {
  RawZipEntry e;
  e.name = std::move(name);
  // The size and CRC below describe this one byte, so other data needs both changed.
  e.data = "x";
  e.size = 1;
  e.crc = 0x8CDC1683;  // CRC-32 of "x"
  return e;
}

TEST(ArchiveNamesTest, NulInsideAStoredNameIsSeenPerEntry) {
  testkit::TempDir dir;
  std::vector<RawZipEntry> many;
  // Enough entries that the directory is read in several buffers.
  for (int i = 0; i < 3000; ++i) many.push_back(entry("Data/dosya_" + std::to_string(i) + ".txt"));
  // The explicit length keeps what follows the NUL; a plain literal would end at "Data/evil.dll".
  many.push_back(entry(std::string("Data/evil.dll\0.txt", 19)));
  struct Case {
    const char* label;
    std::vector<RawZipEntry> entries;
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {"plain", {entry("a.txt"), entry("Klasör/ağaç.txt")}, {false, false}},
      {"nul", {entry("a.txt"), entry(std::string("evil.dll\0.txt", 13))}, {false, true}},
      {"many", many, std::vector<bool>(3001, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A name of the user's language: the file is opened by its wide name on Windows.
    const fs::path archive = dir / path_from_utf8(std::string("arşiv_") + c.label + ".zip");
    testkit::write_file(archive, raw_zip(c.entries));
    auto r = names_with_nul(archive);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<bool> expected = c.expected;
    // The 3001 flags start out false; the last one belongs to the name with the NUL, added after
    // 3000 plain ones.
    if (std::string(c.label) == "many") expected.back() = true;
    EXPECT_EQ(*r, expected);
  }
}

TEST(ArchiveNamesTest, UnreadableDirectoriesFail) {
  testkit::TempDir dir;
  const std::string good = raw_zip({entry("a.txt"), entry("b.txt")});
  // The end record takes 22 bytes, so the cut leaves 12 of them.
  testkit::write_file(dir / "cut.zip", good.substr(0, good.size() - 10));
  testkit::write_file(dir / "short.zip", "PK");
  std::string moved = good;
  // Third byte from the end is the offset's highest, as two bytes of comment length follow it.
  moved[moved.size() - 3] = '\x7f';  // the directory's offset points past the file
  testkit::write_file(dir / "moved.zip", moved);
  for (const char* name : {"cut.zip", "short.zip", "moved.zip"}) {
    SCOPED_TRACE(name);
    auto r = names_with_nul(dir / name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Arşivin dosya listesi okunamadı");
  }
  EXPECT_FALSE(names_with_nul(dir / "missing.zip").ok());
}

}  // namespace
}  // namespace kavrin
