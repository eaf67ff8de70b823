/*
 * Implements two event sinks, each holding its own mutex for the whole of an emit: one appends
 * copies that readers copy out, the other calls a function.
 */
#include "core/events.hpp"

namespace kavrin {

void RecordingSink::emit(std::string_view event, const json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(event), payload});
}

std::vector<RecordingSink::Event> RecordingSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<json> RecordingSink::payloads(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<json> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e.payload);
  return out;
}

void FunctionSink::emit(std::string_view event, const json& payload) {
  // fn_ must not emit to this same sink: the mutex is not recursive and stays held through the
  // call.
  std::lock_guard lock(mu_);
  fn_(event, payload);
}

}  // namespace kavrin
