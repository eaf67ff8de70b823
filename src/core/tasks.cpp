#include "core/tasks.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace kavrin {

TaskRuntime::TaskRuntime(std::size_t threads, LongJobLimits limits) : limits_(limits) {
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

bool TaskRuntime::can_start(const std::string& key) const {
  if (long_running_ >= limits_.running) return false;
  if (key.empty()) return true;
  auto it = keys_.find(key);
  return it == keys_.end() || !it->second.running;
}

void TaskRuntime::mark_started(const std::string& key) {
  ++long_running_;
  if (!key.empty()) keys_[key].running = true;
}

bool TaskRuntime::spawn_long(LongJob job) {
  std::unique_lock lock(mu_);
  if (can_start(job.key)) {
    ++running_;
    mark_started(job.key);
    lock.unlock();
    start_thread(std::move(job));
    return true;
  }
  const std::size_t key_waiting = job.key.empty() ? 0 : keys_[job.key].waiting;
  // A single heavy job may always wait; only what waits beside it is counted against it.
  const bool too_heavy = !waiting_.empty() && waiting_bytes_ + job.weight > limits_.waiting_bytes;
  if (waiting_.size() >= limits_.waiting || too_heavy ||
      (!job.key.empty() && key_waiting >= limits_.waiting_per_key)) {
    if (!job.key.empty()) {
      auto it = keys_.find(job.key);
      if (it != keys_.end() && !it->second.running && it->second.waiting == 0) keys_.erase(it);
    }
    return false;
  }
  ++running_;
  if (!job.key.empty()) ++keys_[job.key].waiting;
  waiting_bytes_ += job.weight;
  waiting_.push_back(std::move(job));
  return true;
}

std::optional<LongJob> TaskRuntime::take_startable() {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (!can_start(it->key)) continue;
    LongJob job = std::move(*it);
    waiting_.erase(it);
    waiting_bytes_ -= job.weight;
    if (!job.key.empty()) --keys_[job.key].waiting;
    mark_started(job.key);
    return job;
  }
  return std::nullopt;
}

void TaskRuntime::start_thread(LongJob job) {
  auto shared = std::make_shared<LongJob>(std::move(job));
  try {
    std::thread([this, shared] { run_long(std::move(*shared)); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: late on the pool is better than never answered.
    asio::post(*pool_, [this, shared] { run_long(std::move(*shared)); });
  }
}

// Runs the job, then whatever waiting job its end lets start, on the same thread: each end
// frees one slot, so one thread per slot is enough.
void TaskRuntime::run_long(LongJob job) {
  for (;;) {
    try {
      job.run();
    } catch (...) {
      // A job's failures are its own answer.
    }
    job.run = nullptr;  // what it holds goes before it counts as ended
    std::lock_guard lock(mu_);
    --long_running_;
    if (!job.key.empty()) {
      auto it = keys_.find(job.key);
      it->second.running = false;
      if (it->second.waiting == 0) keys_.erase(it);
    }
    --running_;
    auto next = take_startable();
    if (!next) {
      if (running_ == 0) idle_.notify_all();
      return;
    }
    job = std::move(*next);
  }
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kavrin
