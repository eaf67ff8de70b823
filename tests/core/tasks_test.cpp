// The long-job queue of the async runtime: one job per key at a time in the order queued,
// other keys beside it, the limits past which a job is refused, and wait_idle covering the
// jobs still waiting.
#include "core/tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// Jobs that note their start and end, and stay in until their gate opens.
class Jobs {
 public:
  std::function<void()> job(std::string name, bool gated = true) {
    return [this, name = std::move(name), gated] {
      std::unique_lock lock(mu_);
      log_.push_back("start " + name);
      cv_.notify_all();
      if (gated) cv_.wait(lock, [&] { return open_.count(name) != 0; });
      log_.push_back("end " + name);
      cv_.notify_all();
    };
  }
  void open(const std::string& name) {
    std::lock_guard lock(mu_);
    open_.insert(name);
    cv_.notify_all();
  }
  bool wait_for(const std::string& line) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return seen(line); });
  }
  bool has(const std::string& line) {
    std::lock_guard lock(mu_);
    return seen(line);
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  bool seen(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::set<std::string> open_;
};

TEST(LongJobs, OneKeyRunsInTurnWhileOtherKeysRunBeside) {
  Jobs jobs;
  TaskRuntime runtime(1);
  ASSERT_TRUE(runtime.spawn_long({"a", 0, jobs.job("a1")}));
  ASSERT_TRUE(runtime.spawn_long({"a", 0, jobs.job("a2")}));
  ASSERT_TRUE(runtime.spawn_long({"a", 0, jobs.job("a3")}));
  ASSERT_TRUE(runtime.spawn_long({"b", 0, jobs.job("b1")}));
  ASSERT_TRUE(runtime.spawn_long({"", 0, jobs.job("free")}));
  ASSERT_TRUE(jobs.wait_for("start a1"));
  ASSERT_TRUE(jobs.wait_for("start b1"));  // not behind a's waiting jobs
  ASSERT_TRUE(jobs.wait_for("start free"));
  EXPECT_FALSE(jobs.has("start a2"));
  jobs.open("b1");
  jobs.open("free");
  ASSERT_TRUE(jobs.wait_for("end b1"));
  EXPECT_FALSE(jobs.has("start a2"));  // b's end does not let a's next job in beside a1
  jobs.open("a3");
  jobs.open("a2");
  jobs.open("a1");
  runtime.wait_idle();
  std::vector<std::string> a_only;
  for (const auto& line : jobs.log())
    if (line.ends_with("a1") || line.ends_with("a2") || line.ends_with("a3"))
      a_only.push_back(line);
  EXPECT_EQ(a_only, (std::vector<std::string>{"start a1", "end a1", "start a2", "end a2",
                                              "start a3", "end a3"}));
}

// Each case: one gated job runs (key "a"), then the queued ones; which of them are taken.
TEST(LongJobs, RefusedPastTheLimits) {
  struct Queued {
    std::string key;
    std::size_t weight;
  };
  struct Case {
    const char* what;
    LongJobLimits limits;
    std::vector<Queued> queued;
    std::vector<bool> taken;
  };
  const Case cases[] = {
      {"every slot busy, two may wait",
       {1, 2, 16, 1 << 20},
       {{"b", 0}, {"", 0}, {"c", 0}},
       {true, true, false}},
      {"a flood on one key leaves room for others",
       {4, 8, 2, 1 << 20},
       {{"a", 0}, {"a", 0}, {"a", 0}, {"b", 0}},
       {true, true, false, true}},
      {"a heavy job may wait alone, nothing beside it",
       {1, 8, 8, 100},
       {{"b", 500}, {"c", 1}, {"", 0}},
       {true, false, false}},
      {"light jobs up to the bytes",
       {1, 8, 8, 100},
       {{"b", 60}, {"c", 40}, {"d", 1}},
       {true, true, false}},
  };
  for (const auto& c : cases) {
    Jobs jobs;
    TaskRuntime runtime(1, c.limits);
    ASSERT_TRUE(runtime.spawn_long({"a", 0, jobs.job("first")}));
    ASSERT_TRUE(jobs.wait_for("start first"));
    std::vector<bool> taken;
    for (std::size_t i = 0; i < c.queued.size(); ++i) {
      const std::string name = "q" + std::to_string(i);
      jobs.open(name);
      taken.push_back(runtime.spawn_long({c.queued[i].key, c.queued[i].weight, jobs.job(name)}));
    }
    EXPECT_EQ(taken, c.taken) << c.what;
    jobs.open("first");
    runtime.wait_idle();
    // A refused job is dropped unrun, though its gate is open.
    for (std::size_t i = 0; i < c.queued.size(); ++i)
      EXPECT_EQ(jobs.has("end q" + std::to_string(i)), bool(c.taken[i])) << c.what << " " << i;
  }
}

TEST(LongJobs, WaitIdleCoversTheWaitingJobs) {
  Jobs jobs;
  TaskRuntime runtime(1, {1, 8, 8, 1 << 20});
  ASSERT_TRUE(runtime.spawn_long({"", 0, jobs.job("first")}));
  ASSERT_TRUE(runtime.spawn_long({"", 0, jobs.job("second", false)}));
  ASSERT_TRUE(jobs.wait_for("start first"));
  jobs.open("first");
  runtime.wait_idle();
  EXPECT_EQ(jobs.log(),
            (std::vector<std::string>{"start first", "end first", "start second", "end second"}));
}

}  // namespace
}  // namespace kavrin
