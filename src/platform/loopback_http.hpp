// Reading requests on our loopback servers (local files, page fetch bodies): the head of an
// HTTP/1.x request, bounded in size and time.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"

namespace kavrin::platform {

struct LoopbackRequest {
  std::string method;
  std::string target;
  std::string version;
  HttpHeaders headers;
};

// The request line and headers of `head` (without the blank line); nullopt unless HTTP/1.x.
std::optional<LoopbackRequest> parse_request_head(std::string_view head);

// Reads from `fd` until `buffer` holds a whole head (its end at `end`) or the deadline passes;
// false to close the connection.
bool read_request_head(int fd, std::string& buffer, std::size_t& end,
                       std::chrono::steady_clock::time_point deadline);

bool iequals_ascii(std::string_view a, std::string_view b);

// Whether the request carries a body (our servers answer none and close after such a request).
bool has_request_body(const LoopbackRequest& r);

// Whether the peer wants the connection kept after this request.
bool wants_keep_alive(const LoopbackRequest& r);

// The open connections of a loopback server. Anyone on the machine may connect, knowing no
// secret; so when the server is full, the connection that has waited longest for a request
// head is shut to make room, and no number of silent peers keeps our page out. Failing that,
// the oldest one whose first bytes no thread has looked at yet: peers that send a byte as they
// connect would otherwise fill every place before their threads start.
class LoopbackConnections {
 public:
  enum class State {
    Idle,      // waiting for its next request head
    Starting,  // sent bytes its thread has not looked at yet
    Busy,      // a request is being answered
  };
  struct Connection {
    int fd;
    State state;
  };
  using Slot = std::list<Connection>::iterator;

  explicit LoopbackConnections(std::size_t limit) : limit_(limit) {}

  // A place for `fd`, idle unless it has sent bytes already; nullopt when every place is busy
  // answering a request.
  std::optional<Slot> admit(int fd);
  void set_idle(Slot slot, bool idle);
  // Before the connection's socket closes, so its number is never shut twice.
  void leave(Slot slot);
  std::size_t size() const;

 private:
  std::size_t limit_;
  mutable std::mutex mu_;
  std::list<Connection> open_;  // the idle ones in the order they became idle
};

}  // namespace kavrin::platform
