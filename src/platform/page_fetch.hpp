// The page's HTTP fetch, performed natively: within the fetch scope on every redirect hop,
// with the persistent cookie jar. The body streams to the page as it arrives: from a loopback
// body URL when the host has a page origin, else in chunks through the bridge as it reads them.
// Operations and their answers: bridge_protocol.hpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "core/http.hpp"
#include "platform/fetch_scope.hpp"
#include "platform/host.hpp"

namespace kavrin::platform {

// How many of the page's requests run and wait at once. Each origin has its own line and its
// share of the transfers, so a flood of slow requests to one server leaves the others free.
struct FetchLimits {
  std::size_t transfers = 12;
  std::size_t transfers_per_origin = 6;
  std::size_t waiting_per_origin = 256;
  std::size_t waiting = 1024;
  // Finished answers the page has not read: while it holds either, later requests wait.
  std::size_t unread_answers = 256;
  std::size_t unread_bytes = 64u << 20;
};

struct PageFetchSettings {
  FetchScope scope;
  std::filesystem::path cookie_file;  // empty: cookies for this run only
  HttpClientSettings client;
  // How much of a body may wait for the page to read it; the transfer pauses beyond that.
  std::size_t max_buffered = 16u << 20;
  // How long a paused transfer waits for the page before it gives up.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(60)};
  FetchLimits limits;
};

// The service "http" with fetch, fetch_send, fetch_read_body, fetch_cancel and
// fetch_cancel_body. Its attach starts the bodies' loopback server for the host's page origin.
PlatformService http_service(PageFetchSettings settings);

}  // namespace kavrin::platform
