// The page fetch through its five operations, against real servers on loopback.
#include "platform/page_fetch.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "platform/minisign.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::platform {
namespace {

using testing::HasSubstr;
using testing::Not;
using testkit::http_head;
using testkit::LoopbackHttpServer;

struct Answer {
  bool ok = false;
  json value;
};

Answer call(const PlatformService& service, std::string_view op, const json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Reply reply([promise](bool ok, const json& value) { promise->set_value({ok, value}); });
  EXPECT_TRUE(service.handle(op, args, reply)) << op;
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    return {false, json("no answer")};
  return future.get();
}

struct Fetched {
  Answer head;
  std::string body;
  std::string error;
};

json config(const std::string& url, const std::string& method = "GET",
            json headers = json::array()) {
  json c = json::object();
  c["method"] = method;
  c["url"] = url;
  c["headers"] = std::move(headers);
  c["data"] = nullptr;
  return json{{"clientConfig", c}};
}

// fetch, fetch_send, then fetch_read_body until the end, as the page's script does.
Fetched fetch_all(const PlatformService& http, const json& args) {
  Fetched out;
  Answer rid = call(http, "fetch", args);
  if (!rid.ok) {
    out.error = rid.value.get<std::string>();
    return out;
  }
  json id{{"rid", rid.value}};
  out.head = call(http, "fetch_send", id);
  if (!out.head.ok) {
    out.error = out.head.value.get<std::string>();
    return out;
  }
  for (;;) {
    Answer chunk = call(http, "fetch_read_body", id);
    if (!chunk.ok) {
      out.error = chunk.value.get<std::string>();
      return out;
    }
    if (chunk.value["done"].get<bool>()) return out;
    out.body += *base64_decode(chunk.value["data"].get<std::string>());
  }
}

std::string header(const testkit::HttpExchange& ex, std::string_view name) {
  for (const auto& [n, v] : ex.headers)
    if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
  return "";
}

int port_of(const LoopbackHttpServer& s) {
  return parse_web_url(s.url("/"))->port;
}

void answer_text(testkit::HttpReply& reply, int status, std::string_view body,
                 std::string_view extra = "") {
  reply.send(http_head(status, body.size(), extra) + std::string(body));
}

class PageFetch : public testing::Test {
 protected:
  PageFetch()
      : elsewhere_([](const testkit::HttpExchange& ex, testkit::HttpReply& reply) {
          answer_text(reply, 200, "elsewhere auth=" + header(ex, "Authorization"));
        }),
        server_([this](const testkit::HttpExchange& ex, testkit::HttpReply& reply) {
          serve(ex, reply);
        }) {}

  void serve(const testkit::HttpExchange& ex, testkit::HttpReply& reply) {
    const std::string& t = ex.target;
    if (t == "/login") {
      answer_text(reply, 200, "welcome",
                  "Set-Cookie: kavrin.session-token=tok-1; Path=/; HttpOnly; Max-Age=2592000\r\n"
                  "Set-Cookie: run-only=1; Path=/\r\n"
                  "X-Answer: yes\r\n");
    } else if (t == "/me") {
      answer_text(reply, 200, "cookie=" + header(ex, "Cookie"));
    } else if (t == "/hop") {
      answer_text(reply, 302, "", "Location: /me\r\n");
    } else if (t == "/away") {
      answer_text(reply, 302, "",
                  fmt::format("Location: {}\r\n", elsewhere_.url("/x?token=s3cret")));
    } else if (t == "/post-then-get") {
      answer_text(reply, 303, "", "Location: /echo-method\r\n");
    } else if (t == "/slow") {
      int now = ++in_flight_;
      int seen = most_in_flight_.load();
      while (now > seen && !most_in_flight_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      --in_flight_;
      answer_text(reply, 200, "slow");
    } else if (t == "/held") {  // answered once the test lets go
      held_.wait();
      answer_text(reply, 200, "held");
    } else if (t == "/echo-method") {
      answer_text(reply, 200, ex.method);
    } else if (t == "/unsized") {  // no length: the end is when the server hangs up
      reply.send(http_head(200, std::nullopt) + big_);
    } else if (t == "/cut") {
      reply.send(http_head(200, big_.size()) + big_.substr(0, 200'000));
    } else if (t == "/big") {
      reply.send(http_head(200, big_.size()));
      for (std::size_t at = 0; at < big_.size(); at += 100'000)
        if (!reply.send(std::string_view(big_).substr(at, 100'000))) return;
    } else {
      answer_text(reply, 404, "");
    }
  }

  PageFetchSettings settings(bool both_servers = false) {
    PageFetchSettings s;
    s.scope.allow.push_back({"http", "127.0.0.1", port_of(server_)});
    if (both_servers) s.scope.allow.push_back({"http", "127.0.0.1", port_of(elsewhere_)});
    s.cookie_file = dir_ / "data" / "cookies.json";
    return s;
  }

  testkit::TempDir dir_;
  std::string big_ = [] {
    std::string s(3'000'000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919) % 251);
    return s;
  }();
  std::atomic<int> in_flight_{0}, most_in_flight_{0};
  std::promise<void> let_go_;
  std::shared_future<void> held_ = let_go_.get_future().share();
  LoopbackHttpServer elsewhere_;
  LoopbackHttpServer server_;
};

TEST_F(PageFetch, SignInKeepsTheSessionCookieAcrossARestart) {
  {
    PlatformService http = http_service(settings());
    Fetched login = fetch_all(http, config(server_.url("/login"), "POST"));
    ASSERT_EQ(login.error, "");
    EXPECT_EQ(login.head.value["status"], 200);
    EXPECT_EQ(login.head.value["statusText"], "OK");
    EXPECT_EQ(login.body, "welcome");
    // The page sees the server's headers, but never its cookies.
    std::string headers = login.head.value["headers"].dump();
    EXPECT_THAT(headers, HasSubstr(R"(["X-Answer","yes"])"));
    EXPECT_THAT(headers, Not(HasSubstr("tok-1")));
    EXPECT_EQ(fetch_all(http, config(server_.url("/me"))).body,
              "cookie=kavrin.session-token=tok-1; run-only=1");
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "data" / "cookies.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new run reads the jar: the session goes with the next request, and so does the cookie
  // without an expiry (a service's session cookie may have none).
  PlatformService restarted = http_service(settings());
  EXPECT_EQ(fetch_all(restarted, config(server_.url("/me"))).body,
            "cookie=kavrin.session-token=tok-1; run-only=1");
  // A page-set Cookie header is not what is sent: the jar decides.
  Fetched forged = fetch_all(
      restarted, config(server_.url("/me"), "GET", json::array({json::array({"Cookie", "x=1"})})));
  EXPECT_EQ(forged.body, "cookie=kavrin.session-token=tok-1; run-only=1");
}

// Registering the service reads nothing (start-up registers it before the window opens): a
// jar written after registration, by an earlier run's sign-in here, is what the first fetch
// sends.
TEST_F(PageFetch, TheJarIsReadOnFirstUseNotWhenTheServiceIsRegistered) {
  PlatformService registered = http_service(settings());
  {
    PlatformService earlier_run = http_service(settings());
    ASSERT_EQ(fetch_all(earlier_run, config(server_.url("/login"), "POST")).error, "");
  }
  EXPECT_EQ(fetch_all(registered, config(server_.url("/me"))).body,
            "cookie=kavrin.session-token=tok-1; run-only=1");
}

// Forty fetches at once wait in line for the services' few workers instead of each starting
// a thread: the server never sees more than that many at a time, and every one is answered.
TEST_F(PageFetch, ManyFetchesShareAFewWorkers) {
  PlatformService http = http_service(settings());
  std::vector<json> rids;
  for (int i = 0; i < 40; ++i) {
    Answer rid = call(http, "fetch", config(server_.url("/slow")));
    ASSERT_TRUE(rid.ok) << rid.value;
    rids.push_back(rid.value);
  }
  for (const auto& rid : rids) {
    Answer head = call(http, "fetch_send", json{{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
  }
  EXPECT_GE(most_in_flight_.load(), 2);
  EXPECT_LE(most_in_flight_.load(), 8);
}

// What this process holds, read from /proc.
struct Holdings {
  long threads = 0;
  long fds = 0;
  long rss_kb = 0;
};

Holdings holdings() {
  Holdings h;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) h.threads = std::stol(line.substr(8));
    if (line.starts_with("VmRSS:")) h.rss_kb = std::stol(line.substr(6));
  }
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++h.fds;
  return h;
}

// Ten thousand fetches to a server that answers none of them: a few transfers run, a line
// waits, the rest are refused at once in Turkish; threads, descriptors and memory stay
// bounded; and a fetch to another server gets its head at once all the same.
TEST_F(PageFetch, AFloodOfSlowFetchesStaysBoundedAndLeavesOtherServersFree) {
  struct LetGo {
    std::promise<void>& p;
    ~LetGo() { p.set_value(); }  // the server's threads must end before it does
  } let_go{let_go_};
  PageFetchSettings s = settings(/*both_servers=*/true);
  const FetchLimits limits = s.limits;
  PlatformService http = http_service(s);
  ASSERT_EQ(fetch_all(http, config(server_.url("/me"))).error, "");  // the client is made
  const Holdings before = holdings();

  std::vector<json> admitted;
  std::size_t refused = 0;
  for (int i = 0; i < 10'000; ++i) {
    Answer rid = call(http, "fetch", config(server_.url("/held")));
    if (rid.ok) {
      admitted.push_back(rid.value);
    } else {
      ASSERT_EQ(rid.value, "Sayfanın sırada bekleyen isteği çok fazla; bu istek gönderilmedi.");
      ++refused;
    }
  }
  // The line is full at its limit, give or take the transfers that had begun by then.
  EXPECT_GE(admitted.size(), limits.waiting_per_origin);
  EXPECT_LE(admitted.size(), limits.waiting_per_origin + limits.transfers_per_origin);
  EXPECT_EQ(refused, 10'000 - admitted.size());

  const auto asked = std::chrono::steady_clock::now();
  Answer fast = call(http, "fetch_send",
                     json{{"rid", call(http, "fetch", config(elsewhere_.url("/x"))).value}});
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(fast.ok) << fast.value;
  EXPECT_EQ(fast.value["status"], 200);
  EXPECT_LT(waited, std::chrono::seconds(1));

  const Holdings during = holdings();
  // The transfers and the server's side of their connections.
  EXPECT_LE(during.threads - before.threads,
            static_cast<long>(limits.transfers + limits.transfers_per_origin) + 4);
  EXPECT_LE(during.fds - before.fds, 2 * static_cast<long>(limits.transfers) + 8);
#ifndef KAVRIN_UNDER_ASAN  // its quarantine keeps freed memory resident
  EXPECT_LT(during.rss_kb - before.rss_kb, 32 * 1024);
#endif
  std::printf("flood: +%ld threads, +%ld fds, +%ld kB\n", during.threads - before.threads,
              during.fds - before.fds, during.rss_kb - before.rss_kb);

  // Let go, every admitted fetch is answered and read, and the transfer threads end.
  let_go_.set_value();
  let_go_ = std::promise<void>();
  for (const auto& rid : admitted) {
    json id{{"rid", rid}};
    Answer head = call(http, "fetch_send", id);
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    for (;;) {
      Answer chunk = call(http, "fetch_read_body", id);
      ASSERT_TRUE(chunk.ok) << chunk.value;
      if (chunk.value["done"].get<bool>()) break;
    }
  }
  Holdings after = holdings();
  for (int i = 0; i < 200 && after.threads > before.threads + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = holdings();
  }
  EXPECT_LE(after.threads, before.threads + 2);
}

// While the page holds its limit of unread answers (by count or by bytes), later requests
// wait in line; reading one to its end lets the next one go.
TEST_F(PageFetch, UnreadAnswersHoldLaterRequestsBack) {
  struct Case {
    const char* name;
    std::size_t answers, bytes;
    std::vector<std::string> paths;
    std::size_t started;  // before the page reads anything
  };
  const Case cases[] = {
      {"count", 3, 64u << 20, {"/me", "/me", "/me", "/me", "/me"}, 3},
      {"bytes", 64, 4'000'000, {"/big", "/big", "/me"}, 2},  // each 3 MB
  };
  for (const Case& c : cases) {
    PageFetchSettings s = settings();
    s.limits.transfers = 1;  // one after the other: each ends before the next begins
    s.limits.unread_answers = c.answers;
    s.limits.unread_bytes = c.bytes;
    PlatformService http = http_service(s);
    const std::size_t seen_before = server_.seen().size();
    std::vector<json> ids;
    for (const auto& path : c.paths) {
      Answer rid = call(http, "fetch", config(server_.url(path)));
      ASSERT_TRUE(rid.ok) << c.name;
      ids.push_back(json{{"rid", rid.value}});
    }
    for (std::size_t i = 0; i < c.started; ++i)
      ASSERT_TRUE(call(http, "fetch_send", ids[i]).ok) << c.name << " " << i;
    // The next head is asked for now and comes only once the first body has been read.
    auto next = std::make_shared<std::promise<Answer>>();
    auto next_head = next->get_future();
    http.handle("fetch_send", ids[c.started], Reply([next](bool ok, const json& v) {
                  next->set_value({ok, v});
                }));
    EXPECT_EQ(server_.seen().size() - seen_before, c.started) << c.name;
    EXPECT_NE(next_head.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    for (;;) {
      Answer chunk = call(http, "fetch_read_body", ids[0]);
      ASSERT_TRUE(chunk.ok) << c.name;
      if (chunk.value["done"].get<bool>()) break;
    }
    ASSERT_EQ(next_head.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    EXPECT_TRUE(next_head.get().ok) << c.name;
  }
}

TEST_F(PageFetch, RefusesUrlsOutsideTheScopeBeforeAnyRequest) {
  PlatformService http = http_service(settings());
  const std::string other = elsewhere_.url("/x");
  for (const std::string& url :
       {other, std::string("https://example.com/"), server_.url("/me").replace(0, 4, "https")}) {
    Fetched f = fetch_all(http, config(url));
    EXPECT_EQ(f.error, "url not allowed on the configured scope: " + url);
  }
  EXPECT_TRUE(elsewhere_.seen().empty());
}

TEST_F(PageFetch, EveryRedirectHopIsHeldAgainstTheScope) {
  PlatformService http = http_service(settings());
  Fetched inside = fetch_all(http, config(server_.url("/hop")));
  ASSERT_EQ(inside.error, "");
  EXPECT_EQ(inside.head.value["url"], server_.url("/me"));  // the final URL

  Fetched away = fetch_all(http, config(server_.url("/away")));
  EXPECT_EQ(away.error, "url not allowed on the configured scope: " + elsewhere_.url("/x"));
  EXPECT_THAT(away.error, Not(HasSubstr("s3cret")));
  EXPECT_TRUE(elsewhere_.seen().empty());

  // With the second host in scope, the hop is made, without the page's credentials.
  PlatformService wider = http_service(settings(/*both_servers=*/true));
  Fetched followed =
      fetch_all(wider, config(server_.url("/away"), "GET",
                              json::array({json::array({"Authorization", "Bearer page-token"})})));
  ASSERT_EQ(followed.error, "");
  EXPECT_EQ(followed.body, "elsewhere auth=");
  auto seen = server_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(header(seen.back(), "Authorization"), "Bearer page-token");

  // A 303 after a POST continues as a GET; without redirections the 3xx itself comes back.
  EXPECT_EQ(fetch_all(http, config(server_.url("/post-then-get"), "POST")).body, "GET");
  json manual = config(server_.url("/hop"));
  manual["clientConfig"]["maxRedirections"] = 0;
  EXPECT_EQ(fetch_all(http, manual).head.value["status"], 302);
}

TEST_F(PageFetch, ALargeBodyArrivesWholeThroughASmallBuffer) {
  PageFetchSettings s = settings();
  s.max_buffered = 64 * 1024;  // the transfer waits for the page again and again
  PlatformService http = http_service(s);
  Fetched f = fetch_all(http, config(server_.url("/big")));
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.body.size(), big_.size());
  EXPECT_TRUE(f.body == big_);
}

TEST_F(PageFetch, CancellingAnswersWaitingCallsAndForgetsTheRequest) {
  PageFetchSettings s = settings();
  s.max_buffered = 64 * 1024;
  PlatformService http = http_service(s);
  Answer rid = call(http, "fetch", config(server_.url("/big")));
  ASSERT_TRUE(rid.ok);
  json id{{"rid", rid.value}};
  ASSERT_TRUE(call(http, "fetch_send", id).ok);
  EXPECT_TRUE(call(http, "fetch_cancel_body", id).ok);
  Answer after = call(http, "fetch_read_body", id);
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.value, fmt::format("no fetch request {}", rid.value.get<std::uint64_t>()));

  EXPECT_FALSE(call(http, "fetch", json{{"clientConfig", {{"url", 5}}}}).ok);
  EXPECT_FALSE(
      call(http, "fetch",
           config(server_.url("/me"), "GET", json::array({json::array({"X-Bad", "a\r\nb"})})))
          .ok);
}

// ── The body at its loopback URL, as the web view reads it ─────────────────────────────────

constexpr std::string_view kPageOrigin = "kavrin-app://localhost";

struct PageHost : HostHandle {
  void emit(std::string_view, const json&) override {}
  std::filesystem::path app_data_dir() const override { return {}; }
  std::filesystem::path resource_dir() const override { return {}; }
  std::vector<std::string> command_line() const override { return {}; }
  WindowControl* window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  std::string page_origin() const override { return std::string(kPageOrigin); }
};

struct BodyAnswer {
  int status = 0;
  std::string head;
  std::string body;    // de-chunked, or up to its Content-Length
  bool ended = false;  // the last chunk came
};

struct BodyUrl {
  int port = 0;
  std::string path;
};

BodyUrl body_url(const json& head) {
  auto url = parse_web_url(head.at("body").get<std::string>());
  return {url->port, url->normalized.substr(url->normalized.find('/', 7))};
}

// A fresh connection with `request` sent on it; -1 when that fails.
int send_request(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The answer on `fd`, read to its end; `keep_reading` false hangs up after the first bytes of
// the body.
BodyAnswer read_answer(int fd, bool keep_reading = true) {
  BodyAnswer out;
  if (fd < 0) return out;
  std::string raw;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    if (!keep_reading && raw.size() > 100'000) break;
  }
  ::close(fd);
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  out.head = raw.substr(0, end);
  out.status = std::atoi(out.head.substr(9, 3).c_str());
  if (auto cl = out.head.find("Content-Length: "); cl != std::string::npos) {
    out.body = raw.substr(end + 4);
    out.ended = out.body.size() == std::stoull(out.head.substr(cl + 16));
    return out;
  }
  for (std::size_t at = end + 4; at < raw.size();) {
    auto line = raw.find("\r\n", at);
    if (line == std::string::npos) break;
    std::size_t size = std::stoul(raw.substr(at, line - at), nullptr, 16);
    if (size == 0) {
      out.ended = raw.compare(line, 4, "\r\n\r\n") == 0;
      break;
    }
    if (line + 2 + size > raw.size()) break;
    out.body += raw.substr(line + 2, size);
    at = line + 2 + size + 2;
  }
  return out;
}

// One GET on a fresh connection, read to its end.
BodyAnswer get_body(int port, const std::string& request, bool keep_reading = true) {
  return read_answer(send_request(port, request), keep_reading);
}

std::string body_request(const BodyUrl& url, std::string_view origin, std::string path = "",
                         std::string host = "") {
  std::string r = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n", path.empty() ? url.path : path,
                              host.empty() ? fmt::format("127.0.0.1:{}", url.port) : host);
  if (!origin.empty()) r += fmt::format("Origin: {}\r\n", origin);
  return r + "Connection: close\r\n\r\n";
}

class PageFetchBodyUrl : public PageFetch {
 protected:
  PlatformService service(std::size_t max_buffered = 64 * 1024) {
    PageFetchSettings s = settings();
    s.max_buffered = max_buffered;
    PlatformService http = http_service(s);
    http.attach(host_);
    return http;
  }
  // A fetch of `path` started, its head read: its body URL, and its id for the bridge's calls.
  BodyUrl fetched(PlatformService& http, const std::string& path, json* id = nullptr,
                  const std::string& method = "GET") {
    Answer rid = call(http, "fetch", config(server_.url(path), method));
    EXPECT_TRUE(rid.ok) << rid.value;
    json request{{"rid", rid.value}};
    Answer head = call(http, "fetch_send", request);
    EXPECT_TRUE(head.ok && head.value.contains("body")) << head.value;
    if (id != nullptr) *id = request;
    return body_url(head.value);
  }
  PageHost host_;
};

// The body goes once, whole, to the page's own origin; every other caller is refused
// without using it up; and a body read through the bridge still works beside it.
TEST_F(PageFetchBodyUrl, TheBodyGoesOnceToThePageOriginOnly) {
  PlatformService http = service();
  json id;
  BodyUrl url = fetched(http, "/big", &id);
  EXPECT_THAT(url.path, testing::EndsWith(fmt::format("/{}", id["rid"].get<std::uint64_t>())));

  std::string token_path = url.path;
  token_path[1] = token_path[1] == 'a' ? 'b' : 'a';
  const std::string refused[] = {
      body_request(url, ""),                               // no origin: not a page read
      body_request(url, "https://kavrin.app"),             // a frame of another origin
      body_request(url, "null"),                           // an opaque one
      body_request(url, kPageOrigin, token_path),          // without the run's secret
      body_request(url, kPageOrigin, url.path + "0"),      // another request's id
      body_request(url, kPageOrigin, "", "evil.example"),  // a rebinding name
      "POST " + url.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(url.port) +
          "\r\nOrigin: kavrin-app://localhost\r\nContent-Length: 1\r\n\r\nx",
  };
  for (const auto& r : refused) EXPECT_EQ(get_body(url.port, r).status, 403) << r;

  // Two readers at once: one gets the body, the other nothing.
  int first = send_request(url.port, body_request(url, kPageOrigin));
  int second = send_request(url.port, body_request(url, kPageOrigin));
  BodyAnswer got = read_answer(first), other = read_answer(second);
  if (got.status != 200) std::swap(got, other);
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(got.status, 200);
  EXPECT_THAT(got.head, HasSubstr("Access-Control-Allow-Origin: kavrin-app://localhost\r\n"));
  EXPECT_THAT(got.head, HasSubstr("Cache-Control: no-store"));
  EXPECT_THAT(got.head, HasSubstr(fmt::format("Content-Length: {}\r\n", big_.size())));
  EXPECT_TRUE(got.ended);
  ASSERT_EQ(got.body.size(), big_.size());
  EXPECT_TRUE(got.body == big_);
  // Single use: the request is done and forgotten.
  EXPECT_EQ(get_body(url.port, body_request(url, kPageOrigin)).status, 403);
  EXPECT_FALSE(call(http, "fetch_read_body", id).ok);

  // A body of no announced length goes in chunks, whole.
  BodyUrl chunked_url = fetched(http, "/unsized");
  BodyAnswer chunked = get_body(chunked_url.port, body_request(chunked_url, kPageOrigin));
  EXPECT_THAT(chunked.head, HasSubstr("Transfer-Encoding: chunked\r\n"));
  EXPECT_TRUE(chunked.ended);
  EXPECT_TRUE(chunked.body == big_);

  // A HEAD answer announces the body's length but has none: the page reads an empty body.
  BodyUrl head_url = fetched(http, "/big", nullptr, "HEAD");
  BodyAnswer empty = get_body(head_url.port, body_request(head_url, kPageOrigin));
  EXPECT_EQ(empty.status, 200);
  EXPECT_THAT(empty.head, HasSubstr("Content-Length: 0\r\n"));
  EXPECT_TRUE(empty.ended);
  EXPECT_EQ(empty.body, "");

  // The bridge's own reading is still there for a page that does not take the URL.
  Fetched bridged = fetch_all(http, config(server_.url("/login"), "POST"));
  EXPECT_EQ(bridged.error, "");
  EXPECT_EQ(bridged.body, "welcome");
}

// A transfer that breaks ends the stream without its last chunk, and the reason waits at
// fetch_read_body; a page that hangs up cancels the transfer.
TEST_F(PageFetchBodyUrl, ABrokenTransferOrAPageThatGoesAwayEndsTheBody) {
  PlatformService http = service();
  json id;
  BodyUrl url = fetched(http, "/cut", &id);
  BodyAnswer cut = get_body(url.port, body_request(url, kPageOrigin));
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.ended);
  EXPECT_LE(cut.body.size(), 200'000u);
  Answer reason = call(http, "fetch_read_body", id);
  EXPECT_FALSE(reason.ok);
  EXPECT_NE(reason.value.get<std::string>(), "");
  EXPECT_THAT(reason.value.get<std::string>(), Not(HasSubstr("no fetch request")));

  json big_id;
  BodyUrl big_url = fetched(http, "/big", &big_id);
  BodyAnswer partial = get_body(big_url.port, body_request(big_url, kPageOrigin), false);
  EXPECT_EQ(partial.status, 200);
  // The server's next write fails and cancels the request natively.
  std::string error;
  for (int i = 0; i < 200 && error.find("no fetch request") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Answer a = call(http, "fetch_send", big_id);
    error = a.ok ? "" : a.value.get<std::string>();
  }
  EXPECT_THAT(error, HasSubstr("no fetch request"));
}

// Strangers on the machine, knowing no secret, hold connections to the body server: some send
// nothing, some a byte now and then, and each one dropped comes back. The page's reads still
// get every body: the connection idle longest makes room for the new one.
TEST_F(PageFetchBodyUrl, IdleAndTricklingStrangersNeverKeepThePageFromItsBodies) {
  for (int strangers : {64, 500}) {
    PlatformService http = service();
    BodyUrl first = fetched(http, "/login");
    ASSERT_EQ(get_body(first.port, body_request(first, kPageOrigin)).body, "welcome");
    auto connect_stranger = [&] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(first.port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress is fine
      return fd;
    };
    std::vector<int> held(static_cast<std::size_t>(strangers));
    for (int& fd : held) fd = connect_stranger();
    std::atomic<bool> stop{false};
    std::atomic<int> reconnected{0};
    std::thread stranger([&] {
      const char head[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      std::size_t at = 0;
      while (!stop) {
        int again = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
          char byte;
          bool gone = ::recv(held[i], &byte, 1, MSG_DONTWAIT) == 0;
          if (!gone && i % 2 == 1)  // the tricklers
            gone = ::send(held[i], head + at % (sizeof head - 1), 1, MSG_NOSIGNAL) < 0 &&
                   errno != EAGAIN && errno != ENOTCONN;
          if (gone && again < 64) {
            ::close(held[i]);
            held[i] = connect_stranger();
            ++again;
          }
        }
        reconnected += again;
        ++at;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    int arrived = 0;
    for (int i = 0; i < 50; ++i) {
      BodyUrl url = fetched(http, "/login");
      BodyAnswer got = get_body(url.port, body_request(url, kPageOrigin));
      if (got.status == 200 && got.ended && got.body == "welcome")
        ++arrived;
      else
        std::printf("read %d: status %d, ended %d, %zu bytes\n", i, got.status, got.ended,
                    got.body.size());
    }
    stop = true;
    stranger.join();
    for (int fd : held) ::close(fd);
    EXPECT_EQ(arrived, 50) << strangers << " strangers, " << reconnected << " came back";
  }
}

}  // namespace
}  // namespace kavrin::platform
