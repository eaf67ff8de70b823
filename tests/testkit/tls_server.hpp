// Python's HTTPS server on loopback with a certificate made at test time by openssl.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::testkit {

// A self-signed certificate `dir`/`name`.pem with its key `dir`/`name`.key for `san`
// (e.g. "IP:127.0.0.1" or "DNS:elsewhere.test").
bool make_certificate(const std::filesystem::path& dir, const std::string& name,
                      const std::string& san);

// Runs `handler` (Python defining `class Handler` and `import http.server, ssl, sys`) as a
// threading HTTPS server on 127.0.0.1 with `cert` and `key`; `args` follow them as sys.argv[3:].
// Ended when the object goes; port() is 0 when it did not start.
class TlsServer {
 public:
  TlsServer(const std::string& handler, const std::filesystem::path& cert,
            const std::filesystem::path& key, const std::vector<std::string>& args = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kavrin::testkit
