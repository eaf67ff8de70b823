#include "platform/page_fetch.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/bridge_protocol.hpp"
#include "platform/cookie_jar.hpp"
#include "platform/loopback_http.hpp"
#include "platform/minisign.hpp"
#include "platform/resources.hpp"

namespace kavrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxChunkToPage = 2u << 20;
constexpr long kDefaultMaxRedirections = 20;
constexpr auto kUnreadLifetime = std::chrono::minutes(5);
constexpr std::string_view kCancelled = "Request cancelled";
// The bodies' loopback server: a request head must arrive this soon, and a connection serves
// at most this many bodies.
constexpr std::chrono::milliseconds kHeadDeadline{5000};
constexpr int kMaxRequestsPerConnection = 1000;
constexpr int kMaxBodyConnections = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// What the page may not set: the jar owns cookies, and the transport owns framing.
bool page_may_send(std::string_view lower_name) {
  static constexpr std::string_view kRefused[] = {"cookie",
                                                  "cookie2",
                                                  "host",
                                                  "content-length",
                                                  "transfer-encoding",
                                                  "connection",
                                                  "keep-alive",
                                                  "expect",
                                                  "te",
                                                  "trailer",
                                                  "upgrade",
                                                  "proxy-connection",
                                                  "accept-encoding"};
  for (auto name : kRefused)
    if (lower_name == name) return false;
  return !lower_name.starts_with("proxy-");
}

// Dropped when a redirect leaves the origin the page addressed.
bool is_credential(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "proxy-authorization";
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::int64_t unix_now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// One request of the page, shared by the worker thread and the operations.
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
  std::optional<Clock::time_point> ended;  // when the worker finished
};

class FetchState {
 public:
  PageFetchSettings settings;
  std::mutex mu;
  std::map<std::uint64_t, std::shared_ptr<FetchJob>> jobs;
  std::uint64_t next_rid = 1;
  // The bodies' loopback server, set up once when the host has a page origin.
  std::string page_origin;
  std::string body_token;
  std::string body_base;  // "http://127.0.0.1:PORT/TOKEN/", empty without the server
  int body_port = 0;
  std::atomic<int> body_connections{0};

  explicit FetchState(PageFetchSettings s) : settings(std::move(s)) {}

  // The client (libcurl's and TLS's set-up) and the jar (a file read) are made on first use,
  // on a worker: start-up does none of it before the window opens.
  HttpClient& client() {
    ready();
    return *client_;
  }
  CookieJar& jar() {
    ready();
    return *jar_;
  }
  void ready() {
    std::call_once(ready_once_, [this] {
      client_.emplace(settings.client);
      jar_.emplace(settings.cookie_file);
    });
  }

  std::shared_ptr<FetchJob> find(std::uint64_t rid) {
    std::lock_guard lock(mu);
    auto it = jobs.find(rid);
    return it == jobs.end() ? nullptr : it->second;
  }
  void forget(std::uint64_t rid) {
    std::lock_guard lock(mu);
    jobs.erase(rid);
  }
  std::uint64_t add(std::shared_ptr<FetchJob> job) {
    std::lock_guard lock(mu);
    // Answers the page never read are let go after a while.
    const auto now = Clock::now();
    for (auto it = jobs.begin(); it != jobs.end();) {
      std::lock_guard job_lock(it->second->mu);
      if (it->second->ended && now - *it->second->ended > kUnreadLifetime)
        it = jobs.erase(it);
      else
        ++it;
    }
    std::uint64_t rid = next_rid++;
    jobs.emplace(rid, std::move(job));
    return rid;
  }

 private:
  std::once_flag ready_once_;
  std::optional<HttpClient> client_;
  std::optional<CookieJar> jar_;
};

struct PageRequest {
  std::string method;
  WebUrl url;
  HttpHeaders headers;
  std::string body;
  long max_redirections = kDefaultMaxRedirections;
  std::optional<std::chrono::milliseconds> connect_timeout;
};

json data_chunk(std::string bytes) {
  json j = json::object();
  j["data"] = base64_encode(bytes);
  j["done"] = false;
  return j;
}

json done_chunk() {
  json j = json::object();
  j["data"] = "";
  j["done"] = true;
  return j;
}

// The one Content-Length of an answer, if it has exactly one that reads as a count.
std::optional<std::uint64_t> announced_length(const HttpHeaders& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& h : headers) {
    if (lower(h.name) != "content-length") continue;
    if (length || h.value.empty() || h.value.size() > 19 ||
        h.value.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    length = std::stoull(h.value);
  }
  return length;
}

// Hands the head to the page (now, or when it asks).
void publish_head(FetchJob& job, json head, std::optional<std::uint64_t> length) {
  std::vector<Reply> waiters;
  {
    std::lock_guard lock(job.mu);
    job.head = head;
    job.length = length;
    waiters.swap(job.head_waiters);
  }
  for (auto& w : waiters) w.resolve(head);
}

// The transfer failed: before the head the page's fetch fails, after it the body read does.
void fail(FetchJob& job, const std::string& error) {
  std::vector<Reply> waiters;
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job.mu);
    job.ended = Clock::now();
    if (!job.head) {
      job.head_error = error;
      waiters.swap(job.head_waiters);
    } else {
      job.body_error = error;
      job.chunks.clear();
      job.buffered = 0;
      reader.swap(job.reader);
    }
  }
  job.arrived.notify_all();
  for (auto& w : waiters) w.reject(json(error));
  if (reader) reader->reject(json(error));
}

void finish_body(FetchJob& job) {
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job.mu);
    job.ended = Clock::now();
    job.body_done = true;
    if (job.chunks.empty()) reader.swap(job.reader);
  }
  job.arrived.notify_all();
  if (reader) reader->resolve(done_chunk());
}

// Hands a chunk to a waiting read, or keeps it; waits while the page has enough unread.
// A waiting read only ever exists while nothing is kept.
Status push_chunk(FetchJob& job, std::string_view chunk, const PageFetchSettings& settings) {
  std::optional<Reply> reader;
  {
    std::unique_lock lock(job.mu);
    bool has_room = job.room.wait_for(lock, settings.read_timeout, [&] {
      return job.cancelled || job.reader || job.buffered < settings.max_buffered;
    });
    if (job.cancelled) return std::string(kCancelled);
    if (!has_room) return "the page stopped reading the response body";
    if (job.reader) {
      reader.swap(job.reader);
    } else {
      job.chunks.emplace_back(chunk);
      job.buffered += chunk.size();
      lock.unlock();
      job.arrived.notify_all();
      return "";
    }
  }
  reader->resolve(data_chunk(std::string(chunk)));
  return "";
}

void run_request(std::shared_ptr<FetchState> state, std::shared_ptr<FetchJob> job,
                 std::uint64_t rid, PageRequest page) {
  const PageFetchSettings& settings = state->settings;
  WebUrl url = page.url;
  const std::string first_origin = origin_key(url);
  bool credentials = true;
  for (long hop = 0;; ++hop) {
    {
      std::lock_guard lock(job->mu);
      if (job->cancelled) return;
    }
    HttpRequest req;
    req.method = page.method;
    req.url = url.normalized;
    req.max_redirects = 0;  // each hop is checked against the scope here
    for (const auto& h : page.headers)
      if (credentials || !is_credential(lower(h.name))) req.headers.push_back(h);
    if (std::string cookies = state->jar().header_for(url, unix_now()); !cookies.empty())
      req.headers.push_back({"Cookie", std::move(cookies)});
    req.body = page.body;
    bool redirected = false;
    std::string location;
    req.on_head = [&](const HttpResponse& head) {
      state->jar().store(url, head.headers, unix_now());
      const std::string* loc = find_header(head.headers, "Location");
      if (is_redirect(head.status) && loc != nullptr && page.max_redirections > 0) {
        redirected = true;
        location = *loc;
        return false;
      }
      json headers = json::array();
      for (const auto& h : head.headers) {
        std::string name = lower(h.name);
        if (name == "set-cookie" || name == "set-cookie2") continue;  // cookies stay native
        headers.push_back(json::array({h.name, h.value}));
      }
      json answer = json::object();
      answer["status"] = head.status;
      answer["statusText"] = std::string(reason_phrase(head.status));
      answer["url"] = url.normalized;
      answer["headers"] = std::move(headers);
      answer["rid"] = rid;
      if (!state->body_base.empty()) answer["body"] = fmt::format("{}{}", state->body_base, rid);
      // A HEAD answer, a 1xx, 204 or 304 has no body, whatever length its head announces.
      const bool bodiless = lower(page.method) == "head" || head.status < 200 ||
                            head.status == 204 || head.status == 304;
      publish_head(*job, std::move(answer),
                   bodiless ? std::optional<std::uint64_t>(0) : announced_length(head.headers));
      return true;
    };
    HttpClientSettings per_request = settings.client;
    BodySink sink = [&](std::string_view chunk) { return push_chunk(*job, chunk, settings); };
    Result<HttpResponse> outcome = Result<HttpResponse>::fail("");
    if (page.connect_timeout) {
      per_request.connect_timeout = *page.connect_timeout;
      outcome = HttpClient(per_request).send(req, sink);
    } else {
      outcome = state->client().send(req, sink);
    }
    if (!outcome) {
      fail(*job, outcome.error());
      return;
    }
    if (!redirected) {
      finish_body(*job);
      return;
    }
    if (hop + 1 > page.max_redirections) {
      fail(*job, "too many redirects");
      return;
    }
    auto next = resolve_web_url(url.normalized, location);
    if (!next || !scope_admits(settings.scope, *next)) {
      // The target came from a server: its query may hold a token, so it is not shown.
      fail(*job, scope_refusal(redact_url(next ? next->normalized : location)));
      return;
    }
    if (origin_key(*next) != first_origin) credentials = false;
    const int status = outcome->status;
    if ((status == 303 && page.method != "HEAD") ||
        ((status == 301 || status == 302) && page.method == "POST")) {
      page.method = "GET";
      page.body.clear();
      std::erase_if(page.headers, [](const HttpHeader& h) {
        std::string name = lower(h.name);
        return name == "content-type" || name == "content-encoding" || name == "content-language" ||
               name == "content-location";
      });
    }
    url = std::move(*next);
  }
}

// A count or an id: a whole number, not negative.
std::optional<std::uint64_t> whole_number(const json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  auto n = v->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint64_t> rid_of(const json& args) {
  return whole_number(member(args, "rid"));
}

bool valid_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The page's request, read and checked; the failure text otherwise.
Result<PageRequest> read_request(const json& args, const FetchScope& scope) {
  using R = Result<PageRequest>;
  const json* config = member(args, "clientConfig");
  if (config == nullptr || !config->is_object()) return R::fail("fetch needs `clientConfig`");
  const json* url = member(*config, "url");
  if (url == nullptr || !url->is_string()) return R::fail("fetch needs `clientConfig.url`");
  const std::string& text = url->get_ref<const std::string&>();
  auto parsed = parse_web_url(text);
  if (!parsed || !scope_admits(scope, *parsed)) return R::fail(scope_refusal(text));

  PageRequest req;
  req.url = std::move(*parsed);
  req.method = "GET";
  if (const json* m = member(*config, "method"); m != nullptr && !m->is_null()) {
    if (!m->is_string() || !valid_token(m->get_ref<const std::string&>()))
      return R::fail("fetch: invalid method");
    req.method = m->get<std::string>();
    for (char& c : req.method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (const json* headers = member(*config, "headers"); headers != nullptr && !headers->is_null()) {
    if (!headers->is_array()) return R::fail("fetch: headers must be a list of pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return R::fail("fetch: headers must be a list of pairs");
      const std::string& name = pair[0].get_ref<const std::string&>();
      const std::string& value = pair[1].get_ref<const std::string&>();
      if (!valid_token(name) ||
          value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return R::fail(fmt::format("fetch: invalid header {}", valid_token(name) ? name : "name"));
      if (page_may_send(lower(name))) req.headers.push_back({name, value});
    }
  }
  if (const json* data = member(*config, "data"); data != nullptr && !data->is_null()) {
    if (!data->is_string()) return R::fail("fetch: data must be base64 text");
    auto bytes = base64_decode(data->get_ref<const std::string&>());
    if (!bytes) return R::fail("fetch: data must be base64 text");
    req.body = std::move(*bytes);
  }
  if (const json* m = member(*config, "maxRedirections"); m != nullptr && !m->is_null()) {
    auto count = whole_number(m);
    if (!count) return R::fail("fetch: maxRedirections must be a count");
    req.max_redirections = static_cast<long>(std::min<std::uint64_t>(*count, 100));
  }
  if (const json* t = member(*config, "connectTimeout"); t != nullptr && !t->is_null()) {
    auto ms = whole_number(t);
    if (!ms) return R::fail("fetch: connectTimeout must be milliseconds");
    req.connect_timeout = std::chrono::milliseconds(*ms);
  }
  return req;
}

void cancel(FetchState& state, std::uint64_t rid) {
  auto job = state.find(rid);
  state.forget(rid);
  if (!job) return;
  std::vector<Reply> waiters;
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job->mu);
    job->cancelled = true;
    job->chunks.clear();
    job->buffered = 0;
    waiters.swap(job->head_waiters);
    reader.swap(job->reader);
  }
  job->room.notify_all();
  job->arrived.notify_all();
  for (auto& w : waiters) w.reject(json(std::string(kCancelled)));
  if (reader) reader->reject(json(std::string(kCancelled)));
}

// ── The bodies' loopback server ──────────────────────────────────────────────────────────
// "http://127.0.0.1:PORT/TOKEN/RID" answers request RID's body once, as it arrives, to the
// page's own origin only: the web view then reads it at its own speed instead of base64
// pieces through the bridge.

bool send_all(int fd, std::vector<iovec>& iov) {
  std::size_t at = 0;
  while (at < iov.size()) {
    int count = static_cast<int>(std::min<std::size_t>(iov.size() - at, IOV_MAX));
    msghdr msg{};
    msg.msg_iov = iov.data() + at;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);  // a page that went away is no signal
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto left = static_cast<std::size_t>(n);
    while (at < iov.size() && left >= iov[at].iov_len) left -= iov[at++].iov_len;
    if (left > 0) {
      iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + left;
      iov[at].iov_len -= left;
    }
  }
  return true;
}

bool send_text(int fd, const std::string& text) {
  std::vector<iovec> iov{{const_cast<char*>(text.data()), text.size()}};
  return send_all(fd, iov);
}

// The job a request names, claimed for it; nullptr for anything else.
std::shared_ptr<FetchJob> claim_body(FetchState& state, const LoopbackRequest& r,
                                     std::uint64_t& rid) {
  if (r.method != "GET") return nullptr;
  const std::string* host = find_header(r.headers, "Host");
  if (host == nullptr || (*host != fmt::format("127.0.0.1:{}", state.body_port) &&
                          *host != fmt::format("localhost:{}", state.body_port)))
    return nullptr;
  // Browsers send the requesting page's origin with a cross-origin read, and no script can
  // set it: a frame of another origin, or a media element, is refused here.
  const std::string* origin = find_header(r.headers, "Origin");
  if (origin == nullptr || *origin != state.page_origin) return nullptr;
  const std::string prefix = "/" + state.body_token + "/";
  std::string_view target = r.target;
  if (target.size() <= prefix.size() || !same_secret(target.substr(0, prefix.size()), prefix))
    return nullptr;
  std::string_view digits = target.substr(prefix.size());
  if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return nullptr;
  rid = std::stoull(std::string(digits));
  auto job = state.find(rid);
  if (!job) return nullptr;
  std::lock_guard lock(job->mu);
  if (job->streamed || job->cancelled || !job->head || job->reader) return nullptr;
  job->streamed = true;
  return job;
}

// Sends the body as it arrives, with its announced length (the web view reads chunked
// framing several times slower) or else in chunks; true when it ended well and the connection
// may serve again. A failure ends the connection short of the length or without the last
// chunk, so the page's read fails; its text stays for fetch_read_body.
bool stream_body(FetchState& state, int fd, std::uint64_t rid, FetchJob& job, bool keep_alive) {
  std::optional<std::uint64_t> length;
  {
    std::lock_guard lock(job.mu);
    length = job.length;
  }
  std::string head = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
      "Access-Control-Allow-Origin: {}\r\nVary: Origin\r\n{}Connection: {}\r\n\r\n",
      state.page_origin,
      length ? fmt::format("Content-Length: {}\r\n", *length) : "Transfer-Encoding: chunked\r\n",
      keep_alive ? "keep-alive" : "close");
  if (!send_text(fd, head)) {
    cancel(state, rid);
    return false;
  }
  static const char kCrlf[] = "\r\n";
  static const char kLast[] = "0\r\n\r\n";
  std::uint64_t sent = 0;
  for (;;) {
    std::deque<std::string> batch;
    bool done = false;
    {
      std::unique_lock lock(job.mu);
      job.arrived.wait(lock, [&] {
        return !job.chunks.empty() || job.body_done || job.body_error || job.cancelled;
      });
      if (job.cancelled || job.body_error) return false;
      batch.swap(job.chunks);
      job.buffered = 0;
      done = job.body_done;
    }
    job.room.notify_all();
    std::vector<std::string> sizes;
    std::vector<iovec> iov;
    iov.reserve(batch.size() * 3 + 1);
    if (!length) {
      sizes.reserve(batch.size());
      for (auto& chunk : batch)
        if (!chunk.empty()) sizes.push_back(fmt::format("{:x}\r\n", chunk.size()));
    }
    std::size_t at = 0;
    for (auto& chunk : batch) {
      if (chunk.empty()) continue;
      sent += chunk.size();
      if (!length) iov.push_back({sizes[at].data(), sizes[at].size()});
      iov.push_back({chunk.data(), chunk.size()});
      if (!length) iov.push_back({const_cast<char*>(kCrlf), 2});
      ++at;
    }
    // More than announced: the page must not take it for the whole body.
    if (length && sent > *length) return false;
    if (done && !length) iov.push_back({const_cast<char*>(kLast), 5});
    if (!send_all(fd, iov)) {
      cancel(state, rid);  // the page went away
      return false;
    }
    if (done) {
      state.forget(rid);
      return !length || sent == *length;
    }
  }
}

void serve_bodies(std::shared_ptr<FetchState> state, int fd) {
  // A page that stops reading is let go as the bridge's reading lets it go.
  const auto wait =
      std::chrono::duration_cast<std::chrono::microseconds>(state->settings.read_timeout);
  timeval timeout{static_cast<time_t>(wait.count() / 1'000'000),
                  static_cast<suseconds_t>(wait.count() % 1'000'000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;  // the head and a small body's last chunk go out at once
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  for (int served = 0; served < kMaxRequestsPerConnection; ++served) {
    std::size_t end = 0;
    if (!read_request_head(fd, buffer, end, Clock::now() + kHeadDeadline)) break;
    auto request = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 4);
    if (!request) break;
    const bool has_body = has_request_body(*request);
    std::uint64_t rid = 0;
    auto job = has_body ? nullptr : claim_body(*state, *request, rid);
    if (!job) {
      send_text(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    bool keep_alive = wants_keep_alive(*request);
    if (!stream_body(*state, fd, rid, *job, keep_alive) || !keep_alive) break;
  }
  ::close(fd);
  --state->body_connections;
}

// Listens on an ephemeral loopback port; false when it cannot (the page then reads bodies
// through fetch_read_body).
bool start_body_server(const std::shared_ptr<FetchState>& state, std::string page_origin) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return false;
  }
  state->page_origin = std::move(page_origin);
  state->body_port = ntohs(addr.sin_port);
  state->body_token = new_bridge_token();
  state->body_base = fmt::format("http://127.0.0.1:{}/{}/", state->body_port, state->body_token);
  std::thread([state, fd] {
    for (;;) {
      int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
            errno == ENOBUFS || errno == ENOMEM) {
          if (errno != EINTR && errno != ECONNABORTED)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        return;
      }
      if (state->body_connections.load() >= kMaxBodyConnections) {
        ::close(peer);
        continue;
      }
      ++state->body_connections;
      std::thread([state, peer] { serve_bodies(state, peer); }).detach();
    }
  }).detach();
  return true;
}

}  // namespace

PlatformService http_service(PageFetchSettings settings) {
  auto state = std::make_shared<FetchState>(std::move(settings));
  PlatformService service;
  service.name = "http";
  // The client and the jar are made on a worker while the window opens, so neither the
  // main thread nor the page's first fetch waits for them. The bodies' server starts before
  // the page's first call, so the fetch workers only ever read its settings.
  service.attach = [state](HostHandle& host) {
    if (std::string origin = host.page_origin(); !origin.empty() && state->body_base.empty())
      start_body_server(state, std::move(origin));
    service_pool().spawn([state] { state->ready(); });
  };
  service.handle = [state](std::string_view op, const json& args, const Reply& reply) {
    if (op == "fetch") {
      auto req = read_request(args, state->settings.scope);
      if (!req) {
        reply.reject(json(req.error()));
        return true;
      }
      auto job = std::make_shared<FetchJob>();
      std::uint64_t rid = state->add(job);
      service_pool().spawn([state, job, rid, page = std::move(*req)]() mutable {
        run_request(state, job, rid, std::move(page));
      });
      reply.resolve(json(rid));
      return true;
    }
    if (op != "fetch_send" && op != "fetch_read_body" && op != "fetch_cancel" &&
        op != "fetch_cancel_body")
      return false;
    auto rid = rid_of(args);
    if (!rid) {
      reply.reject(json(fmt::format("{} needs `rid`", op)));
      return true;
    }
    if (op == "fetch_cancel" || op == "fetch_cancel_body") {
      cancel(*state, *rid);
      reply.resolve(json(nullptr));
      return true;
    }
    auto job = state->find(*rid);
    if (!job) {
      reply.reject(json(fmt::format("no fetch request {}", *rid)));
      return true;
    }
    std::unique_lock lock(job->mu);
    if (op == "fetch_send") {
      if (job->head) {
        json head = *job->head;
        lock.unlock();
        reply.resolve(head);
      } else if (job->head_error) {
        std::string error = *job->head_error;
        lock.unlock();
        state->forget(*rid);
        reply.reject(json(error));
      } else {
        job->head_waiters.push_back(reply);
      }
      return true;
    }
    // fetch_read_body: what has arrived, up to a bounded piece.
    if (!job->chunks.empty()) {
      std::string bytes;
      while (!job->chunks.empty() &&
             (bytes.empty() || bytes.size() + job->chunks.front().size() <= kMaxChunkToPage)) {
        bytes += job->chunks.front();
        job->buffered -= job->chunks.front().size();
        job->chunks.pop_front();
      }
      lock.unlock();
      job->room.notify_all();
      reply.resolve(data_chunk(std::move(bytes)));
    } else if (job->body_error) {
      std::string error = *job->body_error;
      lock.unlock();
      state->forget(*rid);
      reply.reject(json(error));
    } else if (job->body_done) {
      lock.unlock();
      state->forget(*rid);
      reply.resolve(done_chunk());
    } else if (job->reader) {
      lock.unlock();
      reply.reject(json("a body read is already waiting"));
    } else {
      job->reader = reply;
      lock.unlock();
      job->room.notify_all();
    }
    return true;
  };
  return service;
}

}  // namespace kavrin::platform
