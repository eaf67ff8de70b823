/*
 * Pins down how names written with either slash are judged, normalised and joined to a base
 * folder, and how paths are split, given a backup name or rewritten with forward slashes. One
 * table of names feeds two tests: the first puts each row to the three name functions, the second
 * joins it to a base and expects a result exactly when the row has a normal form. The remaining
 * tests carry their own small cases. Rows whose answer depends on the system are picked at compile
 * time through _WIN32.
 */
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kavrin {
namespace {

using namespace std::string_literals;

// The two rules can disagree about one name: "a/../b" holds a ".." and so counts as unsafe, yet it
// does not climb above its start and normalises to "b".
struct NameCase {
  std::string text;
  // Judged on the name as written: "x/../C:foo.txt" is false here, though dropping "x/.." would
  // leave a drive in front.
  bool absolute_like;
  bool unsafe;                        // the manifest rule: any ".." refuses
  // No value covers both a refused name and one with nothing left, such as "a/.." or ".", so a
  // caller need not look for an empty string.
  std::optional<std::string> normal;  // the climb rule
};

// In "a/b/../../c" the two ".." undo a and b and leave "c"; in "a/../../x" the second has nothing
// left to undo, so the name is refused. The row with a NUL needs its s suffix: a plain literal
// would end at the NUL and test "a" instead.
const NameCase kNames[] = {
    {"Data/Text/en.json", false, false, "Data/Text/en.json"},
    {"Data\\Text\\en.json", false, false, "Data/Text/en.json"},
    {"Data/New/", false, false, "Data/New"},
    {"./a//b/./c", false, false, "a/b/c"},
    {"a\\.\\b", false, false, "a/b"},
    {"a/../b", false, true, "b"},
    {"a/b/../../c", false, true, "c"},
    {"a/..", false, true, std::nullopt},
    {"..", false, true, std::nullopt},
    {"../x.dll", false, true, std::nullopt},
    {"..\\x.dll", false, true, std::nullopt},
    {"a/../../x", false, true, std::nullopt},
    {"..\\other\\file.dll", false, true, std::nullopt},
    {"/etc/passwd", true, true, std::nullopt},
    {"\\Windows\\x.dll", true, true, std::nullopt},
    {"C:\\Windows\\x.dll", true, true, std::nullopt},
    {"c:/x.dll", true, true, std::nullopt},
    {"C:x.dll", true, true, std::nullopt},
    {"\\\\server\\share\\x", true, true, std::nullopt},
    {"\\\\?\\C:\\x", true, true, std::nullopt},
    {"\\\\.\\PhysicalDrive0", true, true, std::nullopt},
    {"//?/C:/x", true, true, std::nullopt},
    {"a\0b"s, false, true, std::nullopt},
    // A drive or a root that only appears once the name is normalised.
    {"x/../C:foo.txt", false, true, std::nullopt},
    {"x\\..\\c:\\Windows\\x.dll", false, true, std::nullopt},
#ifdef _WIN32
    {"./C:x", false, true, std::nullopt},
#else
    {"./C:x", false, false, std::nullopt},
#endif
    {"a/b/../../Z:", false, true, std::nullopt},
    {"", false, false, std::nullopt},
    {".", false, false, std::nullopt},
    {"./", false, false, std::nullopt},
    // Look-alikes that are plain names.
    {"...", false, false, "..."},
    {"..a/b..", false, false, "..a/b.."},
#ifdef _WIN32
    // There a colon names a drive or a stream wherever it stands.
    {"1:x", false, true, std::nullopt},
    {"a/C:/b", false, true, std::nullopt},
#else
    {"1:x", false, false, "1:x"},
    {"a/C:/b", false, false, "a/C:/b"},
#endif
    {"Oyun Verisi/Türkçe.txt", false, false, "Oyun Verisi/Türkçe.txt"},
};

TEST(Paths, NameRules) {
  for (const auto& c : kNames) {
    SCOPED_TRACE("name: " + c.text);
    EXPECT_EQ(is_absolute_like(c.text), c.absolute_like);
    EXPECT_EQ(has_unsafe_component(c.text), c.unsafe);
    EXPECT_EQ(normalize_relative(c.text), c.normal);
  }
}

TEST(Paths, SafeJoinStaysInsideBase) {
  // The checks below compare paths as text, so this folder need not exist.
  const std::filesystem::path base = "/games/Game";
  for (const auto& c : kNames) {
    SCOPED_TRACE("name: " + c.text);
    auto joined = safe_join(base, c.text);
    if (!c.normal) {
      EXPECT_FALSE(joined.has_value());
      continue;
    }
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, base / path_from_utf8(*c.normal));
    auto rel = joined->lexically_relative(base);
    EXPECT_FALSE(rel.empty());
    // A relative path that begins with ".." would mean the joined path had left the base.
    EXPECT_NE(*rel.begin(), "..");
    std::string name = utf8_of(rel);
    // The native separator may be a backslash, while the table is written with forward slashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(name, *c.normal);  // the name's own letters, not the code page's reading of them
  }
}

// Leading, doubled and trailing separators give no empty parts, but "." stays a part: splitting
// does not normalise.
TEST(Paths, SplitComponents) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_components("C:\\Games\\Game\\"), (V{"C:", "Games", "Game"}));
  EXPECT_EQ(split_components("/a//b\\./c/"), (V{"a", "b", ".", "c"}));
  EXPECT_EQ(split_components("\\\\"), V{});
  EXPECT_EQ(split_components(""), V{});
}

// A name with an extension gets ".kavrin.bak" added, one without gets "..kavrin.bak". A leading
// dot alone is no extension (".ini"), a dot in a parent folder does not count, and a path with no
// file name gives an empty result.
TEST(Paths, BackupNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"data/level1", "data/level1..kavrin.bak"},
      {"data/a.b.c", "data/a.b.c.kavrin.bak"},
      {"data/.ini", "data/.ini..kavrin.bak"},
      {"data/x.", "data/x..kavrin.bak"},
      {"Game_Data/sharedassets0.assets", "Game_Data/sharedassets0.assets.kavrin.bak"},
      {"Game", "Game..kavrin.bak"},
      {"/games/G/.config", "/games/G/.config..kavrin.bak"},
      {"/games/G/..x", "/games/G/..x.kavrin.bak"},
      {"/games/My Game.v2/readme", "/games/My Game.v2/readme..kavrin.bak"},
      {"", ""},
      {"data/", ""},
      {"data/.", ""},
      {"data/..", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE("path: " + in);
    EXPECT_EQ(backup_path_for(in).generic_string(), out);
  }
#ifdef _WIN32
  // Windows paths as the system gives them keep their separators.
  EXPECT_EQ(backup_path_for("C:\\Games\\G\\data.win").string(),
            "C:\\Games\\G\\data.win.kavrin.bak");
  EXPECT_EQ(backup_path_for("C:\\Games\\G\\").string(), "");
#endif
}

// Only the separators change: the doubled slash of a "\\?\" prefix is neither collapsed nor
// dropped.
TEST(Paths, ForwardSlashes) {
  EXPECT_EQ(to_forward_slashes("Data\\Text\\en.json"), "Data/Text/en.json");
  EXPECT_EQ(to_forward_slashes("\\\\?\\C:\\x/y"), "//?/C:/x/y");
  EXPECT_EQ(to_forward_slashes(""), "");
}

}  // namespace
}  // namespace kavrin
