// The async runtime: a fixed pool of worker threads for the short task commands, and a thread
// of its own for each long job (a sync run, an install, an uninstall, a kitchen job), so long
// jobs, and those waiting their turn on a workspace or a game folder, never hold a worker.
// Tasks are detached; nothing waits for them except wait_idle(), which tools and tests use,
// and the destructor.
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
  // Waits for every task and long job still running.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // A short task on the pool.
  void spawn(std::function<void()> task);
  // A long job on a thread of its own; on the pool only when no thread can be started.
  void spawn_long(std::function<void()> job);
  // Blocks until no spawned task or long job is running or queued.
  void wait_idle();

 private:
  void run_counted(const std::function<void()>& task);

  std::unique_ptr<asio::thread_pool> pool_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace kavrin
