// Many transfers on one thread over libcurl's multi interface.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/http.hpp"
#include "core/http_transfer.hpp"

namespace kavrin {

using http_detail::conclude;
using http_detail::EasyTransfer;
using http_detail::global_init;
using http_detail::prepare;

// Runs many HTTP transfers on the thread that calls step() or run(). Each request lives in a heap
// node that moves from queued_ to running_ to ended_, or straight to ended_ when it cannot start.
// A step fills the free slots, lets libcurl move data, collects the finished transfers and then
// calls their callbacks. The nodes stay at one address throughout, because the prepared handle
// keeps pointers to the request and sink inside them.
struct HttpMulti::Node {
  HttpRequest request;
  BodySink sink;
  Done done;
  // Declared after request and sink, so it is destroyed before the objects its callbacks point to.
  std::unique_ptr<EasyTransfer> easy;
  Result<HttpResponse> outcome = Result<HttpResponse>::fail({});
};

HttpMulti::HttpMulti(const HttpClient& client, std::size_t max_in_flight)
    : settings_(client.settings()), max_in_flight_(max_in_flight) {
  global_init();
  multi_ = curl_multi_init();
}

// Handles leave the multi handle and are freed before curl_multi_cleanup. Transfers still queued
// or running are dropped without a call to their done callback.
HttpMulti::~HttpMulti() {
  auto* m = static_cast<CURLM*>(multi_);
  for (auto& node : running_) {
    if (m != nullptr && node->easy) curl_multi_remove_handle(m, node->easy->easy.get());
  }
  running_.clear();
  if (m != nullptr) curl_multi_cleanup(m);
}

void HttpMulti::add(HttpRequest request, BodySink sink, Done done) {
  auto node = std::make_unique<Node>();
  node->request = std::move(request);
  node->sink = std::move(sink);
  node->done = std::move(done);
  queued_.push_back(std::move(node));
}

// Ended nodes count too, so run() keeps stepping until a refused transfer has also been reported.
std::size_t HttpMulti::active() const {
  return queued_.size() + running_.size() + ended_.size();
}

void HttpMulti::wakeup() {
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpMulti::start_queued() {
  auto* m = static_cast<CURLM*>(multi_);
  // A limit of 0 means no limit. With a limit of 2 and five queued requests, two start and three
  // wait for a free slot.
  while (!queued_.empty() && (max_in_flight_ == 0 || running_.size() < max_in_flight_)) {
    std::unique_ptr<Node> node = std::move(queued_.front());
    queued_.pop_front();
    Status refused;
    // Without a multi handle each queued request is failed here; left in the queue, it would keep
    // active() above zero and run() would never return.
    if (m == nullptr) {
      refused = "Could not start an HTTP transfer";
    } else if (auto x = prepare(settings_, node->request, node->sink, node->request.on_head); !x) {
      refused = x.error();
    } else {
      node->easy = std::move(*x);
      if (curl_multi_add_handle(m, node->easy->easy.get()) != CURLM_OK) {
        refused = "Could not start an HTTP transfer";
        node->easy.reset();
      }
    }
    if (!refused.empty()) {
      // Handed over with the transfers that end in this step, never from inside add().
      node->outcome = Result<HttpResponse>::fail(std::move(refused));
      ended_.push_back(std::move(node));
      continue;
    }
    running_.push_back(std::move(node));
  }
}

void HttpMulti::collect_ended() {
  auto* m = static_cast<CURLM*>(multi_);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // Both values are copied out first, since curl_multi_remove_handle invalidates the message.
    CURL* easy = msg->easy_handle;
    const CURLcode rc = msg->data.result;
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const auto& n) { return n->easy && n->easy->easy.get() == easy; });
    if (it == running_.end()) continue;
    std::unique_ptr<Node> node = std::move(*it);
    running_.erase(it);
    curl_multi_remove_handle(m, easy);
    // Must come before the reset below: conclude still reads the handle, its error buffer and the
    // collected response.
    node->outcome = conclude(*node->easy, rc);
    node->easy.reset();  // the connection goes back to the pool at once
    ended_.push_back(std::move(node));
  }
}

void HttpMulti::step(std::chrono::milliseconds max_wait) {
  auto* m = static_cast<CURLM*>(multi_);
  start_queued();
  if (m != nullptr && !running_.empty()) {
    int still = 0;
    curl_multi_perform(m, &still);
    collect_ended();
    // Waits only when there is nothing to report, so a finished transfer is not held back by
    // max_wait. A negative wait is raised to 0.
    if (ended_.empty()) {
      int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, max_wait.count()));
      curl_multi_poll(m, nullptr, 0, wait, nullptr);
      curl_multi_perform(m, &still);
      collect_ended();
    }
  } else if (m != nullptr && ended_.empty()) {
    // Nothing to drive: wait for a wakeup (work handed in from another thread) or the time.
    int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, max_wait.count()));
    curl_multi_poll(m, nullptr, 0, wait, nullptr);
  }
  // Callbacks may add transfers; those start on the next step.
  std::deque<std::unique_ptr<Node>> ended;
  // The callbacks run over a local list, so ended_ can change while they do.
  ended.swap(ended_);
  for (auto& node : ended) {
    if (node->done) node->done(std::move(node->outcome));
  }
  // Refills the slots just freed. A request refused here stays in ended_, and the next step
  // reports it without waiting.
  start_queued();
}

void HttpMulti::run() {
  while (active() > 0) step(std::chrono::milliseconds(1000));
}

}  // namespace kavrin
