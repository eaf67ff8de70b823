// Several transfers on one thread: the limit on transfers in flight, outcomes handed over in
// the order transfers end, refusals reported on a step, and wakeups from other threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/http.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

// A body callback that gathers the chunks into `body`.
auto gather(std::shared_ptr<std::string> body) {
  return [body = std::move(body)](std::string_view chunk) {
    body->append(chunk);
    return Status();
  };
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class HttpMultiTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::clear_proxy_environment(); }
  HttpClient client_;
};

TEST_F(HttpMultiTest, LimitsTransfersInFlightAndHandsOverInEndOrder) {
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0, max_in_flight = 0;
  std::set<std::string> released;
  testkit::LoopbackHttpServer server([&](const testkit::HttpExchange& x, testkit::HttpReply& r) {
    {
      std::unique_lock lock(mu);
      max_in_flight = std::max(max_in_flight, ++in_flight);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released.count(x.target) > 0; });
      --in_flight;
    }
    r.send(testkit::http_head(200, x.target.size()) + x.target);
  });

  HttpMulti multi(client_, 2);
  std::vector<std::string> ended;
  // A refused request takes no slot and ends on a step, in turn with the others.
  HttpRequest bad;
  bad.url = "gopher://127.0.0.1/";
  multi.add(bad, {}, [&](Result<HttpResponse> r) { ended.push_back(r ? "?" : r.error()); });
  for (const char* t : {"/a", "/b", "/c"}) {
    HttpRequest req;
    req.url = server.url(t);
    auto body = std::make_shared<std::string>();
    multi.add(req, gather(body), [&ended, body](Result<HttpResponse> r) {
      ended.push_back(r ? fmt::format("{} {}", r->status, *body) : r.error());
    });
  }
  EXPECT_EQ(multi.active(), 4u);
  EXPECT_TRUE(ended.empty());

  auto release = [&](const char* t) {
    std::lock_guard lock(mu);
    released.insert(t);
    cv.notify_all();
  };
  auto step_until = [&](std::size_t n) {
    for (int i = 0; i < 2000 && ended.size() < n; ++i) multi.step(std::chrono::milliseconds(10));
  };
  auto flying = [&] {
    std::lock_guard lock(mu);
    return in_flight;
  };
  for (int i = 0; i < 2000 && flying() < 2; ++i) multi.step(std::chrono::milliseconds(10));
  ASSERT_EQ(flying(), 2);
  release("/b");
  step_until(2);
  release("/c");
  release("/a");
  multi.run();
  EXPECT_EQ(multi.active(), 0u);
  EXPECT_EQ(max_in_flight, 2);
  ASSERT_EQ(ended.size(), 4u);
  EXPECT_EQ(ended[1], "200 /b");  // a queued request starts only as one ends
  EXPECT_THAT(ended[0], HasSubstr("adresleri açılmaz"));
  EXPECT_THAT((std::set<std::string>{ended[2], ended[3]}), ElementsAre("200 /a", "200 /c"));
}

TEST_F(HttpMultiTest, ADoneMayAddAndWakeupEndsAWait) {
  testkit::LoopbackHttpServer server([](const testkit::HttpExchange& x, testkit::HttpReply& r) {
    r.send(testkit::http_head(200, 2) + "ok");
  });
  HttpMulti multi(client_);
  int done = 0;
  HttpRequest req;
  req.url = server.url("/first");
  multi.add(req, {}, [&](Result<HttpResponse> r) {
    ASSERT_TRUE(r) << r.error();
    ++done;
    HttpRequest next;
    next.url = server.url("/second");
    multi.add(next, {}, [&](Result<HttpResponse> r2) { done += r2 ? 10 : 100; });
  });
  multi.run();
  EXPECT_EQ(done, 11);
  EXPECT_EQ(server.seen().size(), 2u);

  // Nothing to drive: a step waits until another thread wakes it.
  auto stepped = std::async(std::launch::async, [&] { multi.step(std::chrono::minutes(10)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  multi.wakeup();
  EXPECT_EQ(stepped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Against a server that keeps connections alive, later transfers ride the connections of
// earlier ones; against one that hangs up after each answer every transfer opens its own.
TEST_F(HttpMultiTest, ReusesConnectionsOnlyWhereTheServerKeepsThem) {
  struct Case {
    testkit::Connections mode;
    std::size_t most_connections;
  };
  constexpr std::size_t kFiles = 24, kInFlight = 4;
  for (auto c : {Case{testkit::Connections::keep_alive, kInFlight},
                 Case{testkit::Connections::close_each, kFiles}}) {
    const bool keep = c.mode == testkit::Connections::keep_alive;
    SCOPED_TRACE(keep ? "keep-alive" : "close each");
    testkit::LoopbackHttpServer server(
        [keep](const testkit::HttpExchange& x, testkit::HttpReply& r) {
          r.send((keep ? testkit::http_keep_alive_head(200, x.target.size())
                       : testkit::http_head(200, x.target.size())) +
                 x.target);
        },
        c.mode);
    HttpMulti multi(client_, kInFlight);
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < kFiles; ++i) {
      HttpRequest req;
      req.url = server.url(fmt::format("/f{}", i));
      auto body = std::make_shared<std::string>();
      multi.add(req, gather(body), [&bodies, body](Result<HttpResponse> r) {
        bodies.push_back(r ? *body : r.error());
      });
    }
    multi.run();
    std::sort(bodies.begin(), bodies.end());
    std::vector<std::string> want;
    for (std::size_t i = 0; i < kFiles; ++i) want.push_back(fmt::format("/f{}", i));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bodies, want);
    EXPECT_EQ(server.seen().size(), kFiles);
    EXPECT_LE(server.connections(), c.most_connections);
    if (!keep) {
      EXPECT_EQ(server.connections(), kFiles);
    }
  }
}

}  // namespace
}  // namespace kavrin
