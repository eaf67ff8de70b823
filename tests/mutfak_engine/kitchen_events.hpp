// The kitchen's events as "log: line", "error: message" and "done: " strings, in order.
#pragma once

#include <string>
#include <vector>

#include "core/events.hpp"
#include "mutfak_engine/log.hpp"

namespace kavrin::mutfak {

inline std::vector<std::string> kitchen_events(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    std::string kind = e.name == kLogEvent ? "log" : e.name == kErrorEvent ? "error" : "done";
    out.push_back(kind + ": " + e.payload.get<std::string>());
  }
  return out;
}

}  // namespace kavrin::mutfak
