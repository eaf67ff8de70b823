/*
 * Reads HTTP/1.x request heads from a socket, splits them into fields, and tracks which open
 * connections may be shut when a server is full. read_request_head comes first, then
 * parse_request_head on the part before the blank line; the body and keep-alive questions work on
 * the parsed result. LoopbackConnections guards its list with one mutex, and a Slot stays valid
 * from admit to leave because list iterators survive changes to other entries.
 */
#include "platform/loopback_http.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kavrin::platform {

namespace {

// Checked before each read of up to 4096 bytes, so buffer can reach 16384 + 4096 = 20480 bytes.
constexpr std::size_t kMaxHead = 16 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::optional<LoopbackRequest> parse_request_head(std::string_view head) {
  LoopbackRequest r;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // Splits at the first and last space: "GET /a HTTP/1.1" has them at 3 and 6, so the target is
  // the 2 characters from 4. With a single space both are equal and the line is refused.
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  r.version = std::string(line.substr(sp2 + 1));
  if (!r.version.starts_with("HTTP/1.")) return std::nullopt;
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    auto colon = h.find(':');
    // A line without a colon is skipped; it does not fail the request.
    if (colon == std::string_view::npos) continue;
    r.headers.push_back(
        {std::string(trim(h.substr(0, colon))), std::string(trim(h.substr(colon + 1)))});
  }
  return r;
}

bool read_request_head(int fd, std::string& buffer, std::size_t& end,
                       std::chrono::steady_clock::time_point deadline) {
  // Searched before the first read, since buffer may already hold a whole head left over from the
  // previous request.
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHead) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds to 0 and counts as expired. A negative timeout must not
    // reach poll, which would wait without limit.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char tmp[4096];
    ssize_t got = ::recv(fd, tmp, sizeof tmp, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer closed, or admit shut this connection to make room.
    if (got <= 0) return false;
    buffer.append(tmp, static_cast<std::size_t>(got));
  }
  return true;
}

// Any length but the exact text "0" counts as a body, even "00" or a malformed value.
bool has_request_body(const LoopbackRequest& r) {
  const std::string* length = find_header(r.headers, "Content-Length");
  return (length != nullptr && *length != "0") ||
         find_header(r.headers, "Transfer-Encoding") != nullptr;
}

bool wants_keep_alive(const LoopbackRequest& r) {
  const std::string* connection = find_header(r.headers, "Connection");
  return r.version == "HTTP/1.1" ? !(connection && iequals_ascii(*connection, "close"))
                                 : (connection && iequals_ascii(*connection, "keep-alive"));
}

std::optional<LoopbackConnections::Slot> LoopbackConnections::admit(int fd) {
  std::lock_guard lock(mu_);
  if (open_.size() >= limit_) {
    auto in_state = [&](State state) {
      return std::find_if(open_.begin(), open_.end(),
                          [state](const Connection& c) { return c.state == state; });
    };
    auto victim = in_state(State::Idle);
    if (victim == open_.end()) victim = in_state(State::Starting);
    if (victim == open_.end()) return std::nullopt;
    ::shutdown(victim->fd, SHUT_RDWR);  // its thread sees the end and leaves
    // The entry stays until its own thread calls leave, so the list can exceed limit_ for a while.
    // Busy with fd -1, it is not chosen or shut again.
    victim->state = State::Busy;
    victim->fd = -1;
  }
  // One that has already sent bytes is starting, not idle, until its thread looks at them.
  char byte;
  // Peeking leaves the byte for the connection's thread, and not waiting keeps a silent peer from
  // holding mu_.
  const bool sent = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  return open_.insert(open_.end(), Connection{fd, sent ? State::Starting : State::Idle});
}

void LoopbackConnections::set_idle(Slot slot, bool idle) {
  std::lock_guard lock(mu_);
  // A connection shut by admit has fd -1 and stays busy, even if its thread asks for idle before
  // noticing the shutdown.
  const bool now_idle = idle && slot->fd >= 0;
  slot->state = now_idle ? State::Idle : State::Busy;
  // Kept in the order they became idle: the first idle one is the longest idle, and the first
  // starting one the oldest (those never move).
  if (now_idle) open_.splice(open_.end(), open_, slot);
}

void LoopbackConnections::leave(Slot slot) {
  std::lock_guard lock(mu_);
  open_.erase(slot);
}

std::size_t LoopbackConnections::size() const {
  std::lock_guard lock(mu_);
  return open_.size();
}

}  // namespace kavrin::platform
