// A call of one of the program's named commands, and its answer, as both the desktop host
// and the command table (and kavrin-invoke) speak of them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kavrin {

struct Call {
  std::string cmd;
  json args = json::object();  // the call's arguments; objects may keep repeated keys
  bool is_bytes = false;       // a raw byte payload, which no command accepts
};

// Answers one call exactly once; later answers are dropped. Copies share the one answer.
// Safe from any thread.
class Reply {
 public:
  using Send = std::function<void(bool ok, const json& value)>;
  explicit Reply(Send send);
  void resolve(const json& value) const { send(true, value); }
  void reject(const json& value) const { send(false, value); }
  bool answered() const;

 private:
  void send(bool ok, const json& value) const;
  struct State {
    std::atomic<bool> answered{false};
    Send send;
  };
  std::shared_ptr<State> state_;
};

// The rejection of a name that no command and no service handles.
std::string unknown_command(std::string_view name);

}  // namespace kavrin
