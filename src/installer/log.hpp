// One line of the install console.
#pragma once

#include <string>
#include <string_view>

#include "core/events.hpp"

namespace kavrin::installer {

inline void log_line(EventSink& events, std::string_view line) {
  events.emit("packer-log", json(std::string(line)));
}

}  // namespace kavrin::installer
