// The kitchen's voice: its console lines and its two closing events. Both runs speak only
// through these, so the cook console sees one form whatever stage wrote the line.
#pragma once

#include <string_view>

#include "core/events.hpp"

namespace kavrin::mutfak {

inline constexpr std::string_view kLogEvent = "host-mutfak-log";
inline constexpr std::string_view kErrorEvent = "host-mutfak-error";
inline constexpr std::string_view kDoneEvent = "host-mutfak-done";

// Log mode sends the line as it is. Error mode sends "❌ " and the message as the line (even
// when the message carries a marker of its own), then the bare message as the error event.
// Never fails: a sink that throws is ignored.
void emit_kitchen_log(EventSink& app, std::string_view message, bool is_error = false);

// The one success event of a run, with the empty string as its payload.
void emit_kitchen_done(EventSink& app);

}  // namespace kavrin::mutfak
