// The command table: the interface's named commands, their argument decoding, inline or
// task dispatch, and the encoding of answers and rejections.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/call.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/tasks.hpp"

namespace kavrin::shell {

struct CommandContext {
  AppHandle& app;
  TaskRuntime& runtime;
};

// Handles a call whose name is in the table and returns true; returns false without
// touching the reply for any other name (its caller rejects it with unknown_command()).
bool dispatch_command(const CommandContext& ctx, Call call, Reply reply);

// A command-line argument that begins with the nine bytes "kavrin://".
bool is_deep_link(std::string_view arg);

// The table's names, in table order.
std::span<const std::string_view> command_names();

}  // namespace kavrin::shell
