// The workspace manifest: its record decoders' messages, the strict reading of the file, the
// byte-exact pretty form, and the progress payload.
#include "sync/records.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::sync {
namespace {

// Runs parse_project_manifest on JSON literals and format_project_manifest on manifests built in
// code, comparing error texts and output exactly. with_files() supplies the outer object and
// kEntry one complete entry, so a case spells out just the part it is about. The writer is held to
// golden files in the source tree and tied to the reader by a round trip. The last test fixes the
// JSON form of the progress payload.
std::string golden(std::string_view name) {
  return testkit::read_file(testkit::source_dir() / "tests/sync/golden" / name);
}

constexpr std::string_view kEntry =
    R"({"file_id":1,"file_size":5,"created_at":"c","synced_at":"s"})";

// The argument is pasted in unchecked, so a wrong value can be wrapped too: "[]" gives
// {"files":[]}.
std::string with_files(std::string_view files) {
  return std::string(R"({"files":)") + std::string(files) + "}";
}

TEST(ProjectManifestReader, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string error;  // "" when it must read
  };
  const std::string entry(kEntry);
  // file_id accepts any JSON value, even null, while the other fields insist on their kind: 5.0 is
  // the wrong type for a u64, and -5 is an integer with a wrong value. An array must have the
  // exact length, one for the manifest and four for an entry, in the order file_id, file_size,
  // created_at, synced_at; [1,5,"c"] therefore fails with length 3. A repeated field is an error.
  const Case cases[] = {
      {with_files("{}"), ""},
      {with_files(R"({"a.opus":)" + entry + "}"), ""},
      // Unknown keys are skipped at both levels; the array forms are read by position.
      {R"({"version":3,"files":{"a":{"file_id":null,"file_size":0,"created_at":"","synced_at":"","x":1}}})",
       ""},
      {R"([{"a":[{"k":[1]},0,"c","s"]}])", ""},
      {" \t\r\n" + with_files("{}") + " \n", ""},
      // Missing and repeated keys.
      {"{}", "missing field `files`"},
      {R"({"files":{},"files":{}})", "duplicate field `files`"},
      {with_files(R"({"a":{"file_id":1,"file_size":5,"created_at":"c"}})"),
       "missing field `synced_at`"},
      {with_files(
           R"({"a":{"file_id":1,"file_id":2,"file_size":5,"created_at":"c","synced_at":"s"}})"),
       "duplicate field `file_id`"},
      // Wrong kinds.
      {with_files("[]"), "invalid type: sequence, expected a map"},
      {with_files(R"({"a":{"file_id":1,"file_size":5.0,"created_at":"c","synced_at":"s"}})"),
       "invalid type: floating point `5.0`, expected u64"},
      {with_files(R"({"a":{"file_id":1,"file_size":-5,"created_at":"c","synced_at":"s"}})"),
       "invalid value: integer `-5`, expected u64"},
      {with_files(R"({"a":{"file_id":1,"file_size":5,"created_at":null,"synced_at":"s"}})"),
       "invalid type: null, expected a string"},
      {with_files(R"({"a":"x"})"), "invalid type: string \"x\", expected struct ManifestFileEntry"},
      {"7", "invalid type: integer `7`, expected struct ProjectManifest"},
      {with_files(R"({"a":[1,5,"c"]})"),
       "invalid length 3, expected struct ManifestFileEntry with 4 elements"},
      {"[]", "invalid length 0, expected struct ProjectManifest with 1 elements"},
  };
  for (const auto& c : cases) {
    auto r = parse_project_manifest(c.text);
    // A streamed message is evaluated just when its check fails, so r.error() is read only if
    // there is an error. Text accepted against expectation shows up as <read>.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.text << " -> " << r.error();
    else
      EXPECT_EQ(r ? "<read>" : r.error(), c.error) << c.text;
  }
}

TEST(ProjectManifestReader, RefusesWhatIsNotOneCleanJsonValue) {
  // Valid as it stands, so in the rows built from it the addition or the cut is what causes the
  // refusal.
  const std::string good = with_files("{}");
  for (const std::string& text : {
           "\xEF\xBB\xBF" + good,                                   // byte-order mark
           good + " x",                                             // text after the value
           good + good,                                             // a second value
           good.substr(0, good.size() - 1),                         // cut short
           with_files(R"({"\xC3(":)" + std::string(kEntry) + "}"),  // not UTF-8
           std::string(),
       }) {
    EXPECT_FALSE(parse_project_manifest(text)) << text;
  }
}

TEST(ProjectManifestReader, RepeatedNameKeepsTheLaterEntry) {
  // Unlike a repeated field, a repeated file name is allowed, and the later entry replaces the
  // whole earlier one. The entry for b in between shows that the repeats need not be adjacent; two
  // names remain.
  auto r = parse_project_manifest(with_files(
      R"({"a":{"file_id":1,"file_size":1,"created_at":"old","synced_at":"s"},"b":)" +
      std::string(kEntry) +
      R"(,"a":{"file_id":{"k":1,"k":2},"file_size":2,"created_at":"new","synced_at":"s"}})"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->files.size(), 2u);
  const auto& a = r->files.at("a");
  EXPECT_EQ(a.file_size, 2u);
  EXPECT_EQ(a.created_at, "new");
  // A value carried unchanged still reads as the JSON reader holds it: last repeat wins.
  EXPECT_EQ(dump_compact(a.file_id), R"({"k":2})");
}

TEST(ProjectManifestWriter, MatchesTheGoldenFilesByteForByte) {
  EXPECT_EQ(format_project_manifest({}), golden("manifest_empty.json"));

  ProjectManifest m;
  // The backslash and tab here, and the quotes and Turkish letters in the next name, put the
  // string escaping to the test.
  m.files["Raw\\tab\t.wav"] = {json(7), 0, "", "2026-03-01T14:05:09+00:00"};
  // The size is the largest u64, which would change if it passed through a double or a signed
  // integer.
  m.files["Dublaj/Çağrı \"1\".opus"] = {json::parse(R"({"b":1,"a":[true,null]})"),
                                        18446744073709551615ull, "2026-01-02T03:04:05.678Z",
                                        "2026-03-01T14:05:09.250+03:00"};
  const std::string text = format_project_manifest(m);
  EXPECT_EQ(text, golden("manifest_entries.json"));

  // What we write reads back to the same manifest.
  auto back = parse_project_manifest(text);
  ASSERT_TRUE(back) << back.error();
  // Formatting the result again compares whole manifests as text, so a value lost on the way shows
  // as different bytes.
  EXPECT_EQ(format_project_manifest(*back), text);
}

TEST(SyncProgressPayload, IsCompactWithPercentFirst) {
  // The text itself is compared, so key order, missing spaces and unescaped Turkish letters all
  // count. The percent is passed in as 52 and is not worked out from the 53/100 in the message.
  EXPECT_EQ(dump_compact(to_json(SyncProgressPayload{52, "İndiriliyor: 53/100"})),
            R"({"percent":52,"message":"İndiriliyor: 53/100"})");
}

}  // namespace
}  // namespace kavrin::sync
