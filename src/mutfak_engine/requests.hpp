// The kitchen's four kinds of request to the service: pre-signed download URLs, a pre-signed
// upload URL, the upload itself and the completion callback. Bodies are compact JSON with
// members in ascending byte order of their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "core/http.hpp"
#include "core/result.hpp"

namespace kavrin::mutfak {

enum class RunKind { Packer, Merge };

// The run's one HTTP client: no user agent of its own; test builds also trust
// $KAVRIN_TEST_CA_FILE.
HttpClientSettings kitchen_http_settings();

// A bearer token goes only over https; test builds also allow http to a loopback host.
bool bearer_allowed(std::string_view url);

// Storage key -> pre-signed download URL.
using PresignReply = std::map<std::string, std::string>;

// A service reply as a line may show it: the request's bearer token and every URL's query
// (where a pre-signed URL keeps its signature) taken out, then at most kReplyExcerptChars
// characters.
inline constexpr std::size_t kReplyExcerptChars = 500;
std::string reply_excerpt(std::string_view text, std::string_view token);

std::string presign_request_body(const std::vector<std::string>& keys);

// POST "{apiUrl}/storage/presign-downloads". The status is not looked at; a body that is not
// an object of strings fails as a whole. Failure texts never carry a URL's query.
Result<PresignReply> presign_downloads(const HttpClient& client, std::string_view api_url,
                                       std::string_view api_token,
                                       const std::vector<std::string>& keys);

struct UploadUrlRequest {
  std::string content_type = "application/zip";
  std::string custom_key;
  std::string filename;
};
std::string upload_url_request_body(const UploadUrlRequest& request);

struct UploadUrlReply {
  std::string url;  // exactly as the service gave it
  std::string key;  // the reply's `key` when it is a string, else the request's `customKey`
};

// POST "{apiUrl without trailing slashes}/projects/{projectId}/hotfix/upload-url", with the
// lines of each outcome. Nothing when no usable URL came back.
std::optional<UploadUrlReply> request_upload_url(const HttpClient& client, EventSink& app,
                                                 RunKind kind, std::string_view api_url,
                                                 std::string_view api_token,
                                                 std::uint32_t project_id,
                                                 const UploadUrlRequest& request);

// PUT the package to the pre-signed URL with only "Content-Type: application/zip"; the
// file goes out with its length, streamed from disk. True on a 2xx answer.
bool upload_package(const HttpClient& client, EventSink& app, RunKind kind,
                    std::string_view upload_url, const std::filesystem::path& package);

// The package's length in mebibytes, not rounded.
double size_in_mib(std::uint64_t bytes);

struct PackerCallback {
  std::uint32_t target_version_id = 0;
  std::string file_url;
  double size_mb = 0;
  std::string type;
  std::string version_name;
};
std::string packer_callback_body(const PackerCallback& callback);

struct MergeCallback {
  std::string file_url;
  std::vector<std::int64_t> old_hotfix_ids;
  double size_mb = 0;
  std::uint32_t target_version_id = 0;
};
std::string merge_callback_body(const MergeCallback& callback);

// POST the body to the callback URL exactly as the manifest gave it. On a 2xx answer the
// success line and `host-mutfak-done` go out and it returns true.
bool report_to_callback(const HttpClient& client, EventSink& app, RunKind kind,
                        std::string_view callback_url, std::string_view api_token,
                        const std::string& body);

}  // namespace kavrin::mutfak
