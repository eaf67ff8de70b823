/*
 * Checks the embedded assets against the directory they come from, then how request paths and
 * content types resolve on top of them. The first test walks the fixture directory on disk and
 * compares keys, bytes and order with the AssetSet from fixture_assets(). The later tests name
 * fixtures directly in their tables, so renaming a fixture means changing those tables too.
 * Expected paths are asset keys: a leading "/" and forward slashes.
 */
#include "platform/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/content_type.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::platform {
AssetSet fixture_assets();  // tests/platform/fixture_dist, embedded by the build
}

namespace kavrin::platform {
namespace {

namespace fs = std::filesystem;

fs::path fixture_dir() {
  return testkit::source_dir() / "tests" / "platform" / "fixture_dist";
}

TEST(Assets, EveryFileRoundTripsByteForByte) {
  AssetSet set = fixture_assets();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(fixture_dir())) {
    if (!entry.is_regular_file()) continue;
    // The key is the path below the fixture root with "/" in front. generic_string() gives forward
    // slashes on every platform, so docs/index.html becomes "/docs/index.html".
    std::string key = "/" + entry.path().lexically_relative(fixture_dir()).generic_string();
    on_disk.insert(key);
    auto bytes = asset_bytes(set, key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, testkit::read_file(entry.path())) << key;
    const EmbeddedAsset* asset = find_asset(set, key);
    // The embedded size may exceed the raw size by at most 63 bytes: a 10-byte file passes at 73
    // and fails at 74.
    EXPECT_LT(asset->size, asset->raw_size + 64) << key;
  }
  std::set<std::string> embedded;
  for (const auto& a : set.entries) embedded.insert(std::string(a.path));
  // Comparing the two sets catches both a file that was not embedded and an entry whose file is
  // gone.
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(std::is_sorted(set.entries.begin(), set.entries.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

TEST(Assets, RequestPathsAnswerTheirAsset) {
  AssetSet set = fixture_assets();
  struct Case {
    const char* request;
    const char* answered_by;
  };
  // "/about" finds its asset by adding ".html", "/docs" by adding "/index.html". The bytes C5 9F
  // are "ş" in UTF-8, and hex digits count in either case. "%zz" is no escape, so it stays as
  // text, matches nothing and gets the page shell.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/library", "/index.html"},  // no such asset: the page shell
      {"/deep/route/x", "/index.html"},
      {"/assets/index-Fx1.css", "/assets/index-Fx1.css"},
      {"/assets/index-Fx1.css/", "/assets/index-Fx1.css"},  // one trailing "/" dropped
      {"/assets/index-Fx1.css//", "/index.html"},           // only one
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/a%20b.txt", "/assets/a b.txt"},
      {"/%C5%9F.txt", "/ş.txt"},
      {"/%c5%9f.txt", "/ş.txt"},
      {"/%61bout", "/about.html"},
      {"/%zz", "/index.html"},
      {"/logo.jpg", "/logo.jpg"},
  };
  for (const auto& c : cases) {
    auto answer = answer_request(set, c.request);
    ASSERT_TRUE(answer.has_value()) << c.request;
    // The answer names the asset that was served, not the path asked for, which makes a fallback
    // visible here.
    EXPECT_EQ(answer->path, c.answered_by) << c.request;
    EXPECT_EQ(answer->bytes, *asset_bytes(set, c.answered_by)) << c.request;
  }
}

TEST(Assets, DecodingReplacesInvalidUtf8AndKeepsBadEscapes) {
  EXPECT_EQ(decode_request_path("/a%20b/"), "/a b");
  // The byte FF cannot occur in UTF-8, so it becomes U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(decode_request_path("/%ff"), "/\xef\xbf\xbd");
  EXPECT_EQ(decode_request_path("/100%"), "/100%");
  EXPECT_EQ(decode_request_path("/%4"), "/%4");
  // The trailing "/" is dropped before decoding. The other order would turn "/%2F" into "//" and
  // then into "/".
  EXPECT_EQ(decode_request_path("/%2F"), "//");
}

TEST(Assets, ContentTypesFitTheData) {
  AssetSet set = fixture_assets();
  struct Case {
    const char* path;
    const char* type;
  };
  // The type belongs to the asset that answers, so "/" has the type of "/index.html".
  const Case cases[] = {
      {"/", "text/html"},
      {"/assets/index-Fx1.js", "text/javascript"},
      {"/assets/index-Fx1.css", "text/css"},
      {"/vite.svg", "image/svg+xml"},
      {"/logo.jpg", "image/png"},  // PNG data under a .jpg name
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_request(set, c.path)->content_type, c.type) << c.path;

  using namespace std::string_view_literals;
  EXPECT_EQ(content_type_for("/x.jpg", "\xff\xd8\xff\xe0"), "image/jpeg");
  // The sv suffix keeps the full length. As a plain C string this data would end at its leading
  // zero byte and look empty.
  EXPECT_EQ(content_type_for("/x.bin", "\0asm\1\0\0\0"sv), "application/wasm");
  EXPECT_EQ(content_type_for("/x.html", "<!doctype html>"), "text/html");
  // With no data to examine, the extension decides.
  EXPECT_EQ(content_type_for("/x.html", ""), "text/html");
  // A name with nothing before the dot counts as having no extension.
  EXPECT_EQ(content_type_for("/.js", "x"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/noext", "x"), "application/octet-stream");
}

TEST(Assets, ASetWithoutThePageShellAnswersNothingForUnknownPaths) {
  AssetSet full = fixture_assets();
  // Taking the first entry relies on the path order checked above: "/about.html" sorts before
  // "/assets/..." because "b" comes before "s".
  AssetSet partial{full.entries.subspan(0, 1)};  // "/about.html" only
  ASSERT_EQ(partial.entries[0].path, "/about.html");
  EXPECT_FALSE(answer_request(partial, "/nothing").has_value());
  EXPECT_EQ(answer_request(partial, "/about")->path, "/about.html");
}

}  // namespace
}  // namespace kavrin::platform
