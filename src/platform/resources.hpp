// Values the page holds by number between calls (a found update), until it closes them with
// "plugin:resources|close". One table for the process; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "core/tasks.hpp"
#include "platform/host.hpp"

namespace kavrin::platform {

class ResourceTable {
 public:
  template <class T>
  std::uint64_t add(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    std::uint64_t rid = next_++;
    items_.emplace(rid, Item{std::type_index(typeid(T)), std::move(value)});
    return rid;
  }
  // nullptr when `rid` is closed or names a value of another kind.
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    if (it == items_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  bool close(std::uint64_t rid) {
    std::lock_guard lock(mu_);
    return items_.erase(rid) > 0;
  }

 private:
  struct Item {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex mu_;
  std::map<std::uint64_t, Item> items_;
  std::uint64_t next_ = 1;
};

ResourceTable& resource_table();

// The few worker threads the page's services share (page fetches, update checks): a call
// waits in line rather than starting a thread of its own. One for the process, never ended.
TaskRuntime& service_pool();

// "resources|close" {rid} → null (an unknown rid is fine).
PlatformService resources_service();

}  // namespace kavrin::platform
