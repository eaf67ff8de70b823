#include "mutfak_engine/log.hpp"

#include <string>

#include "core/text.hpp"

namespace kavrin::mutfak {
namespace {

void send(EventSink& app, std::string_view event, std::string_view text) {
  try {
    // Archive entry names may carry bytes that are not UTF-8; a payload must be.
    app.emit(event, json(lossy_utf8(text)));
  } catch (...) {
    // A lost line never stops a run.
  }
}

}  // namespace

void emit_kitchen_log(EventSink& app, std::string_view message, bool is_error) {
  if (!is_error) {
    send(app, kLogEvent, message);
    return;
  }
  send(app, kLogEvent, std::string("❌ ").append(message));
  send(app, kErrorEvent, message);
}

void emit_kitchen_done(EventSink& app) {
  send(app, kDoneEvent, "");
}

}  // namespace kavrin::mutfak
