#include "platform/page_body_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/bridge_protocol.hpp"
#include "platform/loopback_http.hpp"
#include "platform/minisign.hpp"

namespace kavrin::platform::fetch {

namespace {

// A request head must arrive this soon after the connection opened or the last body went
// out, and a connection serves at most this many bodies.
constexpr std::chrono::milliseconds kHeadDeadline{5000};
constexpr int kMaxRequestsPerConnection = 1000;
constexpr std::chrono::milliseconds kNoWait{1};
// Anyone on the machine may connect: past this many, the longest idle one makes room.
constexpr std::size_t kMaxBodyConnections = 64;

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
    if (length && sent > *length) {
      cancel(state, rid);  // nothing more of it is wanted
      return false;
    }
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

void serve_bodies(std::shared_ptr<FetchState> state, LoopbackConnections& connections, int fd,
                  LoopbackConnections::Slot self) {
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
    // A head that is already here (the web view sends it as it connects) is read without
    // ever being idle, so strangers connecting all the while cannot shut it.
    if (!read_request_head(fd, buffer, end, Clock::now() + kNoWait)) {
      connections.set_idle(self, true);
      if (!read_request_head(fd, buffer, end, Clock::now() + kHeadDeadline)) break;
    }
    connections.set_idle(self, false);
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
  connections.leave(self);
  ::close(fd);
}

}  // namespace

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
  auto connections = std::make_shared<LoopbackConnections>(kMaxBodyConnections);
  std::thread([state, connections, fd] {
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
      auto slot = connections->admit(peer);
      if (!slot) {  // every place is busy sending a body
        ::close(peer);
        continue;
      }
      try {
        std::thread([state, connections, peer, slot = *slot] {
          serve_bodies(state, *connections, peer, slot);
        }).detach();
      } catch (const std::system_error&) {
        connections->leave(*slot);
        ::close(peer);
      }
    }
  }).detach();
  return true;
}

}  // namespace kavrin::platform::fetch
