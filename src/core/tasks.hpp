// The async runtime: a fixed pool of worker threads for the short task commands, and a bounded
// queue of long jobs (a sync run, an install, an uninstall, a kitchen job). A few long jobs run
// at once, each on a thread of its own, so they never hold a worker of the pool; the rest wait
// in memory, without a thread or a descriptor, and jobs that share a key (one workspace) run one
// after the other. Past the queue's limits a long job is refused, so a flood of calls keeps
// threads and memory bounded. Nothing waits for tasks or jobs except wait_idle(), which tools
// and tests use, and the destructor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace asio {
class thread_pool;
}

namespace kavrin {

struct LongJob {
  std::string key;         // jobs of one key run one at a time, in the order queued; "": none
  std::size_t weight = 0;  // about how many bytes the job holds while it waits
  std::function<void()> run;
};

struct LongJobLimits {
  std::size_t running = 8;                      // at once, each on a thread of its own
  std::size_t waiting = 256;                    // queued behind them, all keys together
  std::size_t waiting_per_key = 16;             // so a flood on one key leaves room for others
  std::size_t waiting_bytes = 4 * 1024 * 1024;  // the waiting jobs' weights together
};

class TaskRuntime {
 public:
  // threads 0: one per core, at least 4.
  explicit TaskRuntime(std::size_t threads = 0, LongJobLimits limits = {});
  // Waits for every task and long job still running or waiting.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // A short task on the pool.
  void spawn(std::function<void()> task);
  // A long job: started at once when a slot and its key are free, else queued. False, with the
  // job dropped unrun, when it would have to wait past the limits. On the pool only when no
  // thread can be started.
  bool spawn_long(LongJob job);
  // Blocks until no spawned task or long job is running or queued.
  void wait_idle();

 private:
  struct KeyState {
    bool running = false;
    std::size_t waiting = 0;
  };

  void run_counted(const std::function<void()>& task);
  bool can_start(const std::string& key) const;
  void mark_started(const std::string& key);
  std::optional<LongJob> take_startable();
  void start_thread(LongJob job);
  void run_long(LongJob job);

  std::unique_ptr<asio::thread_pool> pool_;
  const LongJobLimits limits_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // tasks and long jobs, waiting ones too
  std::size_t long_running_ = 0;
  std::deque<LongJob> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::unordered_map<std::string, KeyState> keys_;  // keys running or waiting
};

}  // namespace kavrin
