#include "platform/bridge_protocol.hpp"

#include <random>

#include <fmt/format.h>

namespace kavrin::platform {

namespace {

constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A text the JSON reader refused may still carry our header; then the page is told instead
// of waiting for an answer that never comes.
std::optional<std::uint64_t> salvage_id(std::string_view text, std::string_view token) {
  std::string head = fmt::format(R"({{"token":"{}","id":)", token);
  if (token.empty() || !text.starts_with(head)) return std::nullopt;
  text.remove_prefix(head.size());
  std::uint64_t id = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 17) {
    id = id * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= text.size() || text[digits] != ',') return std::nullopt;
  if (id == 0 || id > kMaxSafeInteger) return std::nullopt;
  return id;
}

std::string dump_for_script(const json& value) {
  // ASCII-only output is valid script whatever the payload holds; bad UTF-8 is replaced
  // rather than thrown.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace

ParsedMessage parse_bridge_message(std::string_view text, std::string_view token) {
  ParsedMessage out;
  auto parsed = parse_strict(text);
  if (!parsed || !parsed.value->is_object()) {
    if (auto id = salvage_id(text, token)) {
      out.admission = Admission::Invalid;
      out.request.id = *id;
      out.error = fmt::format("invalid bridge message: {}",
                              parsed ? std::string("not an object") : parsed.error);
    }
    return out;
  }
  const json& msg = *parsed.value;
  auto tok = msg.find("token");
  if (token.empty() || tok == msg.end() || !tok->is_string() ||
      !same_secret(tok->get_ref<const std::string&>(), token))
    return out;
  auto id = msg.find("id");
  if (id == msg.end() || !id->is_number_unsigned()) return out;
  std::uint64_t id_value = id->get<std::uint64_t>();
  if (id_value == 0 || id_value > kMaxSafeInteger) return out;
  out.request.id = id_value;

  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    out.admission = Admission::Invalid;
    out.error = "invalid bridge message: no command name";
    return out;
  }
  out.request.cmd = cmd->get<std::string>();
  auto bytes = msg.find("bytes");
  auto args = msg.find("args");
  if (bytes != msg.end()) {
    if (!bytes->is_string() || args != msg.end()) {
      out.admission = Admission::Invalid;
      out.error = "invalid bridge message: bytes must be one base64 string without args";
      return out;
    }
    out.request.is_bytes = true;
    out.request.args = *bytes;
  } else if (args != msg.end()) {
    out.request.args = *args;
  }
  out.admission = Admission::Accepted;
  return out;
}

json answer_message(std::uint64_t id, bool ok, const json& value) {
  json m = json::object();
  m["kind"] = "answer";
  m["id"] = id;
  m["ok"] = ok;
  m[ok ? "value" : "error"] = value;
  return m;
}

json event_message(std::string_view event, const json& payload,
                   const std::vector<std::uint64_t>& handlers) {
  json m = json::object();
  m["kind"] = "event";
  m["event"] = std::string(event);
  m["payload"] = payload;
  m["handlers"] = handlers;
  return m;
}

std::string delivery_script(const std::vector<json>& batch) {
  json array = json::array();
  for (const auto& m : batch) array.push_back(m);
  return fmt::format("window.__KAVRIN_BRIDGE__&&window.__KAVRIN_BRIDGE__.deliver({});",
                     dump_for_script(array));
}

std::string bridge_script(std::string_view token, std::string_view window_label,
                          std::string_view asset_base, std::string_view channel) {
  // Runs before any script of the page. It captures the channel and the global objects it
  // needs, so later changes by the page cannot reroute them.
  constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__KAVRIN_BRIDGE__) return;
  var channel = @CHANNEL@;
  if (!channel || typeof channel.postMessage !== "function") return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var token = @TOKEN@;
  var receivers = [];
  var bridge = Object.freeze({
    protocol: 1,
    windowLabel: @LABEL@,
    assetBase: @ASSET_BASE@,
    post: function (request) {
      var message = { token: token, id: request.id, cmd: request.cmd };
      if (request.bytes !== undefined) message.bytes = request.bytes;
      else if (request.args !== undefined) message.args = request.args;
      post(stringify(message));
    },
    subscribe: function (fn) {
      receivers.push(fn);
      return function () {
        var i = receivers.indexOf(fn);
        if (i >= 0) receivers.splice(i, 1);
      };
    },
    deliver: function (batch) {
      for (var i = 0; i < batch.length; i++) {
        var list = receivers.slice();
        for (var j = 0; j < list.length; j++) {
          try { list[j](batch[i]); } catch (e) { setTimeout(function () { throw e; }); }
        }
      }
    }
  });
  Object.defineProperty(window, "__KAVRIN_BRIDGE__", {
    value: bridge, writable: false, enumerable: false, configurable: false
  });
})();
)JS";
  std::string out(kTemplate);
  auto put = [&out](std::string_view key, const std::string& value) {
    auto at = out.find(key);
    out.replace(at, key.size(), value);
  };
  put("@CHANNEL@", std::string(channel));
  put("@TOKEN@", dump_for_script(std::string(token)));
  put("@LABEL@", dump_for_script(std::string(window_label)));
  put("@ASSET_BASE@", dump_for_script(std::string(asset_base)));
  return out;
}

std::string new_bridge_token() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 8; ++i) out += fmt::format("{:08x}", static_cast<std::uint32_t>(rd()));
  return out;
}

std::string origin_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string_view scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return "";
  std::string out;
  for (char c : scheme) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  out += "://";
  for (char c : authority) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string unknown_command_message(std::string_view cmd) {
  return fmt::format("Command {} not found", cmd);
}

}  // namespace kavrin::platform
