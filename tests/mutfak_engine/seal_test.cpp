// The package archive as other tools read it: the entry order of the walk, the methods,
// modes and the one shared time in the central directory, zipinfo and unzip accepting it,
// the read-back equal to the tree, and the failures that must leave no archive behind.
#include "mutfak_engine/seal.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/process.hpp"
#include "core/zip.hpp"
#include "delivery_fixture.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// One central directory record, as stored.
struct CentralRecord {
  std::uint16_t made_by = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t compressed = 0, size = 0, external = 0;
  std::uint16_t extra_length = 0;
  std::string name;
};

std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// The records of an archive without a comment (its end record is its last 22 bytes).
std::vector<CentralRecord> central_directory(const std::string& bytes) {
  std::vector<CentralRecord> out;
  if (bytes.size() < 22) return out;
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(u32(bytes, end), 0x06054b50u);
  std::size_t at = u32(bytes, end + 16);
  for (std::uint16_t i = 0; i < u16(bytes, end + 10); ++i) {
    EXPECT_EQ(u32(bytes, at), 0x02014b50u);
    CentralRecord r;
    r.made_by = u16(bytes, at + 4);
    r.flags = u16(bytes, at + 8);
    r.method = u16(bytes, at + 10);
    r.time = u16(bytes, at + 12);
    r.date = u16(bytes, at + 14);
    r.compressed = u32(bytes, at + 20);
    r.size = u32(bytes, at + 24);
    const std::uint16_t name_length = u16(bytes, at + 28);
    r.extra_length = u16(bytes, at + 30);
    const std::uint16_t comment_length = u16(bytes, at + 32);
    r.external = u32(bytes, at + 38);
    r.name = bytes.substr(at + 46, name_length);
    out.push_back(r);
    at += 46 + name_length + r.extra_length + comment_length;
  }
  return out;
}

std::map<std::string, std::string> archive_contents(const fs::path& archive) {
  std::map<std::string, std::string> out;
  auto reader = ZipReader::open(archive);
  EXPECT_TRUE(reader) << reader.error();
  if (!reader) return out;
  auto entries = reader->entries();
  if (!entries) return out;
  for (const ZipEntry& e : *entries) {
    if (e.is_directory) {
      out[e.name] = "<folder>";
      continue;
    }
    std::string data;
    ZipFailure failure = reader->read(e.index, [&](std::string_view c) {
      data.append(c);
      return true;
    });
    EXPECT_FALSE(failure) << failure.text();
    out[e.name] = data;
  }
  return out;
}

CapturedRun tool(const std::string& program, std::vector<std::string> args) {
  auto run = run_capture({program, std::move(args), {}, {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}}});
  EXPECT_TRUE(run) << program;
  return run ? *run : CapturedRun{};
}

// The names the directory listing gives, so the expected order is the file system's own.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    write_file(out / "Data/Lang/tr.json", R"({"merhaba":"dünya"})");
    write_file(out / "Data/readme.txt", std::string(20000, 'k'));
    write_file(out / "Çeviri notları.txt", "ğüşiöç İı");
    write_file(out / "kök.bin", std::string("\0\1\2\3", 4));
    fs::create_directories(out / "Boş/İç");
    write_file(tmp / "outside.txt", "bağlantının hedefi");
    fs::create_symlink(tmp / "outside.txt", out / "link-to-file");
    fs::create_symlink(tmp / "nowhere", out / "dangling");
    fs::create_symlink(out / "Data", out / "link-to-folder");
  }

  testkit::TempDir tmp;
  fs::path out = tmp / "output";
  fs::path archive = tmp / "package.zip";
};

TEST_F(SealTest, EntriesFollowTheWalkWithOneTimeAndTheirModes) {
  PackageArchiveOptions options;
  options.modified = zip_dos_time(1765900000);  // 2025-12-16 15:46:40 UTC
  std::vector<std::string> announced;
  options.on_file = [&](std::string_view e) { announced.emplace_back(e); };
  ASSERT_EQ(write_package_archive(out, archive, options), "");

  const auto records = central_directory(read_file(archive));
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);

  // Depth first, in the listing's order: each folder right before its own contents.
  std::vector<std::string> want, want_files;
  std::function<void(const fs::path&, const std::string&)> expect = [&](const fs::path& dir,
                                                                        const std::string& pre) {
    for (const std::string& name : listing(dir)) {
      const fs::path p = dir / name;
      const bool link = fs::is_symlink(p);
      if (fs::is_regular_file(p)) {
        want.push_back(pre + name);
        want_files.push_back(pre + name);
      } else {
        want.push_back(pre + name + "/");
        if (!link) expect(p, pre + name + "/");
      }
    }
  };
  expect(out, "");
  EXPECT_EQ(names, want);
  EXPECT_EQ(announced, want_files);
  for (const std::string n : {"Data/", "Data/Lang/", "Data/Lang/tr.json", "Boş/", "Boş/İç/",
                              "link-to-file", "dangling/", "link-to-folder/"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

  for (const auto& r : records) {
    SCOPED_TRACE(r.name);
    const bool folder = r.name.ends_with('/');
    EXPECT_EQ(r.method, folder ? 0 : 8);
    EXPECT_EQ(r.external >> 16, folder ? 040755u : 0100755u);
    EXPECT_EQ(r.made_by >> 8, 3);  // Unix
    EXPECT_EQ(r.time, options.modified.time);
    EXPECT_EQ(r.date, options.modified.date);
    EXPECT_EQ(r.extra_length, 0) << "no ZIP64 or other extra fields";
    EXPECT_EQ(r.flags & 1, 0) << "not encrypted";
    if (folder) {
      EXPECT_EQ(r.size, 0u);
    }
  }
  EXPECT_EQ(options.modified.date, ((2025 - 1980) << 9) | (12 << 5) | 16);
  EXPECT_EQ(options.modified.time, (15 << 11) | (46 << 5) | (40 / 2));

  // A link to a file holds its target's bytes; the other links enter nothing.
  auto contents = archive_contents(archive);
  EXPECT_EQ(contents["link-to-file"], "bağlantının hedefi");
  EXPECT_EQ(contents.count("link-to-folder/Lang/tr.json"), 0u);
}

TEST_F(SealTest, OtherToolsAcceptThePackageAndReadBackTheTree) {
  fs::remove(out / "link-to-file");
  fs::remove(out / "dangling");
  fs::remove(out / "link-to-folder");
  ASSERT_EQ(write_package_archive(out, archive, {}), "");

  auto test = tool("unzip", {"-t", archive.string()});
  EXPECT_TRUE(test.exit.ok()) << test.out << test.err;
  EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
  auto info = tool("zipinfo", {"-v", archive.string()});
  EXPECT_TRUE(info.exit.ok()) << info.out << info.err;
  EXPECT_EQ(info.out.find("Zip64"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Data/Lang/tr.json"), std::string::npos);

  EXPECT_EQ(archive_contents(archive), tree_of(out));
  // And unzip itself rebuilds the same tree.
  const fs::path back = tmp / "back";
  auto x = tool("unzip", {"-q", archive.string(), "-d", back.string()});
  ASSERT_TRUE(x.exit.ok()) << x.err;
  EXPECT_EQ(tree_of(back), tree_of(out));
}

TEST_F(SealTest, AnEmptyTreeIsTheBareEndRecord) {
  const fs::path empty = tmp / "empty";
  fs::create_directories(empty);
  ASSERT_EQ(write_package_archive(empty, archive, {}), "");
  const std::string bytes = read_file(archive);
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\5\6", 4));
  EXPECT_EQ(bytes.substr(4), std::string(18, '\0'));
  EXPECT_EQ(count_package_files(empty), 0u);
  auto test = tool("unzip", {"-t", archive.string()});
  EXPECT_NE(test.out.find("empty"), std::string::npos) << test.out << test.err;
}

TEST_F(SealTest, CountLeavesOutFoldersAndLinks) {
  EXPECT_EQ(count_package_files(out), 4u);
}

TEST_F(SealTest, EntryNamesUseForwardSlashesAndReplaceBytesThatAreNotUtf8) {
  EXPECT_EQ(package_entry_name(out, out / "Data" / "Lang" / "tr.json"), "Data/Lang/tr.json");
  EXPECT_EQ(package_entry_name(out, out), "");
  EXPECT_EQ(package_entry_name(out, out / "a\xff.txt"), "a\xEF\xBF\xBD.txt");
}

TEST(LocalPackagePath, AServiceSlugNeverPlacesThePackageOutsideItsFolder) {
  const fs::path folder = "/work/kavrin_run_12";
  const std::pair<std::string, std::string> cases[] = {
      {"golgelerin-sarkisi_FULL_TR_1765900000.zip", "golgelerin-sarkisi_FULL_TR_1765900000.zip"},
      {"../../etc_TEST_1.zip", "package.zip"},
      {"a/b_TEST_1.zip", "package.zip"},
      {"a\\b_TEST_1.zip", "package.zip"},
      {"..", "package.zip"},
      {std::string("x\0y", 3), "package.zip"},
  };
  for (const auto& [name, file] : cases)
    EXPECT_EQ(local_package_path(folder, name), folder / file) << name;
}

// Runs the sealing as an unprivileged user, since root reads every folder; the child's exit
// code says whether sealing failed and left no archive.
TEST_F(SealTest, AFolderTheWalkCannotReadFailsTheSealAndLeavesNoArchive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  char base_template[] = "/tmp/kavrin-seal-XXXXXX";
  ASSERT_NE(::mkdtemp(base_template), nullptr);
  const fs::path base = base_template;
  ::chmod(base.c_str(), 0755);
  const fs::path tree = base / "output";
  write_file(tree / "a.txt", "a");
  write_file(tree / "kilitli/b.txt", "b");
  write_file(tree / "z.txt", "z");
  ::chmod((tree / "kilitli").c_str(), 0);
  for (auto& p : fs::recursive_directory_iterator(base)) ::lchown(p.path().c_str(), 65534, 65534);
  ::chown(base.c_str(), 65534, 65534);
  const fs::path package = base / "p.zip";
  write_file(package, "an older package of the same name");
  ::chown(package.c_str(), 65534, 65534);
  fs::remove(package);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    Status st = write_package_archive(tree, package, {});
    const bool named = st.find("kilitli") != std::string::npos;
    ::_exit(st.empty() ? 3 : fs::exists(package) ? 4 : named ? 0 : 5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2 no drop, 3 sealed anyway, 4 archive left, 5 unnamed";
  ::chmod((tree / "kilitli").c_str(), 0755);
  fs::remove_all(base);
}

TEST_F(SealTest, AFileThatVanishesBeforeItIsReadLeavesNoArchive) {
  // The writer reads the files when it finishes; one gone by then must fail the archive.
  auto writer = ZipWriter::create(archive);
  ASSERT_TRUE(writer);
  write_file(tmp / "gone.txt", "x");
  ASSERT_EQ(writer->add_file("gone.txt", tmp / "gone.txt", {}), "");
  fs::remove(tmp / "gone.txt");
  EXPECT_NE(writer->finish(), "");
  EXPECT_FALSE(fs::exists(archive));
}

}  // namespace
}  // namespace kavrin::mutfak
