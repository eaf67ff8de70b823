// One request of the page: its record, the transfer that fills it, and the line it waits in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/call.hpp"
#include "core/http.hpp"
#include "platform/cookie_jar.hpp"
#include "platform/fetch_scope.hpp"
#include "platform/page_fetch.hpp"

namespace kavrin::platform::fetch {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kCancelled = "Request cancelled";
// Past the waiting limits the page's fetch fails at once with this.
inline constexpr std::string_view kTooManyWaiting =
    "Sayfanın sırada bekleyen isteği çok fazla; bu istek gönderilmedi.";

struct PageRequest {
  std::string method;
  WebUrl url;
  HttpHeaders headers;
  std::string body;
  long max_redirections = 20;
  std::optional<std::chrono::milliseconds> connect_timeout;
};

// Shared by the transfer, the operations and the body server.
struct FetchJob {
  std::mutex mu;
  std::condition_variable room;
  std::optional<json> head;
  std::optional<std::uint64_t> length;  // the body's, when the server announced it
  std::optional<std::string> head_error;
  std::vector<Reply> head_waiters;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool body_done = false;
  std::optional<std::string> body_error;
  std::optional<Reply> reader;
  std::condition_variable arrived;  // for the body server: chunks, the end or a failure
  bool streamed = false;            // the body URL was claimed
  bool cancelled = false;
  std::optional<Clock::time_point> ended;  // when the transfer finished
};

// The page's requests: those waiting their turn, those running, and the finished answers the
// page has not read yet.
class FetchState : public std::enable_shared_from_this<FetchState> {
 public:
  PageFetchSettings settings;
  // The bodies' loopback server, set up once when the host has a page origin.
  std::string page_origin;
  std::string body_token;
  std::string body_base;  // "http://127.0.0.1:PORT/TOKEN/", empty without the server
  int body_port = 0;

  explicit FetchState(PageFetchSettings s) : settings(std::move(s)) {}

  // The client (libcurl's and TLS's set-up) and the jar (a file read) are made on first use,
  // on a worker: start-up does none of it before the window opens.
  HttpClient& client();
  CookieJar& jar();
  void ready();

  std::shared_ptr<FetchJob> find(std::uint64_t rid);
  void forget(std::uint64_t rid);
  // Takes a request that has not started out of its line.
  void withdraw(std::uint64_t rid);

  // Puts the request in its origin's line and starts it when its turn comes; its id, or the
  // refusal when the lines are full.
  Result<std::uint64_t> enqueue(PageRequest request);
  // The transfer of `rid` ended: its answer now waits for the page.
  void ended(std::uint64_t rid);

  // Counts for tests and the benchmark.
  std::size_t transfers_running();

 private:
  struct Waiting {
    std::string origin;
    std::uint64_t rid;
    std::shared_ptr<FetchJob> job;
    PageRequest request;
  };
  struct Line {
    std::deque<Waiting> waiting;
    std::size_t running = 0;
  };

  std::optional<Waiting> take_next(bool& held);  // under mu_
  void run_transfers();
  bool unread_hold();   // under mu_
  void drop_expired();  // under mu_

  std::mutex mu_;
  std::map<std::uint64_t, std::shared_ptr<FetchJob>> jobs_;
  std::map<std::string, Line> lines_;  // by origin
  std::string last_turn_;              // the origin that started a transfer last
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  std::size_t workers_ = 0;
  std::deque<std::uint64_t> unread_;  // finished, in the order they finished
  std::condition_variable read_;      // an answer was read to its end or let go
  std::uint64_t next_rid_ = 1;
  std::optional<Clock::time_point> last_sweep_;

  std::once_flag ready_once_;
  std::optional<HttpClient> client_;
  std::optional<CookieJar> jar_;
};

std::string lower(std::string_view s);
json data_chunk(std::string bytes);
json done_chunk();

// Ends the request natively, answering every waiting call with the cancellation.
void cancel(FetchState& state, std::uint64_t rid);

}  // namespace kavrin::platform::fetch
