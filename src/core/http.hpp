// The program's one HTTP client, over libcurl: http and https only, TLS always verified against
// the system store, redirects followed, bodies streamed chunk by chunk, a truncated body counted
// as a failure, and failure texts that never carry a query string, user-info or header value
// (pre-signed URLs and tokens live there).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kavrin {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header of that name, compared ASCII case-insensitively; nullptr when absent.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

// The standard reason phrase of a status code ("Not Found" for 404); empty for unknown codes.
std::string_view reason_phrase(int status);
// The code, a blank and its phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// A failed transfer as the user reads it: the Turkish meaning of libcurl's code first, its own
// text after it in parentheses ("Sunucuya bağlanılamadı (Failed to connect to …)").
std::string transfer_failure_text(int curl_code, std::string_view detail);

inline bool is_success_status(int status) {
  return status >= 200 && status <= 299;
}

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;    // of the final response, in the order received
  std::string final_url;  // after redirects; may carry a query, so never put it into a log line
  std::optional<std::uint64_t> content_length;  // the announced length, when there is one
  std::string body;                             // filled by HttpClient::fetch only
};

struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT, DELETE, PATCH, …
  std::string url;
  HttpHeaders headers;  // values must not hold CR, LF or NUL
  std::string body;     // sent when `body_file` is empty; a POST without one sends an empty body
  std::filesystem::path body_file;        // streamed from disk, never held in memory whole
  std::optional<std::string> user_agent;  // replaces the client's for this request
  long max_redirects = 10;                // 0: a redirect is answered as it is
  // The schemes a redirect may lead to, as libcurl's list ("http,https" or "https").
  std::string redirect_protocols = "http,https";
  // Runs for each redirect about to be followed, with the absolute URL it leads to; a
  // non-empty text stops the request before that hop and becomes its failure text.
  std::function<Status(std::string_view next_url)> on_redirect;
  // Runs once when the final response's head is in, before any body byte. Returning false
  // leaves the body unread and the request succeeds with that head. A failure reported after
  // this ran happened while the body was being received.
  std::function<bool(const HttpResponse& head)> on_head;
  // Runs after each body chunk has been handed on: bytes so far, and the announced length.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

// Takes one body chunk. A non-empty text stops the transfer and becomes its failure text.
using BodySink = std::function<Status(std::string_view chunk)>;

struct HttpClientSettings {
  std::string user_agent;  // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than `low_speed_limit` bytes per second for `low_speed_time` is
  // abandoned; there is no limit on a transfer's total time. A zero time turns this off.
  long low_speed_limit = 1;
  std::chrono::seconds low_speed_time{60};
  // Bytes libcurl hands to a body sink at most per call; bulk downloads go faster with more.
  long receive_buffer = 16 * 1024;
#ifdef KAVRIN_TEST_BUILD
  // Certificates trusted in addition to the system store, so tests can trust their own.
  std::filesystem::path extra_ca_file;
#endif
};

// Settings shared by the requests of one run. Const after construction: one client may serve
// many threads at once, each request on its own connection.
class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings = {});

  const HttpClientSettings& settings() const { return settings_; }

  // Sends the request and streams the body to `sink` (may be empty: the body is read and
  // dropped). Fails with the client's description of the problem when no complete response
  // arrived, including a body cut short of its announced length or a broken chunked encoding.
  Result<HttpResponse> send(const HttpRequest& request, const BodySink& sink) const;

  // Like send, with the body collected into `body`; more than `limit` bytes is a failure.
  static constexpr std::uint64_t kDefaultCollectLimit = 256ull << 20;
  Result<HttpResponse> fetch(const HttpRequest& request,
                             std::uint64_t limit = kDefaultCollectLimit) const;

  // Like send, with the body written to `target`. The file is created (or emptied) only once the
  // body is to be read, so a head refused by `on_head` leaves an existing file untouched. What a
  // failed transfer wrote stays on disk.
  Result<HttpResponse> download_to_file(const HttpRequest& request,
                                        const std::filesystem::path& target) const;

 private:
  HttpClientSettings settings_;
};

// Many transfers on one thread over libcurl's multi interface, with the handle setup of
// HttpClient (protocols, TLS, timeouts, redaction). Not thread-safe except wakeup(): one
// thread adds transfers and calls step(), and every Done runs on that thread.
class HttpMulti {
 public:
  // Gets the transfer's outcome, as HttpClient::send would return it.
  using Done = std::function<void(Result<HttpResponse> outcome)>;

  // At most `max_in_flight` transfers run at once (0: no limit); the rest wait in order.
  explicit HttpMulti(const HttpClient& client, std::size_t max_in_flight = 0);
  // Abandons transfers that have not ended, without calling their Done.
  ~HttpMulti();
  HttpMulti(const HttpMulti&) = delete;
  HttpMulti& operator=(const HttpMulti&) = delete;

  // Queues a transfer; it starts on the next step() with a free slot. A request the client
  // refuses (a bad URL or header) ends on that step with the failure text.
  void add(HttpRequest request, BodySink sink, Done done);
  // Transfers added and not yet handed to their Done.
  std::size_t active() const;
  // Moves the transfers on, waiting at most `max_wait` for network activity or a wakeup(),
  // and runs the Done of each transfer that ended, in the order they ended. A Done may add().
  void step(std::chrono::milliseconds max_wait);
  // Cuts a step's wait short; safe from any thread.
  void wakeup();
  // Steps until no transfer is left.
  void run();

 private:
  struct Node;
  void start_queued();
  void collect_ended();

  HttpClientSettings settings_;
  std::size_t max_in_flight_;
  void* multi_ = nullptr;  // CURLM
  std::deque<std::unique_ptr<Node>> queued_;
  std::deque<std::unique_ptr<Node>> running_;
  std::deque<std::unique_ptr<Node>> ended_;
};

// Scheme, host and port of an http or https URL: scheme and host lower-cased, the port
// explicit (80 and 443 by default). nullopt for any other URL.
struct UrlOrigin {
  std::string scheme;
  std::string host;  // an IPv6 address keeps its brackets
  int port = 0;
};
std::optional<UrlOrigin> url_origin(std::string_view url);

// A URL fit for a message: scheme, host, port and path, without user-info, query or fragment.
std::string redact_url(std::string_view url);

}  // namespace kavrin
