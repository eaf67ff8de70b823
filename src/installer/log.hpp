// One line of the install console: every line of an install, a packer run or a sealer goes
// out through log_line.
#pragma once

#include <string>
#include <string_view>

#include "core/events.hpp"

namespace kavrin::installer {

inline constexpr std::string_view kLogEvent = "packer-log";

// The interface's console reads the line's leading bracketed tag ("[KATMAN 1]", "[PACKER]",
// "[TAMAMLANDI]", "[KRİTİK HATA]", …) to colour and count it: keep the tags as they are.
inline void log_line(EventSink& events, std::string_view line) {
  events.emit_text(kLogEvent, line);
}

}  // namespace kavrin::installer
