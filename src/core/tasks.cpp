#include "core/tasks.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace kavrin {

TaskRuntime::TaskRuntime(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  pool_ = std::make_unique<asio::thread_pool>(threads);
}

TaskRuntime::~TaskRuntime() {
  pool_->join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  asio::post(*pool_, [this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task's failures are its own answer; nothing escapes into the pool.
    }
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  });
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kavrin
