/*
 * Carries each page message from admission through routing to a queued answer. receive parses the
 * text and builds a Reply, run picks the command handler, the event operations or a service, and
 * their answers return through post into one outgoing queue that take_outgoing drains. Events from
 * emit join the same queue, so both keep their production order. Queued messages carry the page
 * generation they were made for; page_loaded raises that number, and take_outgoing discards
 * messages of any other generation. mu_ guards the listeners, the queue and the wake callback, and
 * is not held while handlers or the wake callback run.
 */
#include "platform/bridge.hpp"

#include <exception>

#include <fmt/format.h>

#include "core/config.hpp"
#include "platform/permissions.hpp"

namespace kavrin::platform {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string missing(std::string_view op, std::string_view key) {
  return fmt::format("{} needs `{}`", op, key);
}

}  // namespace

Bridge::Bridge(BridgeSettings settings, Commands commands, std::vector<PlatformService> services)
    : settings_(std::move(settings)),
      commands_(std::move(commands)),
      services_(std::move(services)) {}

void Bridge::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

// An empty app_origin matches no page. Without that test it would equal the empty result origin_of
// gives for a URL without an authority, such as about:blank.
bool Bridge::is_app_page(std::string_view page_url) const {
  return !settings_.app_origin.empty() && origin_of(page_url) == settings_.app_origin;
}

Admission Bridge::receive(std::string_view text, std::string_view page_url) {
  // Only our own top frame knows the token, and only while it shows our origin does it
  // speak for the application.
  const bool local_origin = is_app_page(page_url);
  if (!local_origin) return Admission::Refused;
  ParsedMessage msg = parse_bridge_message(text, settings_.token);
  if (msg.admission == Admission::Refused) return Admission::Refused;

  // Taken when the request arrives, not when it is answered: a command that finishes after a
  // reload still posts under the old number, and its answer is dropped.
  const std::uint64_t generation = generation_.load();
  const std::uint64_t id = msg.request.id;
  // The callback holds a bare this, so the bridge must outlive the Reply and its copies.
  Reply reply([this, generation, id](bool ok, const json& value) {
    post(generation, answer_message(id, ok, value));
  });
  if (msg.admission == Admission::Invalid) {
    reply.reject(json(msg.error));
    return Admission::Invalid;
  }
  try {
    run(msg.request, reply, local_origin);
  } catch (const std::exception& e) {
    // Only exceptions thrown while run is on the stack arrive here. Work a handler finishes later
    // has to report failure through its Reply.
    reply.reject(json(std::string(e.what())));
  }
  return Admission::Accepted;
}

void Bridge::run(const BridgeRequest& request, const Reply& reply, bool local_origin) {
  const std::string& cmd = request.cmd;
  if (!cmd.starts_with(kPluginPrefix)) {
    Call inv{cmd, request.args, request.is_bytes};
    // An unset commands_ counts as not knowing the name; calling an empty std::function would
    // throw instead.
    if (!commands_ || !commands_(std::move(inv), reply)) reply.reject(json(unknown_command(cmd)));
    return;
  }
  if (!permitted(cmd, settings_.window_label, local_origin)) {
    reply.reject(json(refusal(cmd)));
    return;
  }
  // "plugin:window|set_focus" gives service "window" and op "set_focus"; without a bar the whole
  // rest is the service and op is empty. Both are views into request.cmd, which ends with receive,
  // so a service that answers later must copy op.
  std::string_view rest = std::string_view(cmd).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string_view service = rest.substr(0, bar);
  std::string_view op = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  const json& args = request.args;
  bool handled = false;
  // Matched ahead of the registered services, so a service registered as "event" is not reached.
  if (service == "event") {
    handled = event_operation(op, args, reply);
  } else {
    for (const auto& s : services_) {
      // The first entry with this name and a handler decides; a later one of the same name is not
      // tried, even when this one returns false.
      if (s.name != service || !s.handle) continue;
      handled = s.handle(op, args, reply);
      break;
    }
  }
  if (!handled) reply.reject(json(unknown_command(cmd)));
}

// Returns false only for an unknown op, which run turns into the unknown-command answer. Bad
// arguments are rejected here and still count as handled.
bool Bridge::event_operation(std::string_view op, const json& args, const Reply& reply) {
  const json* event = member(args, "event");
  auto event_name = [&]() -> std::string {
    if (event == nullptr || !event->is_string()) return "";
    return event->get<std::string>();
  };
  if (op == "listen" || op == "unlisten") {
    std::string name = event_name();
    if (!is_valid_event_name(name)) {
      reply.reject(json("invalid event name"));
      return true;
    }
    const json* handler = member(args, op == "listen" ? "handler" : "eventId");
    if (handler == nullptr || !handler->is_number_unsigned()) {
      reply.reject(json(missing(op, op == "listen" ? "handler" : "eventId")));
      return true;
    }
    auto id = handler->get<std::uint64_t>();
    {
      std::lock_guard lock(mu_);
      if (op == "listen") {
        // Ids form a set: listening twice with one id leaves one entry, and a single unlisten
        // removes it.
        listeners_[name].insert(id);
      } else if (auto it = listeners_.find(name); it != listeners_.end()) {
        it->second.erase(id);
        // With the empty set gone, emit finds no entry and queues nothing for an event nobody
        // hears.
        if (it->second.empty()) listeners_.erase(it);
      }
    }
    reply.resolve(op == "listen" ? json(id) : json(nullptr));
    return true;
  }
  if (op == "emit" || op == "emit_to") {
    std::string name = event_name();
    if (!is_valid_event_name(name)) {
      reply.reject(json("invalid event name"));
      return true;
    }
    if (op == "emit_to") {
      const json* target = member(args, "target");
      bool ours = target != nullptr && target->is_string() &&
                  target->get_ref<const std::string&>() == settings_.window_label;
      if (!ours) {
        reply.resolve(json(nullptr));  // no such window: nobody to tell
        return true;
      }
    }
    const json* payload = member(args, "payload");
    // emit locks mu_ itself and the mutex is not recursive, so this call must be made without the
    // lock.
    emit(name, payload ? *payload : json(nullptr));
    reply.resolve(json(nullptr));
    return true;
  }
  return false;
}

void Bridge::page_loaded() {
  std::lock_guard lock(mu_);
  // Raised under the same lock that clears the listeners, so emit cannot pair the old page's
  // handler ids with the new generation.
  generation_.fetch_add(1);
  listeners_.clear();
}

void Bridge::emit(std::string_view event, const json& payload) {
  std::vector<std::uint64_t> handlers;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mu_);
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    handlers.assign(it->second.begin(), it->second.end());
    generation = generation_.load();
  }
  post(generation, event_message(event, payload, handlers));
}

void Bridge::post(std::uint64_t generation, json message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    bool was_empty = outgoing_.empty();
    outgoing_.emplace_back(generation, std::move(message));
    // Only the step from empty to non-empty wakes the host; later messages ride on that wake until
    // the queue is drained. The copy is called after unlocking, so it may call back into the
    // bridge without deadlock.
    if (was_empty) wake = wake_;
  }
  if (wake) wake();
}

std::vector<json> Bridge::take_outgoing() {
  std::vector<std::pair<std::uint64_t, json>> items;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the queue in one step, which also lets the next post wake the host again.
    items.swap(outgoing_);
  }
  std::vector<json> out;
  const std::uint64_t current = generation_.load();
  for (auto& [generation, message] : items)
    if (generation == current) out.push_back(std::move(message));
  return out;
}

PlatformService app_service() {
  return {"app", [](std::string_view op, const json&, const Reply& reply) {
            if (op == "version") {
              reply.resolve(json(config::kVersion));
              return true;
            }
            if (op == "name") {
              reply.resolve(json(config::kProductName));
              return true;
            }
            return false;
          }};
}

// Both callbacks are moved into the handler and live as long as it does. The pointer from find is
// borrowed and used only within the call.
PlatformService window_service(std::function<WindowControl*(std::string_view)> find,
                               std::function<std::vector<std::string>()> labels) {
  return {"window", [find = std::move(find), labels = std::move(labels)](
                        std::string_view op, const json& args, const Reply& reply) {
            if (op == "get_all_windows") {
              reply.resolve(json(labels()));
              return true;
            }
            bool takes_value = op == "set_fullscreen" || op == "set_always_on_top";
            // Unknown ops leave before any argument is checked, so they are reported as unknown
            // commands and not as lacking a label.
            if (!takes_value && op != "set_focus") return false;
            const json* label = member(args, "label");
            if (label == nullptr || !label->is_string()) {
              reply.reject(json(missing(op, "label")));
              return true;
            }
            WindowControl* window = find(label->get_ref<const std::string&>());
            if (window == nullptr) {
              reply.reject(json(fmt::format("window not found: {}", label->get<std::string>())));
              return true;
            }
            if (takes_value) {
              const json* value = member(args, "value");
              if (value == nullptr || !value->is_boolean()) {
                reply.reject(json(missing(op, "value")));
                return true;
              }
              if (op == "set_fullscreen")
                window->set_fullscreen(value->get<bool>());
              else
                window->set_always_on_top(value->get<bool>());
            } else {
              window->set_focus();
            }
            reply.resolve(json(nullptr));
            return true;
          }};
}

}  // namespace kavrin::platform
