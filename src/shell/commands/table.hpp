// The command table: the interface's named commands, their argument decoding, inline or
// task dispatch, and the encoding of answers and rejections.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/tasks.hpp"

namespace kavrin::shell {

struct CommandPayload {
  json value = json::object();  // the call's arguments; objects may keep repeated keys
  bool is_bytes = false;        // a raw byte payload, which no command accepts
};

// Answers one pending call exactly once; later answers are dropped. Safe from any thread.
class Responder {
 public:
  using Send = std::function<void(bool ok, const json& value)>;
  explicit Responder(Send send);
  void resolve(const json& value) const { send(true, value); }
  void reject(const json& value) const { send(false, value); }

 private:
  void send(bool ok, const json& value) const;
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandContext {
  AppHandle& app;
  TaskRuntime& runtime;
};

// Handles a call whose name is in the table and returns true; returns false without
// touching the responder for any other name.
bool dispatch_command(const CommandContext& ctx, std::string_view name, CommandPayload payload,
                      Responder responder);

// A command-line argument that begins with the nine bytes "kavrin://".
bool is_deep_link(std::string_view arg);

// The framework's answer to a name outside the table.
std::string unknown_command(std::string_view name);

// The table's names, in table order.
std::span<const std::string_view> command_names();

}  // namespace kavrin::shell
