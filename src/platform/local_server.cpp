#include "platform/local_server.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <asio.hpp>

#include "core/http.hpp"
#include "platform/bridge_protocol.hpp"
#include "platform/local_files.hpp"
#include "platform/loopback_http.hpp"

namespace kavrin::platform {

namespace {

constexpr std::size_t kPiece = 256 * 1024;
constexpr int kMaxRequestsPerConnection = 1000;
constexpr std::size_t kMaxConnections = 64;  // media elements open a few; nobody needs more
// A request head must arrive whole this soon after the connection opened or the last answer
// went out; a peer that sends nothing, or a byte now and then, is let go.
constexpr std::chrono::milliseconds kHeadDeadline{5000};

using Request = LoopbackRequest;

}  // namespace

struct LocalFileServer::State {
  State(const FolderScope& s, std::string o) : scope(s), origin(std::move(o)), acceptor(io) {}
  const FolderScope& scope;
  std::string origin;
  std::string token;
  std::string base;
  int port = 0;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
  std::atomic<bool> stopping{false};

  LoopbackConnections connections{kMaxConnections};

  bool host_ok(const Request& r) const {
    const std::string* host = find_header(r.headers, "Host");
    if (host == nullptr) return r.version == "HTTP/1.0";
    return *host == fmt::format("127.0.0.1:{}", port) || *host == fmt::format("localhost:{}", port);
  }

  FileAnswer answer(const Request& r) const {
    const std::string prefix = "/" + token + "/";
    std::string_view target = r.target;
    // The query is no part of the file name; a '?' in a name has to arrive as "%3F".
    target = target.substr(0, target.find('?'));
    // The size test goes first so that the piece compared is exactly as long as prefix.
    if (!host_ok(r) || target.size() < prefix.size() ||
        !same_secret(target.substr(0, prefix.size()), prefix)) {
      FileAnswer refused;
      refused.status = 403;
      refused.headers.push_back({"Content-Length", "0"});
      return refused;
    }
    const std::string* range = find_header(r.headers, "Range");
    // The - 1 keeps the token's closing slash: "/T/%2Fhome/a" passes on "/%2Fhome/a", and
    // asset_url_path drops that one slash.
    return answer_local_file(scope, r.method, target.substr(prefix.size() - 1), range ? *range : "",
                             origin);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

void serve_connection(std::shared_ptr<LocalFileServer::State> state, asio::ip::tcp::socket& socket,
                      LoopbackConnections::Slot self) {
  // A stalled reader is let go.
  timeval timeout{30, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string buffer;
  std::vector<char> piece(kPiece);
  asio::error_code ec;
  for (int served = 0; served < kMaxRequestsPerConnection; ++served) {
    std::size_t end = 0;
    // While idle, the connection may be shut by admit to make room; once marked busy below, it is
    // no longer a candidate and its answer is not cut off.
    state->connections.set_idle(self, true);
    if (!read_request_head(socket.native_handle(), buffer, end, Clock::now() + kHeadDeadline))
      return;
    state->connections.set_idle(self, false);
    auto request = parse_request_head(std::string_view(buffer).substr(0, end));
    // Drops the head and the four bytes of "\r\n\r\n". What follows is the start of a pipelined
    // request and stays for the next round.
    buffer.erase(0, end + 4);
    if (!request) return;
    // The body is not read, and its bytes would be taken for the next head, so such a request gets
    // a 405 and the connection closes.
    const bool has_body = has_request_body(*request);
    bool keep_alive = !has_body && wants_keep_alive(*request);

    FileAnswer a = has_body ? FileAnswer{} : state->answer(*request);
    if (has_body) {
      a.status = 405;
      a.headers.push_back({"Content-Length", "0"});
    }
    std::string head = fmt::format("HTTP/1.1 {}\r\n", status_text(a.status));
    for (const auto& h : a.headers) head += fmt::format("{}: {}\r\n", h.name, h.value);
    head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    asio::write(socket, asio::buffer(head), ec);
    // Zero without a descriptor, as for a refusal or a HEAD, so nothing follows the head.
    std::uint64_t offset = a.offset, left = a.fd >= 0 ? a.length : 0;
    while (!ec && left > 0) {
      ssize_t n = ::pread(a.fd, piece.data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)),
                          static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank: the peer sees a short body
      asio::write(socket, asio::buffer(piece.data(), static_cast<std::size_t>(n)), ec);
      offset += static_cast<std::uint64_t>(n);
      left -= static_cast<std::uint64_t>(n);
    }
    if (a.fd >= 0) ::close(a.fd);
    // After a short body the peer still expects the promised bytes and would take the next answer
    // for them, so the connection has to end.
    if (ec || left > 0 || !keep_alive) return;
  }
}

}  // namespace

LocalFileServer::LocalFileServer(const FolderScope& scope, std::string app_origin)
    : state_(std::make_shared<State>(scope, std::move(app_origin))) {
  asio::error_code ec;
  asio::ip::tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(loopback.protocol(), ec);
  if (!ec) state_->acceptor.bind(loopback, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return;
  // The endpoint was bound to port 0, so the number the system chose is read back here.
  state_->port = state_->acceptor.local_endpoint(ec).port();
  if (ec) return;
  state_->token = new_bridge_token();
  state_->base = fmt::format("http://127.0.0.1:{}/{}/", state_->port, state_->token);
  // Captures the state and not this, so the thread can finish after the destructor has returned.
  std::thread([state = state_] {
    for (;;) {
      asio::ip::tcp::socket socket(state->io);
      asio::error_code accept_error;
      state->acceptor.accept(socket, accept_error);
      // The destructor sets stopping before it shuts the acceptor, so a woken accept finds it set
      // whatever error it returned.
      if (state->stopping) return;
      if (accept_error) {
        if (accept_error == asio::error::bad_descriptor) return;
        continue;
      }
      auto slot = state->connections.admit(socket.native_handle());
      if (!slot) continue;  // all busy: the socket closes as it goes
      // The socket closes only when the lambda is destroyed, after leave, so the list holds no
      // number the system may have given to another socket.
      std::thread([state, s = std::move(socket), slot = *slot]() mutable {
        serve_connection(state, s, slot);
        state->connections.leave(slot);
      }).detach();
    }
  }).detach();
}

LocalFileServer::~LocalFileServer() {
  state_->stopping = true;
  // Wakes the blocked accept; the thread ends on its own.
  if (state_->acceptor.is_open()) ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
}

const std::string& LocalFileServer::base() const {
  return state_->base;
}

}  // namespace kavrin::platform
