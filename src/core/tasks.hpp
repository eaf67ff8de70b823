// The async runtime: a fixed pool of worker threads for the task commands. Tasks are
// detached; nothing waits for them except wait_idle(), which tools and tests use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class thread_pool;
}

namespace kavrin {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t threads = 0);  // 0: one per core, at least 4
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no spawned task is running or queued.
  void wait_idle();

 private:
  std::unique_ptr<asio::thread_pool> pool_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace kavrin
