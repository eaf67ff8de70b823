// The C libraries of the Windows build (tools/windows-libs.sh) as this program uses them: ZIP
// archives under a Turkish name with every method they decode, Zstandard and XZ streams, Brotli,
// minisign's Ed25519, and libcurl over loopback with Schannel as its only TLS.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <lzma.h>
#include <sodium.h>
#include <zip.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Builds repeatable test data that holds both easy and hard input for a compressor. The current
// length picks the source: even 4096-byte blocks get a repeated text line, odd ones get
// pseudo-random bytes. Text goes in as whole lines, so it can overrun its block: at 45 UTF-8 bytes
// a line, 91 lines make 4095, a 92nd is added, and the noise starts at 4140.
std::string varied_bytes(std::size_t size) {
  std::string out;
  // A fixed start gives the same bytes on every run. It must not be zero, since the shifts and
  // xors below would then yield zero for good.
  std::uint32_t x = 2463534242u;
  while (out.size() < size) {
    if ((out.size() / 4096) % 2 == 0) {
      out += "Satır: Türkçe dublaj paketi, ğüşiöç.\n";
    } else {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out.push_back(static_cast<char>(x));
    }
  }
  // Cuts the overrun of the last text line, possibly in the middle of a UTF-8 character, so treat
  // the result as bytes and not as valid text.
  out.resize(size);
  return out;
}

TEST(WindowsLibsTest, ZipArchiveUnderATurkishNameRoundTripsEveryMethod) {
  testkit::TempDir dir;
  // libzip takes UTF-8 names and opens them with the wide calls.
  const fs::path archive = dir / path_from_utf8("arşiv ğüş.zip");
  const std::string archive_utf8 = utf8_of(archive);
  const std::string data = varied_bytes(300000);
  struct Case {
    const char* name;
    zip_int32_t method;
  };
  const std::vector<Case> cases = {{"stored.bin", ZIP_CM_STORE},
                                   {"deflate.bin", ZIP_CM_DEFLATE},
                                   {"bzip2.bin", ZIP_CM_BZIP2},
                                   {"xz.bin", ZIP_CM_XZ},
                                   {"Klasör/ağaç.txt", ZIP_CM_DEFLATE}};
  // Asks libzip about compressing (1) and then decompressing (0), since bzip2 and XZ depend on how
  // the library was built.
  for (const auto& c : cases) {
    ASSERT_TRUE(zip_compression_method_supported(c.method, 1)) << c.name;
    ASSERT_TRUE(zip_compression_method_supported(c.method, 0)) << c.name;
  }
  int error = 0;
  zip_t* z = zip_open(archive_utf8.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr) << error;
  for (const auto& c : cases) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so data
    // has to outlive that call.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(z, c.name, src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << c.name;
    ASSERT_EQ(zip_set_file_compression(z, index, c.method, 0), 0) << c.name;
  }
  // The entries are compressed and written here, so a method that fails while encoding shows up at
  // this check and not when it was set.
  ASSERT_EQ(zip_close(z), 0);
  ASSERT_TRUE(fs::is_regular_file(archive));

  z = zip_open(archive_utf8.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr) << error;
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(cases.size()));
  for (const auto& c : cases) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, c.name, 0, &st), 0) << c.name;
    EXPECT_EQ(st.comp_method, c.method) << c.name;
    zip_file_t* f = zip_fopen(z, c.name, 0);
    ASSERT_NE(f, nullptr) << c.name;
    // One byte more than expected, so an entry that came back too long would read as 300001 bytes
    // instead of passing as 300000.
    std::string back(data.size() + 1, '\0');
    EXPECT_EQ(zip_fread(f, back.data(), back.size()), static_cast<zip_int64_t>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data) << c.name;
    zip_fclose(f);
  }
  zip_close(z);
}

TEST(WindowsLibsTest, ZstandardAndXzStreamsRoundTripAndDamageIsSeen) {
  const std::string data = varied_bytes(200000);
  std::string zst(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(zst.data(), zst.size(), data.data(), data.size(), 3);
  ASSERT_FALSE(ZSTD_isError(n));
  zst.resize(n);
  std::string back(data.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), zst.data(), zst.size()), data.size());
  EXPECT_EQ(back, data);
  zst[zst.size() / 2] ^= 0x55;
  std::size_t damaged = ZSTD_decompress(back.data(), back.size(), zst.data(), zst.size());
  // ZSTD_compress adds no content checksum by default, so a flipped byte may decode without an
  // error into wrong bytes. Either outcome counts as damage seen.
  EXPECT_TRUE(ZSTD_isError(damaged) || back != data);

  std::string xz(lzma_stream_buffer_bound(data.size()), '\0');
  // Both the write offset and, afterwards, the encoded size; it has to start at 0 for the stream
  // to begin at the front of the buffer.
  std::size_t pos = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                    reinterpret_cast<uint8_t*>(xz.data()), &pos, xz.size()),
            LZMA_OK);
  xz.resize(pos);
  // Decodes a whole XZ stream into a buffer of exactly the original size. The memory limit, 64
  // MiB, is passed by pointer and liblzma may write to it, so each call starts with a fresh one.
  auto decode = [&](const std::string& in, std::string& out) {
    uint64_t limit = 64u << 20;
    std::size_t in_pos = 0, out_pos = 0;
    out.assign(data.size(), '\0');
    return lzma_stream_buffer_decode(
        &limit, 0, nullptr, reinterpret_cast<const uint8_t*>(in.data()), &in_pos, in.size(),
        reinterpret_cast<uint8_t*>(out.data()), &out_pos, out.size());
  };
  EXPECT_EQ(decode(xz, back), LZMA_OK);
  EXPECT_EQ(back, data);
  xz[xz.size() / 2] ^= 0x55;
  // Unlike the Zstandard case, an error is required here, because the stream was written with a
  // CRC64 over its content.
  EXPECT_NE(decode(xz, back), LZMA_OK);
}

TEST(WindowsLibsTest, BrotliRoundTrips) {
  const std::string data = varied_bytes(100000);
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  // Capacity going in, compressed size coming out; the decoder's m below works the same way.
  std::size_t n = out.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    data.size(), reinterpret_cast<const uint8_t*>(data.data()), &n,
                                    out.data()));
  EXPECT_LT(n, data.size());
  std::string back(data.size(), '\0');
  std::size_t m = back.size();
  ASSERT_EQ(BrotliDecoderDecompress(n, out.data(), &m, reinterpret_cast<uint8_t*>(back.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(back, data);
}

TEST(WindowsLibsTest, Ed25519SignaturesVerifyAndATamperedMessageFails) {
  // Has to come before the other libsodium calls. It returns 1 when the library is already
  // initialised, so only a negative result is a failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string message = "kavrin 0.1.0 güncelleme paketi";
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk);
  EXPECT_EQ(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), pk),
            0);
  message[0] = 'K';
  EXPECT_NE(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), pk),
            0);
  // minisign hashes the file with BLAKE2b-512 before signing.
  unsigned char h[crypto_generichash_BYTES_MAX];
  EXPECT_EQ(crypto_generichash(h, sizeof h, nullptr, 0, nullptr, 0), 0);
}

// A one-connection-at-a-time HTTP server on a loopback port of its own, with Winsock.
class LoopbackServer {
 public:
  // Port 0 in the zeroed address lets the system choose a free port, which getsockname then reads
  // back. Listening starts before the constructor returns, so a client can connect at once even if
  // the thread has not reached accept yet.
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // Closing the listener makes the blocked accept fail, which ends serve. Joining first would wait
  // forever.
  ~LoopbackServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string request;
      char buf[4096];
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // headers, or until the client closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, n);
      }
      if (request.rfind("GET ", 0) == 0) {
        ++requests_;
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                            "\r\nConnection: close\r\n\r\n" + body_;
        send(c, reply.data(), static_cast<int>(reply.size()), 0);
      }
      // Ends the reply, then reads until the client closes. Closing a socket with unread input can
      // reset the connection and lose the tail of the body.
      shutdown(c, SD_SEND);
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
      closesocket(c);
    }
  }
  std::string body_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// curl's write callback, called once per received chunk. Returning anything but the full byte
// count would make curl abort the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Appends to body without clearing it, so callers pass an empty string.
CURLcode fetch(const std::string& url, std::string& body) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Bypasses any proxy named in the environment, which could not reach this process's loopback
  // port.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  return rc;
}

class WindowsCurlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
};

TEST_F(WindowsCurlTest, SchannelIsTheOnlyTlsAndOnlyHttpIsBuiltIn) {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(v->ssl_version, nullptr);
  EXPECT_STREQ(v->ssl_version, "Schannel");
  EXPECT_TRUE(v->features & CURL_VERSION_SSL);
  EXPECT_TRUE(v->features & CURL_VERSION_LIBZ);
  std::vector<std::string> protocols;
  for (auto p = v->protocols; *p; ++p) protocols.emplace_back(*p);
  EXPECT_EQ(protocols, (std::vector<std::string>{"http", "https"}));
}

TEST_F(WindowsCurlTest, LoopbackFetchesItsBodyAndRefusesOtherSchemes) {
  const std::string body = varied_bytes(1 << 20);
  LoopbackServer server(body);
  std::string got;
  ASSERT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/paket.zip", got),
            CURLE_OK);
  EXPECT_EQ(got.size(), body.size());
  // Compared as a bool so that a mismatch does not print a megabyte of bytes.
  EXPECT_TRUE(got == body);
  // A plain server spoken to over https: Schannel's handshake fails, nothing is read as a body.
  std::string tls;
  // The handshake bytes are not expected to hold a blank line, so the server keeps reading while
  // the client waits for an answer. The 10-second connect timeout covers the TLS handshake and
  // bounds that wait.
  EXPECT_NE(fetch("https://127.0.0.1:" + std::to_string(server.port()) + "/", tls), CURLE_OK);
  EXPECT_TRUE(tls.empty());
  std::string file;
  EXPECT_EQ(fetch("file:///C:/windows/win.ini", file), CURLE_UNSUPPORTED_PROTOCOL);
}

}  // namespace
}  // namespace kavrin
