// Events broadcast to the interface. emit() may be called from any thread; the events of
// one emitting thread arrive in the order it emitted them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kavrin {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const json& payload) = 0;
  // An event whose payload is one JSON string. Sinks that write JSON text can escape it
  // straight into their output: an install sends one per file.
  virtual void emit_text(std::string_view event, std::string_view text) {
    emit(event, json(std::string(text)));
  }
};

// A sink that keeps every event; for tests and for tools that print them afterwards.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    json payload;
  };
  void emit(std::string_view event, const json& payload) override;
  std::vector<Event> events() const;
  // Events of one name, payloads only.
  std::vector<json> payloads(std::string_view name) const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// A sink that forwards to a function (serialised, so the function need not be thread-safe).
class FunctionSink : public EventSink {
 public:
  explicit FunctionSink(std::function<void(std::string_view, const json&)> fn)
      : fn_(std::move(fn)) {}
  void emit(std::string_view event, const json& payload) override;

 private:
  std::mutex mu_;
  std::function<void(std::string_view, const json&)> fn_;
};

}  // namespace kavrin
