// The install manifest: byte-exact writing against golden files, the strict reader, loading by
// mod type, and the previous files the extraction compares with.
#include "installer/manifest.hpp"

#include <gtest/gtest.h>

#include "installer/names.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::installer {
namespace {

using testkit::TempDir;

// Reads the expected bytes from the source tree, so a golden file can be edited without rebuilding
// the test. The comparison is on whole strings: a changed indent, key order or final newline fails
// it.
std::string golden(const char* name) {
  return testkit::read_file(testkit::source_dir() / "tests/installer/golden" / name);
}

// Shared fixture whose values stress the writer: non-ASCII letters in paths, a version name with
// quotes, a tab and a backslash that JSON must escape, and the largest 32-bit id. It leaves
// added_folders and incomplete at their defaults, and manifest_full.json has to match it, so
// changing a value here means changing that file too.
Manifest full_manifest() {
  Manifest m;
  m.added_files = {"Data/Text/tr.json", "Ses/Çağrı Işığı.wav"};
  m.modified_files = {"data.win", std::string(kPackerModified)};
  m.installed_at = "2026-03-01T12:00:00Z";
  m.version_name = "Sürüm 1.2 \"İlk\"\tyama/ek\\x";
  m.version_id = 4294967295u;
  m.mod_type = "FULL_TR";
  return m;
}

// Compares six fields and leaves out added_folders and incomplete, so a test that sets those two
// must check them itself. EXPECT rather than ASSERT lets one run report each field that differs.
void expect_same(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(a.added_files, b.added_files);
  EXPECT_EQ(a.modified_files, b.modified_files);
  EXPECT_EQ(a.installed_at, b.installed_at);
  EXPECT_EQ(a.version_name, b.version_name);
  EXPECT_EQ(a.version_id, b.version_id);
  EXPECT_EQ(a.mod_type, b.mod_type);
}

TEST(ManifestText, MatchesGoldenFilesAndReadsBack) {
  auto empty = serialize_manifest(Manifest{});
  // ASSERT stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, golden("manifest_empty.json"));

  auto full = serialize_manifest(full_manifest());
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, golden("manifest_full.json"));

  // Reading back the text just written shows that escaping and parsing undo each other, which the
  // golden comparison alone would not.
  auto back = read_manifest(*full);
  ASSERT_TRUE(back) << back.error();
  expect_same(*back, full_manifest());
}

TEST(ManifestReader, AcceptsAndRefuses) {
  // Holds the two required keys without the enclosing braces, so a case can append further keys or
  // put text before or after the object.
  const std::string lists = R"("added_files": ["a"], "modified_files": [])";
  struct Case {
    std::string text;
    bool accepted;
    std::string why;
  };
  const Case cases[] = {
      {"{" + lists + "}", true, "only the two lists"},
      {"{" + lists + R"(, "extra": {"x": [1, null]}, "Version_id": "x"})", true, "unknown keys"},
      {" \r\n\t{" + lists +
           R"(, "version_id": 0} )"
           "\n",
       true, "JSON blanks around"},
      {"{" + lists + R"(, "version_id": 4294967295})", true, "largest u32"},
      {R"([["a"], [], "t", "v", 3, "FULL_TR"])", true, "array form"},
      {R"([["a"], []])", true, "short array form"},
      {"\xEF\xBB\xBF{" + lists + "}", false, "byte-order mark"},
      {"{" + lists + R"(, "version_id": 1, "version_id": 2})", false, "repeated key"},
      {"{" + lists + R"(, "version_id": "12"})", false, "quoted number"},
      {"{" + lists + R"(, "version_id": 12.0})", false, "fraction"},
      {"{" + lists + R"(, "version_id": 1e2})", false, "exponent"},
      {"{" + lists + R"(, "version_id": -1})", false, "negative"},
      {"{" + lists + R"(, "version_id": 4294967296})", false, "too large"},
      {"{" + lists + R"(, "installed_at": null})", false, "null text"},
      {"{" + lists + R"(, "mod_type": 5})", false, "number for text"},
      {"{" + lists + "} {}", false, "second value"},
      {"{" + lists + "} x", false, "trailing text"},
      {R"({"added_files": []})", false, "modified_files missing"},
      {R"({"modified_files": []})", false, "added_files missing"},
      {R"({"added_files": [1], "modified_files": []})", false, "non-text entry"},
      {R"({"added_files": null, "modified_files": []})", false, "null list"},
      {R"([["a"]])", false, "array form without modified_files"},
      {R"([[], [], "", "", 0, "", "seventh"])", false, "array form too long"},
      {"null", false, "null"},
      {"", false, "empty text"},
      {"{" + lists + R"(, "installed_at": "\xff"})", false, "invalid UTF-8"},
  };
  // The error text is fetched only when reading failed; a success streams an empty string instead.
  for (const auto& c : cases) {
    auto r = read_manifest(c.text);
    EXPECT_EQ(r.ok(), c.accepted) << c.why << ": " << (r ? "" : r.error());
  }

  // Keys other than the two lists are optional: when absent, texts read as empty and the id as 0,
  // with no error.
  auto partial = read_manifest("{" + lists + "}");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->added_files, std::vector<std::string>{"a"});
  EXPECT_EQ(partial->installed_at, "");
  EXPECT_EQ(partial->version_name, "");
  EXPECT_EQ(partial->version_id, 0u);
  EXPECT_EQ(partial->mod_type, "");

  // The array form goes by position: added files, modified files, installed_at, version_name,
  // version_id, mod_type. Here "t" lands in installed_at and 3 in version_id.
  auto array = read_manifest(R"([["a"], [], "t", "v", 3, "FULL_TR"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->installed_at, "t");
  EXPECT_EQ(array->version_id, 3u);
  EXPECT_EQ(array->mod_type, "FULL_TR");
}

TEST(ManifestLoading, ByModTypeAndNothingWhenUnreadable) {
  TempDir game;
  auto text = serialize_manifest(full_manifest());
  ASSERT_TRUE(text);
  // The name must be the one the loader derives from FULL_TR, since the lookup is by mod type and
  // not by the mod_type stored in the text.
  testkit::write_file(game / "Kavrin Dub-Sub_manifest.json", *text);
  auto loaded = load_install_manifest(game.path(), "FULL_TR");
  ASSERT_TRUE(loaded);
  expect_same(*loaded, full_manifest());

  // full_tr is not FULL_TR: the loader looks for the "Kavrin Mod" package.
  EXPECT_FALSE(load_install_manifest(game.path(), "full_tr"));
  // Malformed on two counts, a trailing comma and no modified_files. The file now exists, so the
  // empty result comes from its content, unlike the call before it.
  testkit::write_file(game / "Kavrin Mod_manifest.json", "{\"added_files\": [],}");
  EXPECT_FALSE(load_install_manifest(game.path(), "full_tr"));
  // C3 opens a two-byte UTF-8 sequence, but a quote follows it, so the text is invalid UTF-8.
  testkit::write_file(game / "Kavrin Mod_manifest.json",
                      "{\"added_files\": [\"\xC3\"], \"modified_files\": []}");
  EXPECT_FALSE(load_install_manifest(game.path(), "XYZ"));
  // The same name with valid content loads for XYZ, which proves that the refusal just above came
  // from the bytes and not from an unknown mod type.
  testkit::write_file(game / "Kavrin Mod_manifest.json",
                      "{\"added_files\": [], \"modified_files\": []}");
  EXPECT_TRUE(load_install_manifest(game.path(), "XYZ"));
  EXPECT_FALSE(load_install_manifest(game.path(), "TEXT_ONLY_TR"));  // no such file
}

// The answer carries neither the file lists nor mod_type, and incomplete appears only when it is
// set. The comparison is on exact text, so key order counts, and non-ASCII letters stay unescaped.
TEST(ManifestInfoAnswer, ScalarFieldsInOrder) {
  auto info = manifest_info(full_manifest());
  EXPECT_EQ(
      dump_compact(encode_manifest_info(info)),
      R"({"installed_at":"2026-03-01T12:00:00Z","version_name":"Sürüm 1.2 \"İlk\"\tyama/ek\\x","version_id":4294967295})");
}

TEST(ManifestText, FoldersAndTheIncompleteMarkReadBackAndOlderFilesStayValid) {
  Manifest m = full_manifest();
  // added_folders is optional: having no value means no folder record, which differs from a
  // recorded empty list.
  m.added_folders = std::vector<std::string>{"Yeni", "Yeni/Alt"};
  m.incomplete = true;
  auto text = serialize_manifest(m);
  ASSERT_TRUE(text);
  // Pins the two new keys after mod_type, in this order, with two-space indents and no newline
  // after the closing brace.
  EXPECT_TRUE(
      text->ends_with("  \"mod_type\": \"FULL_TR\",\n  \"added_folders\": [\n    \"Yeni\",\n    "
                      "\"Yeni/Alt\"\n  ],\n"
                      "  \"incomplete\": true\n}"))
      << *text;
  auto back = read_manifest(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->added_folders, m.added_folders);
  EXPECT_TRUE(back->incomplete);
  // A manifest of an older program: no folder record, complete.
  auto old = read_manifest(golden("manifest_full.json"));
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->added_folders.has_value());
  EXPECT_FALSE(old->incomplete);
  // Being optional does not make these keys lenient: 1 is not taken for true, and a bare string is
  // not taken for a one-entry list.
  for (const char* bad : {R"({"added_files": [], "modified_files": [], "incomplete": 1})",
                          R"({"added_files": [], "modified_files": [], "added_folders": "a"})"})
    EXPECT_FALSE(read_manifest(bad)) << bad;
  // The interface learns of it; a complete install answers as before.
  EXPECT_EQ(
      dump_compact(encode_manifest_info(manifest_info(*back))),
      R"({"installed_at":"2026-03-01T12:00:00Z","version_name":"Sürüm 1.2 \"İlk\"\tyama/ek\\x","version_id":4294967295,"incomplete":true})");
}

TEST(PreviousFiles, BothListsByExactPath) {
  Manifest m;
  // Inputs for each normalising step: "Mod\A.ini" becomes "Mod/A.ini", and "./Ses//a.wav" loses
  // its dot part and doubled slash to become "Ses/a.wav".
  m.added_files = {"Data/İçerik.TXT", "Mod\\A.ini", "./Ses//a.wav"};
  m.modified_files = {"Game.EXE", std::string(kPackerModified)};
  // Added and modified files merge into one set, so a lookup cannot tell which list a path came
  // from. The packer entry is kept like any other.
  auto set = previous_files_of(&m);
  // Letter case kept; only separators and "." parts are normalised.
  EXPECT_EQ(set, (PreviousFiles{"Data/İçerik.TXT", "Mod/A.ini", "Ses/a.wav", "Game.EXE",
                                std::string(kPackerModified)}));
  // A null pointer stands for having no earlier manifest and gives an empty set, so callers need
  // no check of their own.
  EXPECT_TRUE(previous_files_of(nullptr).empty());
}

}  // namespace
}  // namespace kavrin::installer
