// Reading the kitchen manifest: its required objects, the asset scan (lists, master archive
// keys, dub takes in manifest order), the path rules and the asset file lookup.
#include <gtest/gtest.h>

#include <deque>

#include <fmt/format.h>

#include "mutfak_engine/log.hpp"
#include "mutfak_engine/manifest.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

// Checks how the kitchen's log events are formed and how its manifest is read, without servers.
// Manifest text goes through the lenient parser; from the resulting tree the tests read the
// required objects and the defaults, then the asset scan with its archive keys and dub takes, then
// the lines. The lines are read in two ways, while parsing and from the finished tree, and both
// must agree. The last tests cover the path rules and the search for an asset's file in the input
// folder.
TEST(KitchenLog, ErrorModeMarksTheLineAndSendsTheBareMessage) {
  RecordingSink sink;
  emit_kitchen_log(sink, "⏳ bekle");
  emit_kitchen_log(sink, "⚠️ uyarı", true);
  emit_kitchen_done(sink);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "host-mutfak-log");
  EXPECT_EQ(events[0].payload, "⏳ bekle");
  EXPECT_EQ(events[1].name, "host-mutfak-log");
  EXPECT_EQ(events[1].payload, "❌ ⚠️ uyarı");  // two markers
  EXPECT_EQ(events[2].name, "host-mutfak-error");
  EXPECT_EQ(events[2].payload, "⚠️ uyarı");
  EXPECT_EQ(events[3].name, "host-mutfak-done");
  EXPECT_EQ(events[3].payload, "");  // the empty string, not null
}

TEST(KitchenManifest, RequiredObjectsAndDefaults) {
  // The checks run in a fixed order, authConfig, databaseDump, assets, and the first failure is
  // the one reported. A value of the wrong type counts as missing: authConfig as an array and
  // assets as an object are both refused.
  struct Case {
    const char* manifest;
    const char* failure;
  } cases[] = {
      {"null", "authConfig eksik"},
      {R"({"authConfig":[]})", "authConfig eksik"},
      {R"({"authConfig":{},"databaseDump":[]})", "databaseDump eksik"},
      {R"({"authConfig":{},"databaseDump":{}})", "assets eksik"},
      {R"({"authConfig":{},"databaseDump":{"assets":{}}})", "assets eksik"},
  };
  for (const auto& c : cases) {
    auto view = read_kitchen_manifest(parse_lenient(c.manifest));
    ASSERT_FALSE(view) << c.manifest;
    EXPECT_EQ(view.error(), c.failure) << c.manifest;
  }
  // The lenient parser reports bad text as null instead of failing, so broken JSON ends in the
  // same authConfig refusal as a null manifest.
  EXPECT_TRUE(parse_lenient("").is_null());
  EXPECT_TRUE(parse_lenient("{nope").is_null());

  // Optional fields of the wrong type fall back to their defaults just like absent ones: project
  // is a string here and packageType a number.
  auto view = read_kitchen_manifest(parse_lenient(
      R"({"authConfig":{},"databaseDump":{"assets":[]},"project":"x","packageType":5})"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->slug, "mod");
  EXPECT_EQ(view->package_type, "TEST");
  EXPECT_EQ(view->ingestion_manifest_key, "");
  view = read_kitchen_manifest(parse_lenient(
      R"({"authConfig":{},"databaseDump":{"assets":[]},"project":{"slug":"kizil"},
          "packageType":"FULL","ingestionManifestKey":"i.json"})"));
  EXPECT_EQ(view->slug, "kizil");
  EXPECT_EQ(view->package_type, "FULL");
  EXPECT_EQ(view->ingestion_manifest_key, "i.json");
}

TEST(KitchenManifest, IntegersAreWholeAndFitSixtyFourBits) {
  auto v = parse_lenient(
      R"({"a":3,"b":3.0,"c":"3","d":-9223372036854775808,"e":9223372036854775808,"f":1e2})");
  EXPECT_EQ(integer_field(v, "a"), 3);
  // The way a number is written decides, not its value: 3.0 and 1e2 are whole but parse as floats,
  // so they are refused.
  EXPECT_EQ(integer_field(v, "b"), std::nullopt);
  EXPECT_EQ(integer_field(v, "c"), std::nullopt);
  // The lowest signed 64-bit value is accepted, while 9223372036854775808 in the next check is one
  // above the highest and is refused.
  EXPECT_EQ(integer_field(v, "d"), INT64_MIN);
  EXPECT_EQ(integer_field(v, "e"), std::nullopt);
  EXPECT_EQ(integer_field(v, "f"), std::nullopt);
  EXPECT_EQ(integer_field(v, "missing"), std::nullopt);
}

// The scan points into its manifest, which lives as long as the test's scan.
AssetScan scan(const char* text) {
  // A deque does not move its elements when it grows at the end, so references into earlier
  // manifests and lines stay valid after later calls. Being static, both outlive every scan handed
  // out.
  static std::deque<sorted_json> manifests;
  static std::deque<KitchenLines> lines;
  const sorted_json& manifest = manifests.emplace_back(parse_lenient(text));
  const sorted_json& dump = manifest["databaseDump"];
  return scan_assets(manifest, dump, lines.emplace_back(read_kitchen_lines(member(dump, "lines"))));
}

TEST(AssetScan, ListsAndMasterArchiveKeys) {
  auto s = scan(R"({"databaseDump":{"assets":[
      {"id":1,"type":"TEXT","path":"nometa.zip"},
      {"id":2,"type":"TEXT","path":"c.zip","metadata":{"archiveKey":"a/b.zip"}},
      {"id":3,"type":"AUDIO","path":"e.zip","metadata":{"archiveKey":"x/y.zip"},
       "masterAsset":{"path":"d.zip"}},
      {"id":4,"type":"VIDEO","path":"p.ZIP","metadata":{}},
      {"id":5,"type":"IMAGE","path":"c.zip","metadata":{}},
      {"id":6,"type":"Text","metadata":{"archiveKey":""}},
      {"id":7,"type":"audio","metadata":{},"masterAsset":5},
      {"id":8,"metadata":{}}
  ]}})");
  // Asset 2 gives its archiveKey and then its own path. Asset 3 gives its archiveKey and then the
  // masterAsset path, which takes the place of e.zip. The path p.ZIP is left out because the
  // ending is compared with case, and the second c.zip is not repeated.
  EXPECT_EQ(s.master_archive_keys,
            (std::vector<std::string>{"a/b.zip", "c.zip", "x/y.zip", "d.zip", ""}));
  // Asset 1 has type TEXT but no metadata, so it is in no list at all; only asset 2 remains.
  ASSERT_EQ(s.text_assets.size(), 1u);
  EXPECT_EQ((*s.text_assets[0])["id"], 2);
  ASSERT_EQ(s.audio_assets.size(), 1u);
  ASSERT_EQ(s.video_assets.size(), 1u);
  ASSERT_EQ(s.other_assets.size(), 3u);  // "Text", "audio" and no type at all
  EXPECT_EQ((*s.other_assets[2])["id"], 8);
}

TEST(AssetScan, DubTakesKeepManifestOrderAndTheLaterPath) {
  // X shows that a reference asset wins over the video node, and V that the node prefix is
  // stripped even when doubled. W has no usable node number, so the nested asset id 3 is used. F
  // has a float id and the next line a numeric take, so neither gives an entry.
  auto s = scan(R"({"databaseDump":{"assets":[],"lines":[
      {"voiceRecordingUrl":"X","parentNode":"video-asset-42","originalVoiceReferenceAssetId":7},
      {"voiceRecordingUrl":"V","parentNode":"video-asset-video-asset-9"},
      {"voiceRecordingUrl":"W","parentNode":"video-asset-4x2","originalVoiceReferenceAsset":{"id":3}},
      {"voiceRecordingUrl":"S","originalVoiceReferenceAssetId":5},
      {"voiceRecordingUrl":"S","originalVoiceReferenceAssetId":6},
      {"voiceRecordingUrl":"T","originalVoiceReferenceAssetId":5},
      {"voiceRecordingUrl":"N","originalVoiceReferenceAssetId":-4},
      {"voiceRecordingUrl":"F","originalVoiceReferenceAssetId":2.0},
      {"voiceRecordingUrl":7,"originalVoiceReferenceAssetId":8},
      {"parentNode":"video-asset-1"}
  ]},"localizedDriveFiles":[
      {"id":"T","path":"Data/loc.json"},{"id":"","path":"a"},{"id":"L","path":""},{"id":"M"}
  ]})");
  std::vector<std::pair<std::string, std::string>> expected{
      {"X", "temp_dub_7.wav"}, {"V", "temp_dub_vid_9.wav"}, {"W", "temp_dub_3.wav"},
      {"S", "temp_dub_6.wav"}, {"T", "Data/loc.json"},      {"N", "temp_dub_-4.wav"}};
  // S is listed twice: it keeps its first position but takes the later path, temp_dub_6.wav. T
  // first gets temp_dub_5.wav and is then redirected by localizedDriveFiles, whose other three
  // entries lack a usable id or path.
  EXPECT_EQ(s.dub_takes.entries(), expected);
  // The keys are the reference assets 7, 3, 5, 6 and -4; V has only a video node and adds none.
  // The count is checked before the lookups below, since indexing a missing key would add it.
  EXPECT_EQ(s.take_lines.size(), 5u);
  // Unlike the take's path, these lists are not overwritten: S stays under asset 5 and is also
  // under 6.
  EXPECT_EQ(s.take_lines[5].size(), 2u);  // S and T
  EXPECT_EQ(s.take_lines[6].size(), 1u);
  EXPECT_EQ(s.take_lines[7][0]->take, "X");
  EXPECT_EQ(s.take_lines.count(8), 0u);
}

// Prints a line's key, original text, translation, take, video asset and reference asset. Absent
// fields show as a dash, so a translation that is present but empty leaves two spaces in a row
// instead. Key and original text are dumped as JSON, which keeps 5 apart from "5".
std::vector<std::string> described(const KitchenLines& lines) {
  std::vector<std::string> out;
  for (const KitchenLine& l : lines.lines)
    out.push_back(fmt::format("{} {} {} {} {} {}", lines.key_value(l).dump(),
                              lines.original_value(l).dump(),
                              l.has_translated ? l.translated_text : "-", l.has_take ? l.take : "-",
                              l.has_video_asset ? std::to_string(l.video_asset_id) : "-",
                              l.has_reference_asset ? std::to_string(l.reference_asset_id) : "-"));
  return out;
}

// The packer job reads the lines out of the text while it parses it; the stages see what the
// tree's lines give, a repeated key's later value included, and the same refusal.
TEST(KitchenLines, ReadWhileParsingAsFromTheTree) {
  // A line with neither a translation nor a take is dropped, like the one whose key is "unused",
  // and so are list items that are not objects. For repeated keys the later value replaces the
  // earlier one completely, even if it has the wrong type and leaves no lines.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"authConfig":{},"databaseDump":{"assets":[],"lines":[
          {"key":"a","originalText":" Hello ","translatedText":"Merhaba","id":1},
          {"key":5,"originalText":7,"translatedText":""},
          {"originalText":"x","key":"unused"},
          {"voiceRecordingUrl":"T","parentNode":"video-asset-3","originalVoiceReferenceAsset":{"id":4}},
          {"voiceRecordingUrl":"U","parentNode":"video-asset-x","originalVoiceReferenceAssetId":2.0},
          "text", [1], null]}})",
       {R"("a" " Hello " Merhaba - - -)", R"(5 7  - - -)", "null null - T 3 4",
        "null null - U - -"}},
      {R"({"databaseDump":{"lines":[{"translatedText":"old"}]},
          "databaseDump":{"lines":[{"translatedText":"new","key":{"k":[1]}}]}})",
       {R"({"k":[1]} null new - - -)"}},
      {R"({"databaseDump":{"lines":[{"translatedText":"old"}],"lines":{}}})", {}},
      {R"({"databaseDump":{"lines":[{"translatedText":"old"}]},"databaseDump":5})", {}},
      {"[1,2]", {}},
  };
  for (const auto& [text, expected] : cases) {
    std::string refusal;
    PackerManifest parsed = parse_packer_manifest(text, refusal);
    const sorted_json tree = parse_lenient(text);
    const sorted_json* dump = member(tree, "databaseDump");
    EXPECT_EQ(described(parsed.lines), expected) << text;
    // A tree without a databaseDump object passes a null pointer on, which must read as no lines.
    EXPECT_EQ(described(read_kitchen_lines(dump ? member(*dump, "lines") : nullptr)), expected)
        << text;
    EXPECT_EQ(refusal, "");
  }
  std::string refusal, job_refusal;
  // The object, the dump and the list already open three levels, so this many further brackets go
  // past the depth limit.
  const std::string deep = R"({"databaseDump":{"lines":[)" + std::string(kMaxJsonDepth, '[');
  PackerManifest parsed = parse_packer_manifest(deep, refusal);
  EXPECT_TRUE(parsed.manifest.is_null());
  EXPECT_TRUE(parsed.lines.lines.empty());
  parse_job_json(deep, "manifestJson", job_refusal);
  // Too deep a text is refused with the same message as other job JSON, and the refused manifest
  // keeps neither tree nor lines.
  EXPECT_EQ(refusal, job_refusal);
  EXPECT_FALSE(refusal.empty());
  // The assignment clears the earlier refusal before the call. Malformed text is no refusal: the
  // manifest is just null and the message stays empty.
  parsed = parse_packer_manifest("{nope", refusal = "");
  EXPECT_TRUE(parsed.manifest.is_null());
  EXPECT_EQ(refusal, "");
}

TEST(PathRules, LongestPrefixWins) {
  sorted_json recipe = parse_lenient(
      R"({"pathRules":{"Audio":"Sound","Audio/Voice":"VO","Music/c.ogg":"M","Cut":"","N":5,"":"E"}})");
  // Prefixes are compared as plain text, not by folder: "Audio" also matches AudioClips and turns
  // it into SoundClips. For Audio/Voice/a.wav both Audio rules match and the longer one gives
  // VO/a.wav. Case matters, and rules with a non-string value or an empty key are ignored.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Audio/Voice/a.wav", "VO/a.wav"},
      {"AudioClips/b.wav", "SoundClips/b.wav"},
      {"Music/c.ogg", "M"},
      {"Music/d.ogg", "Music/d.ogg"},
      {"Cut/x.txt", "/x.txt"},
      {"N/x", "N/x"},
      {"audio/x.wav", "audio/x.wav"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_path_rules(c.in, recipe), c.out) << c.in;
  for (const char* none : {"{}", R"({"pathRules":null})", R"({"pathRules":[]})"})
    EXPECT_EQ(apply_path_rules("Audio/x", parse_lenient(none)), "Audio/x");
}

TEST(FindAssetFile, OwnPathThenAssetFolders) {
  testkit::TempDir tmp;
  const fs::path base = tmp / "input";
  testkit::write_file(base / "Asset_12_Intro/Data/a.txt", "intro");
  // Asset 123 shares its first digits with asset 12. Its file must not be found for 12, so the
  // underscore after the number has to be part of the match.
  testkit::write_file(base / "Asset_123_Intro/Data/b.txt", "other");
  testkit::write_file(base / "Asset_12_x", "a file");
  testkit::write_file(base / "Asset_-5_Neg/n.txt", "neg");

  EXPECT_EQ(find_asset_file(12, "Data/a.txt", base), base / "Asset_12_Intro/Data/a.txt");
  EXPECT_EQ(find_asset_file(12, "Data/b.txt", base), std::nullopt);
  EXPECT_EQ(find_asset_file(-5, "n.txt", base), base / "Asset_-5_Neg/n.txt");
  EXPECT_EQ(find_asset_file(-5, "", base), std::nullopt);
  // This path does lead to an existing file inside the input folder, so only the rule against
  // parent steps can make the lookup fail.
  EXPECT_EQ(find_asset_file(12, "../input/Asset_12_x", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "/etc/passwd", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "C:\\x", base), std::nullopt);
  // A base folder that does not exist is an ordinary miss and must not throw.
  EXPECT_EQ(find_asset_file(12, "Data/a.txt", tmp / "missing"), std::nullopt);

  // An asset folder that is a link to one elsewhere is searched as well.
  testkit::write_file(tmp / "elsewhere" / "Data" / "c.txt", "linked");
  fs::create_directory_symlink(tmp / "elsewhere", base / "Asset_12_Linked");
  EXPECT_EQ(find_asset_file(12, "Data/c.txt", base), base / "Asset_12_Linked/Data/c.txt");

  // Created last on purpose: the lookups above need this path to be free so that they reach the
  // asset folders. The request now uses a backslash, which is read as a folder separator.
  testkit::write_file(base / "Data/a.txt", "own");  // its own path comes first
  EXPECT_EQ(find_asset_file(12, "Data\\a.txt", base), base / "Data/a.txt");
}

}  // namespace
}  // namespace kavrin::mutfak
