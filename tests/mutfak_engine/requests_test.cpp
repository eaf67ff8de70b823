// The kitchen's service requests against the local service: URLs, headers and bodies byte
// for byte, the reply fallbacks, and the lines of each outcome.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/events.hpp"
#include "kitchen_events.hpp"
#include "local_service.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/requests.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "mutfak-501-colab-finish";

TEST(KitchenBodies, CompactWithMembersInByteOrder) {
  // The array keeps the caller's order, so b/x.zip stays ahead of a.zip; only object members are
  // sorted.
  EXPECT_EQ(presign_request_body({"b/x.zip", "a.zip"}), R"({"keys":["b/x.zip","a.zip"]})");
  // Byte order puts contentType before customKey because "o" sorts before "u". The delivery test
  // below compares the body the service received with this same helper's output, so the bytes
  // matter and not just the parsed values.
  EXPECT_EQ(
      upload_url_request_body({"application/zip", "packages/s/T_1.zip", "s_T_1.zip"}),
      R"({"contentType":"application/zip","customKey":"packages/s/T_1.zip","filename":"s_T_1.zip"})");
  // The one version id fills both affectedVersions and targetVersionId. 3145728 / 1048576 is
  // exactly 3, yet it must print as 3.0, so the size has to stay a floating-point number. Quotes
  // are escaped while ç goes out as plain UTF-8.
  EXPECT_EQ(packer_callback_body(
                {42, "packages/s/T_1.zip", size_in_mib(3145728), "MANDATORY_FIX", "Yama \"1\" ç"}),
            R"({"affectedVersions":[42],"fileUrl":"packages/s/T_1.zip","manifest":{"sizeMb":3.0},)"
            R"("targetVersionId":42,"type":"MANDATORY_FIX","versionName":"Yama \"1\" ç"})");
  // 1234567 / 1048576 is written unrounded, with all its digits. The old ids keep their order, and
  // zero and negative ones are passed on, not filtered out.
  EXPECT_EQ(
      merge_callback_body({"k", {7, 0, -2}, size_in_mib(1234567), 9}),
      R"({"fileUrl":"k","oldHotfixIds":[7,0,-2],"sizeMb":1.1773748397827148,"targetVersionId":9})");
}

TEST(KitchenBearer, OnlyOverHttpsOrLoopbackHttp) {
  EXPECT_TRUE(bearer_allowed("https://kavrin.app/api"));
  EXPECT_TRUE(bearer_allowed("http://127.0.0.1:3000/api"));  // test builds only
  EXPECT_TRUE(bearer_allowed("http://localhost:3000/api"));
  // Same host as the first accepted address: the scheme alone turns it down.
  EXPECT_FALSE(bearer_allowed("http://kavrin.app/api"));
  // A loopback host excuses plain http but no other scheme.
  EXPECT_FALSE(bearer_allowed("ftp://127.0.0.1/x"));
  EXPECT_FALSE(bearer_allowed(""));
}

// GoogleTest builds a new fixture for each test, so one test's events do not reach the next.
// Within a test the sink keeps collecting across calls, which is why some checks below skip its
// first event.
class KitchenRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    package = tmp / "pkg.zip";
    // The size is asserted again later, as the stored upload's size and as the PUT's
    // content-length, so change all of them together.
    testkit::write_file(package, std::string(1234567, 'z'));
  }
  // Ends without a slash; tests that need trailing slashes add them on purpose.
  std::string api() const { return service.api + "/api"; }

  testkit::TempDir tmp;
  testkit::LocalService service;
  HttpClient client{kitchen_http_settings()};
  RecordingSink sink;
  fs::path package;
};

TEST_F(KitchenRequests, PresignKeepsTrailingSlashesAndReadsEveryStatus) {
  auto reply = presign_downloads(client, api() + "/", kToken, {"projects/501/ingestion.json"});
  // The path gets a doubled slash, which this service does not route: its 404 answer is an
  // object of strings, so a reply, but without the key.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->count("projects/501/ingestion.json"), 0u);
  EXPECT_EQ(service.request_lines().back(), "POST api /api//storage/presign-downloads");

  // A 500 whose body is an object of strings still counts as a reply: the body decides, not the
  // status. The key nobody asked for, "extra", is kept as well.
  service.fault({{"path", "/api/storage/presign-downloads"},
                 {"status", 500},
                 {"json", {{"a.zip", "https://s/a?sig=1"}, {"extra", "https://s/e"}}},
                 {"times", 1}});
  reply = presign_downloads(client, api(), kToken, {"a.zip"});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (PresignReply{{"a.zip", "https://s/a?sig=1"}, {"extra", "https://s/e"}}));

  // Names under .invalid never resolve, so getting the refusal text and not a connection error
  // shows that the address is checked before any connection is tried.
  reply = presign_downloads(client, "http://kavrin.invalid/api", kToken, {"a.zip"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "Belirteç yalnızca https ile gönderilir; adres reddedildi: "
            "http://kavrin.invalid/api/storage/presign-downloads");
}

TEST_F(KitchenRequests, PackerDeliveryAgainstTheService) {
  UploadUrlRequest request{"application/zip", "packages/golgelerin-sarkisi/FULL_TR_1.zip",
                           "golgelerin-sarkisi_FULL_TR_1.zip"};
  // Both trailing slashes are dropped before the path is joined, as the logged URL below shows.
  // presign_downloads, by contrast, keeps its slash.
  auto upload =
      request_upload_url(client, sink, RunKind::Packer, api() + "//", kToken, 501, request);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->key, request.custom_key);
  ASSERT_TRUE(upload_package(client, sink, RunKind::Packer, upload->url, package));
  // Built from the key in the reply, not the proposed one, because the service may answer with a
  // different key.
  const std::string callback = packer_callback_body(
      {12, upload->key, size_in_mib(fs::file_size(package)), "MANDATORY_FIX", "Yama 1.1"});
  // The callback address is passed whole; no path is added to an API base here.
  ASSERT_TRUE(report_to_callback(client, sink, RunKind::Packer, api() + "/kitchen/callback", kToken,
                                 callback));

  EXPECT_EQ(kitchen_events(sink),
            (std::vector<std::string>{
                "log: 🔗 Sunucu URL: " + service.api + "/api/projects/501/hotfix/upload-url",
                "log: ✅ B2 Yüklemesi Başarılı!",
                "log: 🎉 Sistem Başarıyla Güncellendi!",
                "done: ",
            }));
  json kitchen = service.call("GET", "/__fake/kitchen");
  ASSERT_EQ(kitchen["requests"].size(), 3u);
  // The service lists requests in arrival order: upload URL, package, callback. Comparing the raw
  // text catches a body that was serialised again on the way out.
  EXPECT_EQ(kitchen["requests"][0]["raw"], upload_url_request_body(request));
  EXPECT_EQ(kitchen["requests"][1]["contentType"], "application/zip");
  EXPECT_EQ(kitchen["requests"][2]["raw"], callback);
  EXPECT_EQ(kitchen["uploads"], json::parse(R"([{"key":"packages/golgelerin-sarkisi/FULL_TR_1.zip",
                                                 "size":1234567}])"));
  // The upload carried its length and no authorisation of its own.
  for (const auto& e : service.call("GET", "/__fake/log")) {
    // The other two requests do carry the bearer token, so they are left out. The uploads check
    // above already proves that a PUT took place, so this loop cannot pass by finding none.
    if (e["method"] != "PUT") continue;
    EXPECT_FALSE(e["headers"].contains("authorization"));
    EXPECT_EQ(e["headers"]["content-length"], "1234567");
    // HTTP sends a body either with a length or in chunks, so this header would mean the file size
    // was not announced.
    EXPECT_FALSE(e["headers"].contains("transfer-encoding"));
  }
}

TEST_F(KitchenRequests, UploadUrlRepliesAndTheirFallbacks) {
  const UploadUrlRequest request{"application/zip", "packages/s/own.zip", "s_own.zip"};
  // A url of nullopt means the call must fail, while "" means it succeeds with an empty URL; key
  // is compared only on success. For the packer, uploadUrl stands in only when url is absent: a
  // null or empty url fails. A key that is not a string gives way to the proposed key, but an
  // empty string is kept.
  struct Case {
    const char* name;
    RunKind kind;
    json reply;
    std::optional<std::string> url;
    std::string key;
  } cases[] = {
      {"packer: uploadUrl alone",
       RunKind::Packer,
       {{"uploadUrl", "https://s/u"}},
       "https://s/u",
       "packages/s/own.zip"},
      {"packer: url null, no fallback",
       RunKind::Packer,
       {{"url", nullptr}, {"uploadUrl", "https://s/u"}},
       std::nullopt,
       ""},
      {"packer: url empty", RunKind::Packer, {{"url", ""}}, std::nullopt, ""},
      {"packer: key a number",
       RunKind::Packer,
       {{"url", "https://s/a"}, {"key", 5}},
       "https://s/a",
       "packages/s/own.zip"},
      {"packer: key empty stays",
       RunKind::Packer,
       {{"url", "https://s/a"}, {"key", ""}},
       "https://s/a",
       ""},
      {"merge: uploadUrl alone gives the empty URL",
       RunKind::Merge,
       {{"uploadUrl", "https://s/u"}},
       "",
       "packages/s/own.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Limited to one request, so each case uses up its own fault before the next one is set.
    service.fault(
        {{"path", "/api/projects/501/hotfix/upload-url"}, {"json", c.reply}, {"times", 1}});
    // A sink per case, so that the event count at the end belongs to this case alone.
    RecordingSink quiet;
    auto got = request_upload_url(client, quiet, c.kind, api(), kToken, 501, request);
    ASSERT_EQ(got.has_value(), c.url.has_value());
    if (got) {
      EXPECT_EQ(got->url, *c.url);
      EXPECT_EQ(got->key, c.key);
    }
    // Only the packer's URL line; a missing URL adds none.
    EXPECT_EQ(quiet.events().size(), c.kind == RunKind::Packer ? 1u : 0u);
  }

  // A refusal: the status line and the service's answer, both in error mode.
  service.fault({{"path", "/api/projects/501/hotfix/upload-url"},
                 {"status", 403},
                 {"body", "Erişim yok"},
                 {"contentType", "text/plain; charset=utf-8"}});
  EXPECT_FALSE(request_upload_url(client, sink, RunKind::Packer, api(), kToken, 501, request));
  auto events = kitchen_events(sink);
  // Skips the URL line. Each failure gives a pair, a log line with "❌ " put in front and an error
  // without it; the first message already starts with that mark, hence the doubled one.
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
            (std::vector<std::string>{
                "log: ❌ ❌ Upload URL sunucudan alınamadı! (Status: 403)",
                "error: ❌ Upload URL sunucudan alınamadı! (Status: 403)",
                "log: ❌ Sunucu Yanıtı: Erişim yok",
                "error: Sunucu Yanıtı: Erişim yok",
            }));

  // A service that echoes the request: the line carries neither the token nor a signature.
  const std::string echoed = fmt::format(
      R"({{"error":"Bearer {} reddedildi","retry":"https://r2.example/b/k.zip?X-Amz-Signature=s1&X-Amz-Credential=c1"}})",
      kToken);
  // The 403 fault was set without a times limit, so it is cleared before another one for the same
  // path goes in.
  service.call("POST", "/__fake/reset");
  service.fault(
      {{"path", "/api/projects/501/hotfix/upload-url"}, {"status", 400}, {"body", echoed}});
  RecordingSink echo_sink;
  EXPECT_FALSE(request_upload_url(client, echo_sink, RunKind::Packer, api(), kToken, 501, request));
  // The token and everything after the "?" are replaced, up to the closing quote; the host and
  // path stay readable.
  EXPECT_EQ(
      kitchen_events(echo_sink).back(),
      R"(error: Sunucu Yanıtı: {"error":"Bearer [gizli] reddedildi","retry":"https://r2.example/b/k.zip?[gizli]"})");
}

TEST(KitchenReplies, ExcerptsHideSecretsAndStayShort) {
  std::string turkish;
  // Each ş takes two bytes in UTF-8, so this is 600 characters in 1200 bytes and tells a limit in
  // characters from one in bytes.
  for (int i = 0; i < 600; ++i) turkish += "ş";
  // An empty token must match nothing. A query ends at a quote or a space, so the text after it
  // survives, and JSON's escaped slashes still count as a URL. A "?" outside a URL is left alone.
  // The long text is cut after 500 characters, which is 1000 bytes, and gains an ellipsis.
  const struct {
    std::string text, token, expected;
  } cases[] = {
      {"Bearer abc123 geçersiz; abc123 tekrar", "abc123",
       "Bearer [gizli] geçersiz; [gizli] tekrar"},
      {"no token given", "", "no token given"},
      {R"({"u":"https://h/k?sig=1&a=2","v":"http://h2/x?y"} son)", "",
       R"({"u":"https://h/k?[gizli]","v":"http://h2/x?[gizli]"} son)"},
      {R"({"u":"https:\/\/h\/k?sig=1"})", "", R"({"u":"https:\/\/h\/k?[gizli]"})"},
      {"https://h/no-query and ?not-a-url", "", "https://h/no-query and ?not-a-url"},
      {turkish, "", turkish.substr(0, 500 * 2) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_excerpt(c.text, c.token), c.expected) << c.text;
  // Exactly at the limit, so no ellipsis is added.
  EXPECT_EQ(reply_excerpt(turkish.substr(0, 1000), ""), turkish.substr(0, 1000));  // 500: kept
}

TEST_F(KitchenRequests, FailedUploadAndCallbackSayWhy) {
  // Applies to the storage server only, so the upload URL request below still succeeds and
  // supplies a URL to fail on.
  service.fault({{"path", "/storage/*"}, {"server", "cdn"}, {"status", 403}});
  auto upload = request_upload_url(client, sink, RunKind::Packer, api(), kToken, 501,
                                   {"application/zip", "packages/s/a.zip", "s_a.zip"});
  ASSERT_TRUE(upload);
  EXPECT_FALSE(upload_package(client, sink, RunKind::Packer, upload->url, package));
  // A local file that cannot be read is reported in the same words as a refusal by the storage.
  EXPECT_FALSE(upload_package(client, sink, RunKind::Packer, upload->url, tmp / "missing.zip"));
  service.fault({{"path", "/api/kitchen/callback"}, {"status", 500}});
  EXPECT_FALSE(
      report_to_callback(client, sink, RunKind::Packer, api() + "/kitchen/callback", kToken, "{}"));
  // An empty callback address is a failure like the 500 above, not a step to skip.
  EXPECT_FALSE(report_to_callback(client, sink, RunKind::Packer, "", kToken, "{}"));
  auto events = kitchen_events(sink);
  // Four failed calls with two events each make eight, after the URL line is skipped.
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
            (std::vector<std::string>{
                "log: ❌ ❌ B2 Yüklemesi Başarısız!",
                "error: ❌ B2 Yüklemesi Başarısız!",
                "log: ❌ ❌ B2 Yüklemesi Başarısız!",
                "error: ❌ B2 Yüklemesi Başarısız!",
                "log: ❌ ⚠️ Database Finale kaydedilirken hata oluştu.",
                "error: ⚠️ Database Finale kaydedilirken hata oluştu.",
                "log: ❌ ⚠️ Database Finale kaydedilirken hata oluştu.",
                "error: ⚠️ Database Finale kaydedilirken hata oluştu.",
            }));
  // The merge run says nothing of its own on failures, and its own words on success.
  RecordingSink merge;
  // The empty URL is what a merge run gets when the reply has only uploadUrl, so this is the step
  // where that case fails.
  EXPECT_FALSE(upload_package(client, merge, RunKind::Merge, "", package));
  EXPECT_TRUE(merge.events().empty());
}

}  // namespace
}  // namespace kavrin::mutfak
