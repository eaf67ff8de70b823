// What the sealing, delivery and merge tests share: the local service with a private work
// base, a recording application, the kitchen's requests as the service saw them, and the
// bytes of an object in the service's storage.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/http.hpp"
#include "kitchen_events.hpp"
#include "local_service.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/run.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {

inline constexpr const char* kKitchenToken = "mutfak-501-colab-finish";

class DeliveryFixture : public ::testing::Test {
 protected:
  DeliveryFixture() : tmpdir_env("TMPDIR", tmp.path().c_str()) {}
  // A run's folder is deleted on a thread of its own: gone before the temporary folder goes.
  ~DeliveryFixture() override { EXPECT_TRUE(wait_kitchen_jobs_idle(std::chrono::seconds(30))); }

  static std::string demo_token() {
    auto users =
        parse_strict(testkit::read_file(testkit::source_dir() / "tools/service/seed/users.json"));
    return (*users.value)[0]["accessToken"].get<std::string>();
  }

  std::string api_url() const { return service.api + "/api"; }

  // The kitchen's requests in order, as "kind body-as-sent" (an upload as "upload <size>").
  std::vector<std::string> kitchen_requests() const {
    std::vector<std::string> out;
    const json seen = service.call("GET", "/__fake/kitchen");
    for (const auto& r : seen["requests"]) {
      const std::string kind = r["kind"].get<std::string>();
      if (kind == "upload")
        out.push_back(fmt::format("upload {} {}", r["path"].get<std::string>(),
                                  r["body"]["size"].get<std::uint64_t>()));
      else
        out.push_back(kind + " " + (r["raw"].is_string() ? r["raw"].get<std::string>() : ""));
    }
    return out;
  }

  // The request bodies of one kind, parsed.
  std::vector<json> bodies_of(const std::string& kind) const {
    std::vector<json> out;
    const json seen = service.call("GET", "/__fake/kitchen");
    for (const auto& r : seen["requests"])
      if (r["kind"] == kind) out.push_back(r["body"]);
    return out;
  }

  // An object of the service's storage, fetched the way the kitchen fetches sources.
  std::string stored_object(const std::string& key) const {
    json urls = service.call("POST", "/api/storage/presign-downloads", json{{"keys", {key}}},
                             kKitchenToken);
    if (!urls.contains(key)) return "<missing>";
    HttpRequest request;
    request.url = urls[key].get<std::string>();
    auto reply = HttpClient().fetch(request);
    return reply && is_success_status(reply->status) ? reply->body : "<unreadable>";
  }

  // Puts an object into storage through a pre-signed upload, as the kitchen does.
  void store_object(const std::string& key, const std::string& bytes) const {
    json reply = service.call(
        "POST", "/api/projects/501/hotfix/upload-url",
        json{{"contentType", "application/zip"}, {"customKey", key}, {"filename", "x"}},
        kKitchenToken);
    HttpRequest put;
    put.method = "PUT";
    put.url = reply["url"].get<std::string>();
    put.headers.push_back({"Content-Type", "application/zip"});
    put.body = bytes;
    auto done = HttpClient().fetch(put);
    ASSERT_TRUE(done && done->status == 200);
    service.call("DELETE", "/__fake/kitchen/requests");
  }

  // Every event so far without a token or a pre-signed URL's query.
  void expect_no_secrets() const {
    for (const auto& line : kitchen_events(sink)) {
      EXPECT_EQ(line.find(kKitchenToken), std::string::npos) << line;
      EXPECT_EQ(line.find("X-Signature"), std::string::npos) << line;
      EXPECT_EQ(line.find('?'), std::string::npos) << line;
    }
  }

  testkit::TempDir tmp;
  testkit::ScopedEnv tmpdir_env;
  testkit::LocalService service;
  RecordingSink sink;
  HeadlessApp app{sink, {}};
};

// A tree as relative name -> bytes (folders as "name/" -> "<folder>").
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_directory())
      out[rel + "/"] = "<folder>";
    else
      out[rel] = testkit::read_file(it->path());
  }
  return out;
}

}  // namespace kavrin::mutfak
