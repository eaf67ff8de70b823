// Reading requests on our loopback servers (local files, page fetch bodies): the head of an
// HTTP/1.x request, bounded in size and time.
#pragma once

#include <chrono>
#include <cstddef>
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

}  // namespace kavrin::platform
