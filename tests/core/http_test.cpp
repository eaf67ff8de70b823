// The HTTP client against real servers on 127.0.0.1: a scripted one written here over Asio, and
// for TLS Python's http.server with certificates made by the openssl command at test time.
#include "core/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <asio.hpp>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/tls_server.hpp"

namespace kavrin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testkit::ClosedPort;
using testkit::TempDir;

// ---- the test kit's loopback server, answering each request from a script ----

struct Seen {
  std::string method;
  std::string target;
  HttpHeaders headers;
  std::string body;
};

// Gets the request, returns the raw bytes to answer with; the connection is closed after them.
using Script = std::function<std::string(const Seen&)>;

std::string reply(int status, std::string_view body, std::string_view extra_headers = "") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                     status_text(status), body.size(), extra_headers, body);
}

Seen seen_of(const testkit::HttpExchange& x) {
  Seen s{x.method, x.target, {}, x.body};
  for (const auto& [name, value] : x.headers) s.headers.push_back({name, value});
  return s;
}

class LoopbackServer {
 public:
  explicit LoopbackServer(Script script)
      : server_(
            [script = std::move(script)](const testkit::HttpExchange& x, testkit::HttpReply& r) {
              r.send(script(seen_of(x)));
            }) {}

  std::string url(std::string_view target) const { return server_.url(target); }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const auto& x : server_.seen()) out.push_back(seen_of(x));
    return out;
  }

 private:
  testkit::LoopbackHttpServer server_;
};

HttpRequest request(std::string url, HttpHeaders headers = {}, long max_redirects = 10) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.max_redirects = max_redirects;
  return r;
}

// A header's value, or "<absent>".
std::string header(const HttpHeaders& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  return value ? *value : "<absent>";
}

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return s;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::clear_proxy_environment(); }
  HttpClient client_;
};

TEST(HttpStatus, StandardPhrasesAndUnknownCodes) {
  const std::pair<int, std::string_view> cases[] = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_TRUE(reason_phrase(599).empty());
}

TEST_F(HttpTest, ReadsLengthAndChunkedBodies) {
  LoopbackServer server([](const Seen& s) -> std::string {
    if (s.target == "/length") return reply(200, "hello world", "X-Thing: yes\r\n");
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
           "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  });

  auto sized = client_.fetch(request(server.url("/length")));
  ASSERT_TRUE(sized) << sized.error();
  EXPECT_EQ(sized->status, 200);
  EXPECT_EQ(sized->body, "hello world");
  EXPECT_EQ(sized->content_length, 11u);
  EXPECT_EQ(header(sized->headers, "x-thing"), "yes");

  auto chunked = client_.fetch(request(server.url("/chunked")));
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(chunked->body, "hello world");
  EXPECT_EQ(chunked->content_length, std::nullopt);
}

TEST_F(HttpTest, NotFoundKeepsItsStatusAndARefusedHeadLeavesTheBodyUnread) {
  LoopbackServer server([](const Seen&) { return reply(404, "no such package"); });
  TempDir dir;

  auto page = client_.fetch(request(server.url("/missing.zip")));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(status_text(page->status), "404 Not Found");
  EXPECT_EQ(page->body, "no such package");

  // Only a 2xx is written to the file: an older file at the path stays as it was.
  testkit::write_file(dir / "take.wav", "older take");
  std::vector<std::string> chunks;
  HttpRequest req = request(server.url("/missing.zip"));
  req.on_head = [](const HttpResponse& h) { return is_success_status(h.status); };
  auto refused = client_.download_to_file(req, dir / "take.wav");
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, 404);
  EXPECT_EQ(testkit::read_file(dir / "take.wav"), "older take");

  auto streamed = client_.send(req, [&](std::string_view c) {
    chunks.emplace_back(c);
    return Status{};
  });
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_TRUE(chunks.empty());
}

TEST_F(HttpTest, FollowsRedirectsAndReportsTheFinalUrl) {
  LoopbackServer server([](const Seen& s) {
    if (s.target == "/start") return reply(302, "", "Location: /middle\r\n");
    if (s.target == "/middle") return reply(301, "moved", "Location: /final?part=2\r\n");
    return reply(200, "arrived");
  });

  auto r = client_.fetch(request(server.url("/start")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "arrived");
  EXPECT_EQ(r->final_url, server.url("/final?part=2"));
  EXPECT_EQ(r->headers.size(), 2u) << "only the final response's headers";

  auto limited = client_.fetch(request(server.url("/start"), {}, 1));
  EXPECT_FALSE(limited);

  auto unfollowed = client_.fetch(request(server.url("/start"), {}, 0));
  ASSERT_TRUE(unfollowed) << unfollowed.error();
  EXPECT_EQ(unfollowed->status, 302);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken) {
  TempDir dir;
  testkit::write_file(dir / "secret.txt", "local file");
  const std::string file_url = "file://" + (dir / "secret.txt").string();
  LoopbackServer server(
      [&](const Seen&) { return reply(302, "", fmt::format("Location: {}\r\n", file_url)); });

  bool delivered = false;
  BodySink sink = [&](std::string_view) {
    delivered = true;
    return Status{};
  };
  HttpRequest cases[] = {
      request(file_url),
      request("file://" + (dir / "written.txt").string()),
      request("ftp://127.0.0.1/x"),
      request((dir / "secret.txt").string()),  // no scheme: nothing is guessed
      request(server.url("/to-file")),         // a redirect to a local file
  };
  cases[1].method = "PUT";
  cases[1].body = "payload";
  for (const auto& req : cases) {
    auto r = client_.send(req, sink);
    EXPECT_FALSE(r) << req.url;
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(std::filesystem::exists(dir / "written.txt"));
}

TEST_F(HttpTest, ABodyCutShortIsAFailure) {
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x'),
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n12345",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
      // A length too large to parse, then the connection closes: never a whole body.
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n" + std::string(50, 'x'),
      "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nhello",
  };
  for (const auto& raw : heads) {
    LoopbackServer server([&](const Seen&) { return raw; });
    bool head_seen = false;
    HttpRequest req = request(server.url("/cut.zip"));
    req.on_head = [&](const HttpResponse&) {
      head_seen = true;
      return true;
    };
    auto r = client_.fetch(req);
    EXPECT_FALSE(r) << raw;
    EXPECT_TRUE(head_seen) << "the failure comes while the body is read: " << raw;
  }
}

TEST_F(HttpTest, DownloadToFileStreamsWithProgress) {
  const std::string payload = pattern((1 << 20) + 123);
  LoopbackServer server([&](const Seen&) { return reply(200, payload); });
  TempDir dir;

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  HttpRequest req = request(server.url("/layer.zip"));
  req.on_progress = [&](std::uint64_t got, std::optional<std::uint64_t> total) {
    progress.emplace_back(got, total);
  };
  auto r = client_.download_to_file(req, dir / "layer.zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(testkit::read_file(dir / "layer.zip") == payload);

  ASSERT_GT(progress.size(), 4u) << "chunk by chunk, not once at the end";
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].second, payload.size());
    EXPECT_LE(progress[i].first - (i ? progress[i - 1].first : 0), 16384u);
    if (i > 0) {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
  EXPECT_EQ(progress.back().first, payload.size());

  // A target that cannot be created fails with the path named.
  auto blocked = client_.download_to_file(request(server.url("/layer.zip")), dir / "no" / "x.zip");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error(), HasSubstr("at path"));
}

TEST_F(HttpTest, UploadsArriveWholeWithoutExpect) {
  LoopbackServer server([](const Seen& s) {
    if (s.target == "/upload?X-Amz-Signature=abc") return reply(307, "", "Location: /stored\r\n");
    return reply(200, "ok");
  });
  TempDir dir;
  const std::string package = pattern(3 * (1 << 20) + 17);
  testkit::write_file(dir / "package.zip", package);

  // Over 1 MiB, where curl would otherwise ask for 100-continue; the 307 makes it send twice.
  HttpRequest put_req =
      request(server.url("/upload?X-Amz-Signature=abc"), {{"Content-Type", "application/zip"}});
  put_req.method = "PUT";
  put_req.body_file = dir / "package.zip";
  auto put = client_.fetch(put_req);
  ASSERT_TRUE(put) << put.error();
  EXPECT_EQ(put->status, 200);

  const std::string json = "{\"keys\":[\"" + std::string(2 << 20, 'k') + "\"]}";
  HttpClientSettings settings;
  settings.user_agent = "Kavrin-Test/1";
  HttpClient named(settings);
  HttpRequest post_req =
      request(server.url("/storage/presign-downloads"),
              {{"Authorization", "Bearer tkn"}, {"Content-Type", "application/json"}});
  post_req.method = "POST";
  post_req.body = json;
  auto post = named.fetch(post_req);
  ASSERT_TRUE(post) << post.error();

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].method, "PUT");
    EXPECT_TRUE(seen[i].body == package)
        << "upload " << i << " arrived with " << seen[i].body.size();
    EXPECT_EQ(header(seen[i].headers, "Content-Length"), std::to_string(package.size()));
    EXPECT_EQ(header(seen[i].headers, "Content-Type"), "application/zip");
    EXPECT_EQ(find_header(seen[i].headers, "Expect"), nullptr);
    EXPECT_EQ(find_header(seen[i].headers, "User-Agent"), nullptr);
  }
  EXPECT_EQ(seen[1].target, "/stored");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_TRUE(seen[2].body == json);
  EXPECT_EQ(find_header(seen[2].headers, "Expect"), nullptr);
  EXPECT_EQ(header(seen[2].headers, "Authorization"), "Bearer tkn");
  EXPECT_EQ(header(seen[2].headers, "User-Agent"), "Kavrin-Test/1");
}

TEST_F(HttpTest, FailureTextsNeverCarryQueriesOrHeaderValues) {
  const ClosedPort closed_port;
  const unsigned short closed = closed_port.port();
  LoopbackServer server([&](const Seen& s) {
    if (s.target.starts_with("/badport"))
      return reply(302, "", "Location: http://127.0.0.1:99999/n?sig=SECRETL1\r\n");
    if (s.target.starts_with("/badscheme"))
      return reply(302, "", "Location: gopher://127.0.0.1/n?sig=SECRETL2\r\n");
    if (s.target.starts_with("/loop")) return reply(302, "", "Location: /loop?sig=SECRETLOOP\r\n");
    return reply(302, "",
                 fmt::format("Location: http://127.0.0.1:{}/next?sig=SECRETNEXT\r\n", closed));
  });
  const HttpHeaders auth = {{"Authorization", "Bearer SECRETBEARER"}};
  const HttpRequest cases[] = {
      request(fmt::format("http://127.0.0.1:{}/a.zip?X-Amz-Signature=SECRETSIG#SECRETFRAG", closed),
              auth),
      request(fmt::format("http://user:SECRETPW@127.0.0.1:{}/a.zip", closed)),
      request(server.url("/loop?sig=SECRETLOOP"), auth, 3),
      request(server.url("/hop?sig=SECRETHOP"), auth),
      request(server.url("/x"), {{"Authorization", "Bearer SECRETCRLF\r\nX-Evil: 1"}}),
      request("http://127.0.0.1:99999/a?SECRETPORT"),
      request(server.url("/badport?sig=SECRETB1")),
      request(server.url("/badscheme?sig=SECRETB2")),
  };
  for (const auto& req : cases) {
    auto r = client_.fetch(req);
    ASSERT_FALSE(r) << redact_url(req.url);
    EXPECT_FALSE(r.error().empty());
    EXPECT_THAT(r.error(), Not(HasSubstr("SECRET"))) << r.error();
    EXPECT_THAT(r.error(), Not(HasSubstr("?"))) << r.error();
  }
  EXPECT_EQ(redact_url("https://u:p@host:8443/path/file.zip?sig=1#frag"),
            "https://host:8443/path/file.zip");
}

// The user reads what failed in Turkish first; libcurl's own text stays after it.
TEST_F(HttpTest, FailureTextsLeadWithTheirTurkishMeaning) {
  const ClosedPort closed_port;
  const unsigned short closed = closed_port.port();
  LoopbackServer server([&](const Seen& s) {
    if (s.target.starts_with("/cut"))
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab");
    return std::string();  // closes without a word
  });
  const struct {
    std::string url;
    std::string lead;
    std::string detail;
  } cases[] = {
      {fmt::format("http://127.0.0.1:{}/a.zip", closed), "Sunucuya bağlanılamadı (",
       "Couldn't connect to server"},
      {server.url("/silent"), "Sunucu yanıt vermedi (", "Empty reply from server"},
      {server.url("/cut"), "Yanıt eksik geldi (", "bytes"},
  };
  for (const auto& c : cases) {
    auto r = client_.fetch(request(c.url));
    ASSERT_FALSE(r) << c.url;
    EXPECT_THAT(r.error(), StartsWith(c.lead)) << r.error();
    EXPECT_THAT(r.error(), HasSubstr(c.detail)) << r.error();
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
  }
  EXPECT_EQ(transfer_failure_text(28, "Operation timed out after 30001 milliseconds"),
            "Bağlantı zaman aşımına uğradı (Operation timed out after 30001 milliseconds)");
  EXPECT_EQ(transfer_failure_text(6, ""), "Sunucu adresi bulunamadı");
  EXPECT_EQ(transfer_failure_text(9999, "x"), "Ağ isteği başarısız oldu (x)");
}

TEST_F(HttpTest, RequestsRunConcurrentlyFromManyThreads) {
  LoopbackServer server([](const Seen& s) { return reply(200, "body of " + s.target); });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string target = fmt::format("/f/{}/{}", t, i);
        auto r = client_.fetch(request(server.url(target)));
        if (r && r->body == "body of " + target) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 40);
}

// ---- TLS: Python's server with certificates made at test time ----

constexpr const char* kTlsServer = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = b"secure hello"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
)";

using testkit::make_certificate;

// A TLS server answering "secure hello".
struct TlsServer : testkit::TlsServer {
  TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : testkit::TlsServer(kTlsServer, cert, key) {}
};

TEST_F(HttpTest, TlsIsVerifiedAgainstTrustedCertificatesAndTheHostName) {
  TempDir dir;
  ASSERT_TRUE(make_certificate(dir.path(), "loopback", "IP:127.0.0.1"));
  ASSERT_TRUE(make_certificate(dir.path(), "elsewhere", "DNS:elsewhere.test"));
  testkit::write_file(dir / "ca.pem", testkit::read_file(dir / "loopback.pem") +
                                          testkit::read_file(dir / "elsewhere.pem"));
  TlsServer matching(dir / "loopback.pem", dir / "loopback.key");
  TlsServer mismatched(dir / "elsewhere.pem", dir / "elsewhere.key");
  ASSERT_GT(matching.port(), 0);
  ASSERT_GT(mismatched.port(), 0);
  const std::string good_url =
      fmt::format("https://127.0.0.1:{}/pkg.zip?sig=SECRET", matching.port());

  // The system store alone does not know the test certificate.
  auto untrusted = client_.fetch(request(good_url));
  ASSERT_FALSE(untrusted);
  EXPECT_THAT(untrusted.error(), HasSubstr("certificate"));
  EXPECT_THAT(untrusted.error(), Not(HasSubstr("SECRET")));

#ifdef KAVRIN_TEST_BUILD
  HttpClientSettings settings;
  settings.extra_ca_file = dir / "ca.pem";
  HttpClient trusting(settings);
  auto trusted = trusting.fetch(request(good_url));
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->body, "secure hello");

  // A trusted certificate for another name is still refused.
  auto wrong_name =
      trusting.fetch(request(fmt::format("https://127.0.0.1:{}/", mismatched.port())));
  ASSERT_FALSE(wrong_name);
  EXPECT_THAT(wrong_name.error(), HasSubstr("certificate"));
#else
  GTEST_SKIP() << "an extra CA file exists only in test builds";
#endif
}

}  // namespace
}  // namespace kavrin
