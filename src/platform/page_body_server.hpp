// The loopback server that hands the page's fetched bodies to the web view, each once, as it
// arrives: "http://127.0.0.1:PORT/TOKEN/RID", to the page's own origin only.
#pragma once

#include <memory>
#include <string>

#include "platform/page_fetch_job.hpp"

namespace kavrin::platform::fetch {

// Listens on an ephemeral loopback port and fills in the state's body base; false when it
// cannot (the page then reads bodies through fetch_read_body).
bool start_body_server(const std::shared_ptr<FetchState>& state, std::string page_origin);

}  // namespace kavrin::platform::fetch
