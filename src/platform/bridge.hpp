// The host-independent half of the script bridge: admits a page message, checks the
// permission table, runs the event, app and window operations or hands the call to the
// command handler, and queues answers and events for the page. See bridge_protocol.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "platform/bridge_protocol.hpp"
#include "platform/host.hpp"

namespace kavrin::platform {

struct BridgeSettings {
  std::string token;         // the secret baked into the page's bridge script
  std::string app_origin;    // "scheme://host" of the application's own pages
  std::string window_label;  // the window whose page this bridge serves
};

class Bridge : public EventSink {
 public:
  // Runs a call of the program's own commands; false for a name it does not know.
  using Commands = std::function<bool(Call, Reply)>;

  Bridge(BridgeSettings settings, Commands commands, std::vector<PlatformService> services);

  // Main thread: one message from the page whose top frame shows `page_url`.
  Admission receive(std::string_view text, std::string_view page_url);
  // Main thread: a new document was committed; what was pending for the old one is dropped.
  void page_loaded();
  // Main thread: the messages to deliver now, in order (empty when nothing is pending).
  std::vector<json> take_outgoing();
  // Called (from any thread) when the outgoing queue stops being empty.
  void set_wake(std::function<void()> wake);

  bool is_app_page(std::string_view page_url) const;

  // Any thread: broadcast to the page's listeners of `event`.
  void emit(std::string_view event, const json& payload) override;

 private:
  void post(std::uint64_t generation, json message);
  void run(const BridgeRequest& request, const Reply& reply, bool local_origin);
  bool event_operation(std::string_view op, const json& args, const Reply& reply);

  BridgeSettings settings_;
  Commands commands_;
  std::vector<PlatformService> services_;
  std::atomic<std::uint64_t> generation_{1};

  std::mutex mu_;  // guards everything below
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::vector<std::pair<std::uint64_t, json>> outgoing_;
  std::function<void()> wake_;
};

// The services every host offers beside the registered ones.
PlatformService app_service();
PlatformService window_service(std::function<WindowControl*(std::string_view)> find,
                               std::function<std::vector<std::string>()> labels);

}  // namespace kavrin::platform
