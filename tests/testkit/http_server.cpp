/*
 * Runs a loopback HTTP server on blocking asio sockets. One thread accepts connections and gives
 * each its own worker, which parses a request, records it and then lets the handler write the raw
 * answer. The threads share the State object: its mutex guards the records, the counter and the
 * set of kept sockets, and an atomic flag tells them to stop. FolderServer adds file lookup and a
 * replaceable route on top, while ClosedPort only binds a port.
 */
#include "testkit/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <asio.hpp>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace kavrin::testkit {
namespace {

// Header names compare without regard to case. Only ASCII letters are folded ('A' is 65, 'a' is
// 97, hence 32), whatever the locale.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Any other code still gets a well-formed status line, such as "HTTP/1.1 418 Status".
      return "Status";
  }
}

// Borrows the socket, which must outlive the reply; serve() keeps both on its stack and makes a
// new reply for each request.
class SocketReply : public HttpReply {
 public:
  explicit SocketReply(asio::ip::tcp::socket& socket) : socket_(socket) {}
  bool send(std::string_view bytes) override {
    asio::error_code ec;
    // asio::write repeats until all bytes are handed over or an error occurs, so true never means
    // a partial write. It does not mean that the client has read them.
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

 private:
  asio::ip::tcp::socket& socket_;
};

}  // namespace

bool HttpReply::send_file(const std::filesystem::path& file, std::size_t chunk) {
  std::ifstream in(file, std::ios::binary);
  std::string buffer(chunk, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail state, but its bytes still count: 2.5
    // MiB in pieces of 1 MiB goes out as 1, 1 and 0.5. A file that cannot be opened skips the
    // loop, sends nothing and returns true.
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!send(std::string_view(buffer.data(), got))) return false;
  }
  return true;
}

void HttpReply::pause(std::chrono::milliseconds how_long) {
  std::this_thread::sleep_for(how_long);
}

std::string http_head(int status, std::optional<std::uint64_t> length,
                      std::string_view extra_headers) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, phrase(status));
  // Without a length the client finds the end of the body by the connection closing.
  if (length) head += fmt::format("Content-Length: {}\r\n", *length);
  head += "Connection: close\r\n";
  head += extra_headers;
  head += "\r\n";
  return head;
}

std::string http_keep_alive_head(int status, std::uint64_t length, std::string_view extra_headers) {
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\n", status, phrase(status), length);
  head += extra_headers;
  head += "\r\n";
  return head;
}

struct LoopbackHttpServer::State {
  // Port 0 lets the system pick a free port, which is read back for url(). The acceptor already
  // listens when the constructor returns, so early clients queue until the accepting thread runs.
  explicit State(HttpHandler h)
      : handler(std::move(h)), acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {
    port = acceptor.local_endpoint().port();
  }

  void accept_loop() {
    while (true) {
      asio::ip::tcp::socket socket(io);
      asio::error_code ec;
      acceptor.accept(socket, ec);
      // Tested before the error and before counting, because the destructor wakes accept() with a
      // real connection that succeeds and must be neither counted nor served.
      if (stopping) return;
      if (ec) continue;
      std::lock_guard lock(mutex);
      ++accepted;
      workers.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    // Small pieces leave at once instead of being held back to be merged, so a handler's pauses
    // show on the client's side.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // Lives as long as the connection: a read may bring in the start of the next request along
    // with the current one, and those bytes must not be lost.
    asio::streambuf buffer;
    const bool keep_alive = connections_mode == Connections::keep_alive;
    if (keep_alive) {
      std::lock_guard lock(mutex);
      // Lets the destructor shut the socket down and so wake a worker that is blocked waiting for
      // the next request.
      open_sockets.insert(socket.native_handle());
    }
    do {
      auto x = read_exchange(socket, buffer, keep_alive);
      if (!x) break;
      {
        // Recorded before the handler runs, so a client that has its answer will find its request
        // in seen(). The lock ends here so that a slow handler does not hold up other connections.
        std::lock_guard lock(mutex);
        seen.push_back(*x);
      }
      SocketReply reply(socket);
      handler(*x, reply);
    } while (keep_alive && !stopping);
    if (keep_alive) {
      std::lock_guard lock(mutex);
      // Must come before the socket closes at the end of this function: the system may reuse the
      // handle's number, and the destructor would then shut down an unrelated socket.
      open_sockets.erase(socket.native_handle());
    }
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  // The next request on the connection; on a kept connection what follows it stays in
  // `buffer`, on a closing one a body without a length is what came with the head.
  static std::optional<HttpExchange> read_exchange(asio::ip::tcp::socket& socket,
                                                   asio::streambuf& buffer, bool keep_alive) {
    asio::error_code ec;
    // The count ends with the blank line, though the buffer may already hold more than that.
    std::size_t head_size = asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return std::nullopt;
    std::string head(asio::buffers_begin(buffer.data()),
                     asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(head_size));
    buffer.consume(head_size);
    HttpExchange x;
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = std::string_view(head).substr(0, line_end);
    std::size_t sp1 = request_line.find(' ');
    // Searching from the end keeps a target with spaces in one piece. For "GET /a HTTP/1.1" the
    // spaces are at 3 and 6, so the target is the 2 characters from 4.
    std::size_t sp2 = request_line.rfind(' ');
    x.method = request_line.substr(0, sp1);
    x.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Stops at the closing blank line. With "GET /a HTTP/1.1" and "Host: x" the head has 28 bytes:
    // the header starts at 17, the next position is 26, and 26 + 2 is no longer below 28.
    for (std::size_t at = line_end + 2; at + 2 < head_size;) {
      std::size_t end = head.find("\r\n", at);
      std::string_view line = std::string_view(head).substr(at, end - at);
      std::size_t colon = line.find(':');
      // A line without a colon becomes a name with an empty value.
      std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      x.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      at = end + 2;
    }
    bool has_length = false;
    for (const auto& [name, value] : x.headers) {
      if (!equal_ignoring_case(name, "Content-Length")) continue;
      has_length = true;
      const std::size_t want = std::strtoull(value.c_str(), nullptr, 10);
      // Takes what arrived with the head and reads only the remainder: with a length of 10 and 4
      // bytes buffered, 6 more are read. Bytes beyond the length stay in the buffer.
      const std::size_t have = std::min(want, buffer.size());
      x.body.assign(asio::buffers_begin(buffer.data()),
                    asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(have));
      buffer.consume(have);
      if (x.body.size() < want) {
        std::string rest(want - x.body.size(), '\0');
        asio::read(socket, asio::buffer(rest), ec);
        // The client hung up before its announced length, so the request is dropped: it is neither
        // recorded nor answered.
        if (ec) return std::nullopt;
        x.body += rest;
      }
    }
    if (!has_length && !keep_alive) {
      x.body.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
      buffer.consume(buffer.size());
    }
    return x;
  }

  HttpHandler handler;
  Connections connections_mode = Connections::close_each;
  std::size_t accepted = 0;
  std::set<asio::ip::tcp::socket::native_handle_type>
      open_sockets;  // kept connections, hung up when the server stops
  // Declared before the acceptor, which is built on it; members are initialised in this order and
  // destroyed in reverse.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
  unsigned short port = 0;
  // Atomic because the accepting thread and the workers read it without taking the mutex.
  std::atomic<bool> stopping{false};
  std::thread accepting;
  std::mutex mutex;
  std::vector<std::thread> workers;
  std::vector<HttpExchange> seen;
};

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler, Connections connections)
    : state_(std::make_unique<State>(std::move(handler))) {
  // Set before the thread starts, since workers read it without a lock.
  state_->connections_mode = connections;
  state_->accepting = std::thread([s = state_.get()] { s->accept_loop(); });
}

// The order matters. The flag goes up first, so that threads woken afterwards see it; then kept
// sockets are shut down and a connection wakes accept(). Joining the accepting thread first means
// that no worker can be added while the list is walked. The workers are joined without the mutex,
// because they may need it to finish.
LoopbackHttpServer::~LoopbackHttpServer() {
  state_->stopping = true;
  {
    std::lock_guard lock(state_->mutex);
#ifdef _WIN32
    for (auto fd : state_->open_sockets) ::shutdown(fd, SD_BOTH);
#else
    for (auto fd : state_->open_sockets) ::shutdown(fd, SHUT_RDWR);
#endif
  }
  asio::ip::tcp::socket wake(state_->io);
  asio::error_code ec;
  wake.connect({asio::ip::make_address("127.0.0.1"), state_->port}, ec);
  state_->accepting.join();
  for (auto& w : state_->workers) w.join();
}

std::string LoopbackHttpServer::url(std::string_view target) const {
  return fmt::format("http://127.0.0.1:{}{}", state_->port, target);
}

std::vector<HttpExchange> LoopbackHttpServer::seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::size_t LoopbackHttpServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

// `server_` is the last member, so it starts once the folder, callback and route mutex exist, and
// it is destroyed first, joining its threads while they are still alive.
FolderServer::FolderServer(std::filesystem::path folder, FileReply reply_file)
    : folder_(std::move(folder)), reply_file_(std::move(reply_file)) {}

void FolderServer::serve(HttpHandler route) {
  std::lock_guard lock(route_mutex_);
  route_ = std::move(route);
}

void FolderServer::handle(const HttpExchange& x, HttpReply& reply) {
  HttpHandler route;
  {
    std::lock_guard lock(route_mutex_);
    // Calling a copy outside the lock lets serve() swap the route during a long answer without
    // destroying the handler that is running.
    route = route_;
  }
  if (route) return route(x, reply);
  // The leading slash has to go: appending "/a.bin" as an absolute path would replace the folder
  // instead of extending it.
  const std::filesystem::path file = folder_ / x.target.substr(1);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    // The length 3 is that of "yok" and must change with it.
    reply.send(http_head(404, 3) + "yok");
    return;
  }
  reply_file_(file, reply);
}

struct ClosedPort::Socket {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
};

ClosedPort::ClosedPort() : socket_(std::make_unique<Socket>()) {
  socket_->socket.open(asio::ip::tcp::v4());
  socket_->socket.bind({asio::ip::make_address("127.0.0.1"), 0});
}

// Defined here because unique_ptr needs the complete Socket type to delete it.
ClosedPort::~ClosedPort() = default;

unsigned short ClosedPort::port() const {
  return socket_->socket.local_endpoint().port();
}

}  // namespace kavrin::testkit
