/*
 * Passes a call's answer to its callback through state that all copies of a Reply share.
 */
#include "core/call.hpp"

#include <fmt/format.h>

namespace kavrin {

Reply::Reply(Send send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void Reply::send(bool ok, const json& value) const {
  // exchange tests and sets in one step, so of two racing answers only the first is sent.
  if (state_->answered.exchange(true)) return;
  state_->send(ok, value);
}

bool Reply::answered() const {
  return state_->answered.load();
}

std::string unknown_command(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace kavrin
