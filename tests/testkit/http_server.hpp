// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection, one request per
// connection (or, kept alive, requests one after another on it), and a handler that writes
// the raw answer piece by piece (so tests can pause between chunks, announce one length and
// send another, or hang up midway).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin::testkit {

struct HttpExchange {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // as long as its Content-Length says; empty without one
};

class HttpReply {
 public:
  virtual ~HttpReply() = default;
  // Writes the bytes at once (no delay on the socket); false once the client has gone.
  virtual bool send(std::string_view bytes) = 0;
  // Streams a file in pieces of `chunk` bytes.
  bool send_file(const std::filesystem::path& file, std::size_t chunk = 1 << 20);
  void pause(std::chrono::milliseconds how_long);
};

using HttpHandler = std::function<void(const HttpExchange&, HttpReply&)>;

// A response head: "HTTP/1.1 <status line>", Content-Length when given, Connection: close,
// the extra header lines (each ending in "\r\n"), then the blank line.
std::string http_head(int status, std::optional<std::uint64_t> length,
                      std::string_view extra_headers = "");

// The same head without Connection: close, for a server that keeps connections alive; the
// answer must then carry its length.
std::string http_keep_alive_head(int status, std::uint64_t length,
                                 std::string_view extra_headers = "");

enum class Connections {
  close_each,  // hang up after every answer
  keep_alive,  // read the next request on the same connection until the client hangs up
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(HttpHandler handler,
                              Connections connections = Connections::close_each);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port><target>"
  std::string url(std::string_view target) const;
  std::vector<HttpExchange> seen() const;
  // Connections accepted so far.
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Serves the files of a folder ("404 yok" for anything else) through `reply_file`, unless a
// route set with serve() takes the request; the route can change while requests run.
class FolderServer {
 public:
  using FileReply = std::function<void(const std::filesystem::path&, HttpReply&)>;
  FolderServer(std::filesystem::path folder, FileReply reply_file);

  void serve(HttpHandler route);
  std::string url(std::string_view target) const { return server_.url(target); }
  std::vector<HttpExchange> seen() const { return server_.seen(); }

 private:
  void handle(const HttpExchange& x, HttpReply& reply);

  std::filesystem::path folder_;
  FileReply reply_file_;
  std::mutex route_mutex_;
  HttpHandler route_;
  LoopbackHttpServer server_{[this](const HttpExchange& x, HttpReply& r) { handle(x, r); }};
};

// A loopback port with nobody listening, held (bound, never listening) for as long as the
// object lives: a port let go at once may be handed to the next server, even the test's own.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  unsigned short port() const;

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

}  // namespace kavrin::testkit
