/*
 * Serves the page's HTTP requests as a platform service in separate steps. "fetch" checks the
 * request and queues it, answering with an id; "fetch_send" then asks for the response head and
 * "fetch_read_body" for the body, piece by piece, while the cancel operations end it early. Each
 * id leads to a FetchJob in the shared FetchState, whose fields are read and changed under the
 * job's mutex. A call that comes before its data leaves its reply in the job instead of blocking,
 * and locks are released before replies are sent.
 */
#include "platform/page_fetch.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/bridge_protocol.hpp"
#include "platform/minisign.hpp"
#include "platform/page_body_server.hpp"
#include "platform/page_fetch_job.hpp"
#include "platform/resources.hpp"

namespace kavrin::platform {

namespace {

using fetch::FetchJob;
using fetch::FetchState;
using fetch::lower;
using fetch::PageRequest;

// 2 MiB, or 2097152 bytes: the bound for joining chunks into one reply, though a single larger
// chunk still goes out whole.
constexpr std::size_t kMaxChunkToPage = 2u << 20;

// What the page may not set: the jar owns cookies, and the transport owns framing.
bool page_may_send(std::string_view lower_name) {
  // The comparison is exact, so the caller must pass the name in lower case, as read_request does
  // through lower().
  static constexpr std::string_view kRefused[] = {"cookie",
                                                  "cookie2",
                                                  "host",
                                                  "content-length",
                                                  "transfer-encoding",
                                                  "connection",
                                                  "keep-alive",
                                                  "expect",
                                                  "te",
                                                  "trailer",
                                                  "upgrade",
                                                  "proxy-connection",
                                                  "accept-encoding"};
  for (auto name : kRefused)
    if (lower_name == name) return false;
  return !lower_name.starts_with("proxy-");
}

// A count or an id: a whole number, not negative.
std::optional<std::uint64_t> whole_number(const json* v) {
  // Fractional numbers are refused even when whole, such as 3.0. An integer may be stored signed
  // or unsigned, so the sign is checked only for the signed form.
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  auto n = v->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint64_t> rid_of(const json& args) {
  return whole_number(member(args, "rid"));
}

// The characters HTTP allows in a method or header name. Blanks, colons and line breaks are not
// among them, so a name cannot run into its value or start another line. Setting bit 0x20 folds
// letter case: 'A' (0x41) is tested as 'a' (0x61).
bool valid_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The page's request, read and checked; the failure text otherwise.
Result<PageRequest> read_request(const json& args, const FetchScope& scope) {
  using R = Result<PageRequest>;
  const json* config = member(args, "clientConfig");
  if (config == nullptr || !config->is_object()) return R::fail("fetch needs `clientConfig`");
  const json* url = member(*config, "url");
  if (url == nullptr || !url->is_string()) return R::fail("fetch needs `clientConfig.url`");
  const std::string& text = url->get_ref<const std::string&>();
  auto parsed = parse_web_url(text);
  // An unreadable address and one outside the scope get the same refusal, before anything is
  // queued.
  if (!parsed || !scope_admits(scope, *parsed)) return R::fail(scope_refusal(text));

  PageRequest req;
  req.url = std::move(*parsed);
  req.method = "GET";
  if (const json* m = member(*config, "method"); m != nullptr && !m->is_null()) {
    if (!m->is_string() || !valid_token(m->get_ref<const std::string&>()))
      return R::fail("fetch: invalid method");
    req.method = m->get<std::string>();
    // Only ASCII letters change, whatever the locale, so "get" becomes "GET".
    for (char& c : req.method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (const json* headers = member(*config, "headers"); headers != nullptr && !headers->is_null()) {
    if (!headers->is_array()) return R::fail("fetch: headers must be a list of pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return R::fail("fetch: headers must be a list of pairs");
      const std::string& name = pair[0].get_ref<const std::string&>();
      const std::string& value = pair[1].get_ref<const std::string&>();
      // The explicit length 3 keeps the NUL in the search set; without it the set would end after
      // the line feed. A line break in a value would otherwise begin a header of its own.
      if (!valid_token(name) ||
          value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return R::fail(fmt::format("fetch: invalid header {}", valid_token(name) ? name : "name"));
      // A header the page may not set is dropped without failing the request, unlike a malformed
      // one.
      if (page_may_send(lower(name))) req.headers.push_back({name, value});
    }
  }
  if (const json* data = member(*config, "data"); data != nullptr && !data->is_null()) {
    if (!data->is_string()) return R::fail("fetch: data must be base64 text");
    auto bytes = base64_decode(data->get_ref<const std::string&>());
    if (!bytes) return R::fail("fetch: data must be base64 text");
    req.body = std::move(*bytes);
  }
  if (const json* m = member(*config, "maxRedirections"); m != nullptr && !m->is_null()) {
    auto count = whole_number(m);
    if (!count) return R::fail("fetch: maxRedirections must be a count");
    // Clamped while still 64 bits wide, so a huge count cannot change its value in the cast to
    // long: 5000 becomes 100.
    req.max_redirections = static_cast<long>(std::min<std::uint64_t>(*count, 100));
  }
  if (const json* t = member(*config, "connectTimeout"); t != nullptr && !t->is_null()) {
    auto ms = whole_number(t);
    if (!ms) return R::fail("fetch: connectTimeout must be milliseconds");
    req.connect_timeout = std::chrono::milliseconds(*ms);
  }
  return req;
}

void start_fetch(FetchState& state, const json& args, const Reply& reply) {
  auto req = read_request(args, state.settings.scope);
  if (!req) return reply.reject(json(req.error()));
  // The request is moved into the queue and the page gets only an id, which the later operations
  // must name.
  auto rid = state.enqueue(std::move(*req));
  if (!rid) return reply.reject(json(rid.error()));
  reply.resolve(json(*rid));
}

// The head now, or when it arrives.
void send_head(FetchState& state, std::uint64_t rid, FetchJob& job, const Reply& reply) {
  std::unique_lock lock(job.mu);
  if (job.head) {
    // The head is copied under the lock because the reply goes out after it is released.
    json head = *job.head;
    lock.unlock();
    reply.resolve(head);
  } else if (job.head_error) {
    std::string error = *job.head_error;
    lock.unlock();
    // The failure ends this request, so the state drops it. The job itself stays valid through the
    // shared pointer held in handle().
    state.forget(rid);
    reply.reject(json(error));
  } else {
    // Neither head nor error is here yet, so the reply waits in the job; several callers may wait
    // at once.
    job.head_waiters.push_back(reply);
  }
}

// What has arrived of the body, up to a bounded piece; or a read that waits for the next.
void read_body(FetchState& state, std::uint64_t rid, FetchJob& job, const Reply& reply) {
  std::unique_lock lock(job.mu);
  // Chunks come before the error and end checks, so bytes that arrived ahead of either still reach
  // the page first.
  if (!job.chunks.empty()) {
    std::string bytes;
    // The first chunk is taken whatever its size, so an oversized one cannot stall the body. With
    // chunks of 1.5 and 1 MiB, the first goes alone, since together they would pass 2 MiB.
    while (!job.chunks.empty() &&
           (bytes.empty() || bytes.size() + job.chunks.front().size() <= kMaxChunkToPage)) {
      bytes += job.chunks.front();
      job.buffered -= job.chunks.front().size();
      job.chunks.pop_front();
    }
    lock.unlock();
    // Draining lowered the buffered count, so whoever waits for room must look again; notifying
    // after the unlock lets it take the mutex at once.
    job.room.notify_all();
    reply.resolve(fetch::data_chunk(std::move(bytes)));
  } else if (job.body_error) {
    std::string error = *job.body_error;
    lock.unlock();
    state.forget(rid);
    reply.reject(json(error));
  } else if (job.body_done) {
    lock.unlock();
    state.forget(rid);
    reply.resolve(fetch::done_chunk());
  } else if (job.reader) {
    // The job has a single reader slot, so a second waiting read is refused and the first keeps
    // its place.
    lock.unlock();
    reply.reject(json("a body read is already waiting"));
  } else {
    // While this reply waits, the body server's claim_body refuses the job, so the body cannot go
    // out both ways.
    job.reader = reply;
    lock.unlock();
    job.room.notify_all();
  }
}

bool handle(FetchState& state, std::string_view op, const json& args, const Reply& reply) {
  if (op == "fetch") {
    start_fetch(state, args, reply);
    return true;
  }
  // Returning false tells the caller the operation is not one of these; after true, the reply has
  // been answered or is parked in a job.
  if (op != "fetch_send" && op != "fetch_read_body" && op != "fetch_cancel" &&
      op != "fetch_cancel_body")
    return false;
  auto rid = rid_of(args);
  if (!rid) {
    reply.reject(json(fmt::format("{} needs `rid`", op)));
  } else if (op == "fetch_cancel" || op == "fetch_cancel_body") {
    // No lookup comes first, so cancelling an unknown or finished id is also answered with null,
    // not an error.
    fetch::cancel(state, *rid);
    reply.resolve(json(nullptr));
  } else if (auto job = state.find(*rid); !job) {
    reply.reject(json(fmt::format("no fetch request {}", *rid)));
  } else if (op == "fetch_send") {
    send_head(state, *rid, *job, reply);
  } else {
    read_body(state, *rid, *job, reply);
  }
  return true;
}

}  // namespace

PlatformService http_service(PageFetchSettings settings) {
  // Both callbacks and the worker task share ownership, so the state outlives this function and
  // whichever of them finishes last.
  auto state = std::make_shared<FetchState>(std::move(settings));
  PlatformService service;
  service.name = "http";
  // The client and the jar are made on a worker while the window opens, so neither the
  // main thread nor the page's first fetch waits for them. The bodies' server starts before
  // the page's first call, so the fetch workers only ever read its settings.
  service.attach = [state](HostHandle& host) {
    // A filled body base means the server already runs, so attaching again starts no second one;
    // after a failed start it stays empty and the next attach tries again.
    if (std::string origin = host.page_origin(); !origin.empty() && state->body_base.empty())
      fetch::start_body_server(state, std::move(origin));
    service_pool().spawn([state] { state->ready(); });
  };
  service.handle = [state](std::string_view op, const json& args, const Reply& reply) {
    return handle(*state, op, args, reply);
  };
  return service;
}

}  // namespace kavrin::platform
