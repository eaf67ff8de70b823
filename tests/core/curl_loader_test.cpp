// The program's libcurl forwarders: the library is opened on the first call, not at start, and
// each kind of option argument reaches it intact.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/tls_server.hpp"

namespace kavrin {
namespace {

// In a process of its own (the test binary run again), so no earlier test has opened it.
TEST(CurlLoader, TheLibraryIsOpenedByTheFirstCallOfAnyThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Threads making the first call together all get a working handle.
  auto make_handle = [] {
    CURL* c = curl_easy_init();
    if (c) curl_easy_cleanup(c);
    return c != nullptr;
  };
  EXPECT_EXIT(testkit::exit_whether_first_calls_open("libcurl.so", 8, make_handle),
              testing::ExitedWithCode(0), "^$");
}

// Answers with the request's body.
constexpr const char* kEchoServer = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
)";

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request that succeeds only if every kind of argument arrived: the port (long) replaces
// the URL's closed one, the CA (blob) is the only one that trusts the server, the body's
// length (curl_off_t) cuts the text short, and the write callback (function) with its data
// (object pointer) receives the answer.
TEST(CurlLoader, EveryKindOfOptionArgumentReachesTheLibrary) {
  testkit::clear_proxy_environment();
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::make_certificate(dir.path(), "loopback", "IP:127.0.0.1"));
  testkit::TlsServer server(kEchoServer, dir / "loopback.pem", dir / "loopback.key");
  ASSERT_GT(server.port(), 0);
  testkit::ClosedPort closed;
  std::string ca = testkit::read_file(dir / "loopback.pem");

  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* c = curl_easy_init();
  ASSERT_NE(c, nullptr);
  std::string body;
  char tag = 0;
  curl_blob blob{ca.data(), ca.size(), CURL_BLOB_COPY};
  const std::string url = fmt::format("https://127.0.0.1:{}/echo", closed.port());
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(server.port())), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_CAPATH, nullptr), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_POSTFIELDS, "abcdef"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{3}), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_PRIVATE, &tag), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L), CURLE_OK);
  // Beyond the last range there is no option.
  EXPECT_EQ(curl_easy_setopt(c, static_cast<CURLoption>(50001), 1L), CURLE_UNKNOWN_OPTION);

  const CURLcode rc = curl_easy_perform(c);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(body, "abc");
  long status = 0;
  curl_off_t sent = 0;
  char* got_tag = nullptr;
  EXPECT_EQ(curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent), CURLE_OK);
  EXPECT_EQ(curl_easy_getinfo(c, CURLINFO_PRIVATE, &got_tag), CURLE_OK);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(got_tag, &tag);
  curl_easy_cleanup(c);
}

}  // namespace
}  // namespace kavrin
