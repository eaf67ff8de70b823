#include "core/tasks.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace kavrin {

TaskRuntime::TaskRuntime(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  pool_ = std::make_unique<asio::thread_pool>(threads);
}

TaskRuntime::~TaskRuntime() {
  wait_idle();  // long jobs run on threads of their own and use this object at their end
  pool_->join();
}

void TaskRuntime::run_counted(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // A task's failures are its own answer; nothing escapes into the pool.
  }
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  asio::post(*pool_, [this, task = std::move(task)] { run_counted(task); });
}

void TaskRuntime::spawn_long(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  auto shared = std::make_shared<std::function<void()>>(std::move(job));
  try {
    std::thread([this, shared] { run_counted(*shared); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: late on the pool is better than never answered.
    asio::post(*pool_, [this, shared] { run_counted(*shared); });
  }
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kavrin
