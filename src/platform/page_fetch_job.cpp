#include "platform/page_fetch_job.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/bridge_protocol.hpp"
#include "platform/minisign.hpp"

namespace kavrin::platform::fetch {

namespace {

constexpr auto kUnreadLifetime = std::chrono::minutes(5);
constexpr auto kSweepEvery = std::chrono::seconds(5);
// A worker held back by unread answers looks again this often (answers expire meanwhile).
constexpr auto kHeldRecheck = std::chrono::seconds(1);

// Dropped when a redirect leaves the origin the page addressed.
bool is_credential(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "proxy-authorization";
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::int64_t unix_now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// The one Content-Length of an answer, if it has exactly one that reads as a count.
std::optional<std::uint64_t> announced_length(const HttpHeaders& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& h : headers) {
    if (lower(h.name) != "content-length") continue;
    if (length || h.value.empty() || h.value.size() > 19 ||
        h.value.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    length = std::stoull(h.value);
  }
  return length;
}

// Hands the head to the page (now, or when it asks).
void publish_head(FetchJob& job, json head, std::optional<std::uint64_t> length) {
  std::vector<Reply> waiters;
  {
    std::lock_guard lock(job.mu);
    job.head = head;
    job.length = length;
    waiters.swap(job.head_waiters);
  }
  for (auto& w : waiters) w.resolve(head);
}

// The transfer failed: before the head the page's fetch fails, after it the body read does.
void fail(FetchJob& job, const std::string& error) {
  std::vector<Reply> waiters;
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job.mu);
    job.ended = Clock::now();
    if (!job.head) {
      job.head_error = error;
      waiters.swap(job.head_waiters);
    } else {
      job.body_error = error;
      job.chunks.clear();
      job.buffered = 0;
      reader.swap(job.reader);
    }
  }
  job.arrived.notify_all();
  for (auto& w : waiters) w.reject(json(error));
  if (reader) reader->reject(json(error));
}

void finish_body(FetchJob& job) {
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job.mu);
    job.ended = Clock::now();
    job.body_done = true;
    if (job.chunks.empty()) reader.swap(job.reader);
  }
  job.arrived.notify_all();
  if (reader) reader->resolve(done_chunk());
}

// Hands a chunk to a waiting read, or keeps it; waits while the page has enough unread.
// A waiting read only ever exists while nothing is kept.
Status push_chunk(FetchJob& job, std::string_view chunk, const PageFetchSettings& settings) {
  std::optional<Reply> reader;
  {
    std::unique_lock lock(job.mu);
    bool has_room = job.room.wait_for(lock, settings.read_timeout, [&] {
      return job.cancelled || job.reader || job.buffered < settings.max_buffered;
    });
    if (job.cancelled) return std::string(kCancelled);
    if (!has_room) return "the page stopped reading the response body";
    if (job.reader) {
      reader.swap(job.reader);
    } else {
      job.chunks.emplace_back(chunk);
      job.buffered += chunk.size();
      lock.unlock();
      job.arrived.notify_all();
      return "";
    }
  }
  reader->resolve(data_chunk(std::string(chunk)));
  return "";
}

// The head as the page sees it: the server's headers but its cookies, and where the body
// streams from.
json page_head(const FetchState& state, const HttpResponse& head, const WebUrl& url,
               std::uint64_t rid) {
  json headers = json::array();
  for (const auto& h : head.headers) {
    std::string name = lower(h.name);
    if (name == "set-cookie" || name == "set-cookie2") continue;  // cookies stay native
    headers.push_back(json::array({h.name, h.value}));
  }
  json answer = json::object();
  answer["status"] = head.status;
  answer["statusText"] = std::string(reason_phrase(head.status));
  answer["url"] = url.normalized;
  answer["headers"] = std::move(headers);
  answer["rid"] = rid;
  if (!state.body_base.empty()) answer["body"] = fmt::format("{}{}", state.body_base, rid);
  return answer;
}

// One hop of the page's request: its headers (credentials only to the first origin) and the
// jar's cookies for this URL.
HttpRequest hop_request(FetchState& state, const PageRequest& page, const WebUrl& url,
                        bool credentials) {
  HttpRequest req;
  req.method = page.method;
  req.url = url.normalized;
  req.max_redirects = 0;  // each hop is checked against the scope here
  for (const auto& h : page.headers)
    if (credentials || !is_credential(lower(h.name))) req.headers.push_back(h);
  if (std::string cookies = state.jar().header_for(url, unix_now()); !cookies.empty())
    req.headers.push_back({"Cookie", std::move(cookies)});
  req.body = page.body;
  return req;
}

// The request as a redirect with `status` changes it: a 303, and a 301 or 302 after a POST,
// go on as a GET without the body.
void follow_redirect(PageRequest& page, int status) {
  if (!((status == 303 && page.method != "HEAD") ||
        ((status == 301 || status == 302) && page.method == "POST")))
    return;
  page.method = "GET";
  page.body.clear();
  std::erase_if(page.headers, [](const HttpHeader& h) {
    std::string name = lower(h.name);
    return name == "content-type" || name == "content-encoding" || name == "content-language" ||
           name == "content-location";
  });
}

void run_request(FetchState& state, FetchJob& job, std::uint64_t rid, PageRequest page) {
  const PageFetchSettings& settings = state.settings;
  WebUrl url = page.url;
  const std::string first_origin = origin_key(url);
  bool credentials = true;
  for (long hop = 0;; ++hop) {
    {
      std::lock_guard lock(job.mu);
      if (job.cancelled) return;
    }
    HttpRequest req = hop_request(state, page, url, credentials);
    bool redirected = false;
    std::string location;
    req.on_head = [&](const HttpResponse& head) {
      state.jar().store(url, head.headers, unix_now());
      const std::string* loc = find_header(head.headers, "Location");
      if (is_redirect(head.status) && loc != nullptr && page.max_redirections > 0) {
        redirected = true;
        location = *loc;
        return false;
      }
      // A HEAD answer, a 1xx, 204 or 304 has no body, whatever length its head announces.
      const bool bodiless = lower(page.method) == "head" || head.status < 200 ||
                            head.status == 204 || head.status == 304;
      publish_head(job, page_head(state, head, url, rid),
                   bodiless ? std::optional<std::uint64_t>(0) : announced_length(head.headers));
      return true;
    };
    BodySink sink = [&](std::string_view chunk) { return push_chunk(job, chunk, settings); };
    Result<HttpResponse> outcome = Result<HttpResponse>::fail("");
    if (page.connect_timeout) {
      HttpClientSettings per_request = settings.client;
      per_request.connect_timeout = *page.connect_timeout;
      outcome = HttpClient(per_request).send(req, sink);
    } else {
      outcome = state.client().send(req, sink);
    }
    if (!outcome) return fail(job, outcome.error());
    if (!redirected) return finish_body(job);
    if (hop + 1 > page.max_redirections) return fail(job, "too many redirects");
    auto next = resolve_web_url(url.normalized, location);
    if (!next || !scope_admits(settings.scope, *next)) {
      // The target came from a server: its query may hold a token, so it is not shown.
      return fail(job, scope_refusal(redact_url(next ? next->normalized : location)));
    }
    if (origin_key(*next) != first_origin) credentials = false;
    follow_redirect(page, outcome->status);
    url = std::move(*next);
  }
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

json data_chunk(std::string bytes) {
  json j = json::object();
  j["data"] = base64_encode(bytes);
  j["done"] = false;
  return j;
}

json done_chunk() {
  json j = json::object();
  j["data"] = "";
  j["done"] = true;
  return j;
}

HttpClient& FetchState::client() {
  ready();
  return *client_;
}

CookieJar& FetchState::jar() {
  ready();
  return *jar_;
}

void FetchState::ready() {
  std::call_once(ready_once_, [this] {
    client_.emplace(settings.client);
    jar_.emplace(settings.cookie_file);
  });
}

std::shared_ptr<FetchJob> FetchState::find(std::uint64_t rid) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(rid);
  return it == jobs_.end() ? nullptr : it->second;
}

void FetchState::forget(std::uint64_t rid) {
  {
    std::lock_guard lock(mu_);
    jobs_.erase(rid);
  }
  read_.notify_all();
}

void FetchState::withdraw(std::uint64_t rid) {
  std::lock_guard lock(mu_);
  for (auto& [origin, line] : lines_) {
    auto it = std::find_if(line.waiting.begin(), line.waiting.end(),
                           [&](const Waiting& w) { return w.rid == rid; });
    if (it == line.waiting.end()) continue;
    line.waiting.erase(it);
    --waiting_;
    return;
  }
}

std::size_t FetchState::transfers_running() {
  std::lock_guard lock(mu_);
  return running_;
}

Result<std::uint64_t> FetchState::enqueue(PageRequest request) {
  using R = Result<std::uint64_t>;
  const FetchLimits& limits = settings.limits;
  std::string origin = origin_key(request.url);
  std::uint64_t rid = 0;
  bool start_worker = false;
  {
    std::lock_guard lock(mu_);
    drop_expired();
    Line& line = lines_[origin];
    if (line.waiting.size() >= limits.waiting_per_origin || waiting_ >= limits.waiting) {
      if (line.waiting.empty() && line.running == 0) lines_.erase(origin);
      return R::fail(std::string(kTooManyWaiting));
    }
    rid = next_rid_++;
    auto job = std::make_shared<FetchJob>();
    jobs_.emplace(rid, job);
    line.waiting.push_back({origin, rid, std::move(job), std::move(request)});
    ++waiting_;
    // A worker takes the next request in turn when its transfer ends; a new one starts only
    // for a request that could run now and that no idle worker is about to take.
    std::size_t startable = 0;
    for (const auto& [key, l] : lines_)
      if (l.running < limits.transfers_per_origin)
        startable += std::min(l.waiting.size(), limits.transfers_per_origin - l.running);
    if (workers_ < limits.transfers && startable > workers_ - running_) {
      ++workers_;
      start_worker = true;
    }
  }
  if (start_worker) {
    try {
      std::thread([self = shared_from_this()] { self->run_transfers(); }).detach();
    } catch (const std::system_error&) {
      std::lock_guard lock(mu_);
      --workers_;
      // With a worker still running the request gets its turn; without one it never would.
      if (workers_ == 0) {
        Line& line = lines_[origin];
        std::erase_if(line.waiting, [&](const Waiting& w) { return w.rid == rid; });
        --waiting_;
        jobs_.erase(rid);
        return R::fail("İstek başlatılamadı: sistem yeni bir iş parçacığı açmadı.");
      }
    }
  }
  return rid;
}

// The next request in turn: origins take turns, each within its share of the transfers.
std::optional<FetchState::Waiting> FetchState::take_next(bool& held) {
  const FetchLimits& limits = settings.limits;
  held = false;
  while (running_ < limits.transfers && waiting_ > 0) {
    if (unread_hold()) {
      held = true;
      return std::nullopt;
    }
    auto start = lines_.upper_bound(last_turn_);
    auto it = start;
    std::optional<Waiting> next;
    for (std::size_t seen = 0; seen < lines_.size() && !next; ++seen) {
      if (it == lines_.end()) it = lines_.begin();
      Line& line = it->second;
      if (!line.waiting.empty() && line.running < limits.transfers_per_origin) {
        next = std::move(line.waiting.front());
        line.waiting.pop_front();
        --waiting_;
        last_turn_ = it->first;
      } else {
        ++it;
      }
    }
    if (!next) return std::nullopt;
    {
      std::lock_guard job_lock(next->job->mu);
      if (next->job->cancelled) continue;
    }
    ++running_;
    ++lines_[next->origin].running;
    return next;
  }
  return std::nullopt;
}

void FetchState::run_transfers() {
  for (;;) {
    std::optional<Waiting> next;
    {
      std::unique_lock lock(mu_);
      bool held = false;
      // While the page holds too many unread answers the line waits for it to read them.
      while (!(next = take_next(held)) && held) {
        read_.wait_for(lock, kHeldRecheck);
        drop_expired();
      }
      if (!next) {
        --workers_;
        return;
      }
    }
    run_request(*this, *next->job, next->rid, std::move(next->request));
    ended(next->rid);
    std::lock_guard lock(mu_);
    --running_;
    auto line = lines_.find(next->origin);
    if (line != lines_.end() && --line->second.running == 0 && line->second.waiting.empty())
      lines_.erase(line);
  }
}

void FetchState::ended(std::uint64_t rid) {
  std::lock_guard lock(mu_);
  if (jobs_.contains(rid)) unread_.push_back(rid);  // else read to its end, or cancelled
}

// Finished answers wait for the page with their whole body in memory: while it holds too
// many, or too many bytes, no further transfer starts. Bodies the body server is streaming
// are the web view's to read and not counted.
bool FetchState::unread_hold() {
  const FetchLimits& limits = settings.limits;
  std::erase_if(unread_, [&](std::uint64_t rid) { return !jobs_.contains(rid); });
  std::size_t count = 0, bytes = 0;
  for (std::uint64_t rid : unread_) {
    FetchJob& job = *jobs_.at(rid);
    std::lock_guard job_lock(job.mu);
    if (job.streamed) continue;
    ++count;
    bytes += job.buffered;
  }
  return count >= limits.unread_answers || bytes >= limits.unread_bytes;
}

// Answers the page never read are let go after a while. A look over all of them now and
// then is enough: a flood of fetches must not pay for it on each one.
void FetchState::drop_expired() {
  const auto now = Clock::now();
  if (last_sweep_ && now - *last_sweep_ < kSweepEvery) return;
  last_sweep_ = now;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    std::lock_guard job_lock(it->second->mu);
    if (it->second->ended && now - *it->second->ended > kUnreadLifetime)
      it = jobs_.erase(it);
    else
      ++it;
  }
  read_.notify_all();
}

void cancel(FetchState& state, std::uint64_t rid) {
  auto job = state.find(rid);
  state.forget(rid);
  state.withdraw(rid);
  if (!job) return;
  std::vector<Reply> waiters;
  std::optional<Reply> reader;
  {
    std::lock_guard lock(job->mu);
    job->cancelled = true;
    job->chunks.clear();
    job->buffered = 0;
    waiters.swap(job->head_waiters);
    reader.swap(job->reader);
  }
  job->room.notify_all();
  job->arrived.notify_all();
  for (auto& w : waiters) w.reject(json(std::string(kCancelled)));
  if (reader) reader->reject(json(std::string(kCancelled)));
}

}  // namespace kavrin::platform::fetch
