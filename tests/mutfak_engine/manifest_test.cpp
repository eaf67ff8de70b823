// Reading the kitchen manifest: its required objects, the asset scan (lists, master archive
// keys, dub takes in manifest order), the path rules and the asset file lookup.
#include <gtest/gtest.h>

#include <deque>

#include "mutfak_engine/log.hpp"
#include "mutfak_engine/manifest.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_TRUE(parse_lenient("").is_null());
  EXPECT_TRUE(parse_lenient("{nope").is_null());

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
  EXPECT_EQ(integer_field(v, "b"), std::nullopt);
  EXPECT_EQ(integer_field(v, "c"), std::nullopt);
  EXPECT_EQ(integer_field(v, "d"), INT64_MIN);
  EXPECT_EQ(integer_field(v, "e"), std::nullopt);
  EXPECT_EQ(integer_field(v, "f"), std::nullopt);
  EXPECT_EQ(integer_field(v, "missing"), std::nullopt);
}

// The scan points into its manifest, which lives as long as the test's scan.
AssetScan scan(const char* text) {
  static std::deque<sorted_json> manifests;
  const sorted_json& manifest = manifests.emplace_back(parse_lenient(text));
  return scan_assets(manifest, manifest["databaseDump"]);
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
  EXPECT_EQ(s.master_archive_keys,
            (std::vector<std::string>{"a/b.zip", "c.zip", "x/y.zip", "d.zip", ""}));
  ASSERT_EQ(s.text_assets.size(), 1u);
  EXPECT_EQ((*s.text_assets[0])["id"], 2);
  ASSERT_EQ(s.audio_assets.size(), 1u);
  ASSERT_EQ(s.video_assets.size(), 1u);
  ASSERT_EQ(s.other_assets.size(), 3u);  // "Text", "audio" and no type at all
  EXPECT_EQ((*s.other_assets[2])["id"], 8);
}

TEST(AssetScan, DubTakesKeepManifestOrderAndTheLaterPath) {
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
  EXPECT_EQ(s.dub_takes.entries(), expected);
  EXPECT_EQ(s.take_lines.size(), 5u);
  EXPECT_EQ(s.take_lines[5].size(), 2u);  // S and T
  EXPECT_EQ(s.take_lines[6].size(), 1u);
  EXPECT_EQ((*s.take_lines[7][0])["voiceRecordingUrl"], "X");
  EXPECT_EQ(s.take_lines.count(8), 0u);
}

TEST(PathRules, LongestPrefixWins) {
  sorted_json recipe = parse_lenient(
      R"({"pathRules":{"Audio":"Sound","Audio/Voice":"VO","Music/c.ogg":"M","Cut":"","N":5,"":"E"}})");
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
  testkit::write_file(base / "Asset_123_Intro/Data/b.txt", "other");
  testkit::write_file(base / "Asset_12_x", "a file");
  testkit::write_file(base / "Asset_-5_Neg/n.txt", "neg");

  EXPECT_EQ(find_asset_file(12, "Data/a.txt", base), base / "Asset_12_Intro/Data/a.txt");
  EXPECT_EQ(find_asset_file(12, "Data/b.txt", base), std::nullopt);
  EXPECT_EQ(find_asset_file(-5, "n.txt", base), base / "Asset_-5_Neg/n.txt");
  EXPECT_EQ(find_asset_file(-5, "", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "../input/Asset_12_x", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "/etc/passwd", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "C:\\x", base), std::nullopt);
  EXPECT_EQ(find_asset_file(12, "Data/a.txt", tmp / "missing"), std::nullopt);

  testkit::write_file(base / "Data/a.txt", "own");  // its own path comes first
  EXPECT_EQ(find_asset_file(12, "Data\\a.txt", base), base / "Data/a.txt");
}

}  // namespace
}  // namespace kavrin::mutfak
