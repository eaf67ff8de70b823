/*
 * Finds a command's argument by key and words the rejection when it cannot be had. A failure is
 * stored in the object, which makes later reads stop at once and keeps the first reason.
 */
#include "shell/commands/args.hpp"

#include <fmt/format.h>

namespace kavrin::shell {

const json* Args::lookup(std::string_view key) {
  if (key.empty()) {
    fail(key, fmt::format("command {} has an argument with no name with a non-optional value",
                          command_));
    return nullptr;
  }
  if (call_.is_bytes) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                          "payload",
                          command_, key));
    return nullptr;
  }
  const json* v = find_last(call_.args, key);
  if (v == nullptr) fail(key, fmt::format("command {} missing required key {}", command_, key));
  return v;
}

bool Args::fail(std::string_view key, const std::string& why) {
  // The fixed wording keeps this text non-empty even for an empty key and reason, which ok() and
  // get() rely on to recognise a failure.
  error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
  return false;
}

}  // namespace kavrin::shell
