/*
 * Turns page text into a checked request, and host values into script the page can run. Incoming
 * text goes through parse_bridge_message, which falls back to salvage_id when the JSON is
 * unusable. Outgoing messages are built as JSON objects and written by append_json, the ASCII-only
 * writer that also produces the literals in both script templates. One script raises a document
 * event for each request; the other catches it, adds the token and sends it in the member order
 * salvage_id expects, so these pieces must change together. The functions keep no state between
 * calls.
 */
#include "platform/bridge_protocol.hpp"

#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace kavrin::platform {

namespace {

// The largest value up to which a JavaScript number holds every integer exactly: 9007199254740991,
// which has 16 digits.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// A text the JSON reader refused may still carry our header; then the page is told instead
// of waiting for an answer that never comes.
std::optional<std::uint64_t> salvage_id(std::string_view text, std::string_view token) {
  // For token T the text must begin {"token":"T","id": without spaces, as JSON.stringify writes it
  // in bridge_channel_script. The token is inserted unescaped, which suits the hex digits of
  // new_bridge_token.
  std::string head = fmt::format(R"({{"token":"{}","id":)", token);
  if (token.empty() || !text.starts_with(head)) return std::nullopt;
  text.remove_prefix(head.size());
  std::uint64_t id = 0;
  std::size_t digits = 0;
  // Seventeen digits cannot overflow 64 bits, yet are one more than the largest valid id has. With
  // an 18th digit the loop stops on a digit, and the comma test below refuses the text.
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 17) {
    id = id * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  // The comma proves the number is complete; text cut off inside the id could otherwise name a
  // different request.
  if (digits == 0 || digits >= text.size() || text[digits] != ',') return std::nullopt;
  if (id == 0 || id > kMaxSafeInteger) return std::nullopt;
  return id;
}

// One code point of UTF-8 at the start of `s`, and its length; nullopt for a byte that does
// not begin a well-formed sequence (overlong forms and surrogates included).
std::optional<std::pair<std::uint32_t, std::size_t>> utf8_at(std::string_view s) {
  // Reads without a bounds check, so the caller must pass a non-empty view; later indexes are
  // covered by the length test below.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  // Continuation bytes (0x80 to 0xbf) get length 0 and are refused as a start. ASCII does too, but
  // append_escaped handles it before calling here.
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  if (len == 0 || c >= 0xf5 || s.size() < len) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For E2 82
  // AC the value grows from 0x2 to 0x82 to 0x20ac.
  std::uint32_t cp = c & (0x3f >> (len - 1));
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  // Smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below 0x80,
  // so it is refused as overlong.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return std::pair{cp, len};
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&](std::uint32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xf];
  };
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Long runs of plain ASCII (base64 bodies, most text) are copied at once.
    std::size_t start = i;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++i;
    }
    out.append(s.data() + start, i - start);
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      append_json_escape(out, c);
      ++i;
      continue;
    }
    auto cp = utf8_at(s.substr(i));
    if (!cp) {
      unit(0xfffd);  // bad UTF-8 is replaced, never thrown
      // Only one byte is skipped, so valid characters right after the bad byte are kept.
      ++i;
      continue;
    }
    if (cp->first >= 0x10000) {
      std::uint32_t v = cp->first - 0x10000;
      unit(0xd800 + (v >> 10));
      unit(0xdc00 + (v & 0x3ff));
    } else {
      unit(cp->first);
    }
    i += cp->second;
  }
  out += '"';
}

// Recurses once per nesting level and appends to one shared string, so nested values need no
// temporary strings of their own.
void append_json(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_escaped(out, key);
        out += ':';
        append_json(out, item);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        append_json(out, value[i]);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      append_escaped(out, value.get_ref<const std::string&>());
      return;
    // Numbers, booleans and null are left to the library; their text is already ASCII.
    default:
      out += value.dump();
  }
}

std::string dump_for_script(const json& value) {
  // ASCII-only output is valid script whatever the payload holds. Written here rather than by
  // the JSON library: bodies of several megabytes pass through, and its escaper is slow.
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace

// The result starts as Refused, so each plain return before the id is stored drops the message
// silently. From then on a failure is Invalid, which the caller can answer under that id.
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
  json& msg = *parsed.value;
  auto tok = msg.find("token");
  // An empty expected token refuses everything; otherwise a bridge without a token would accept a
  // message carrying an empty one.
  if (token.empty() || tok == msg.end() || !tok->is_string() ||
      !same_secret(tok->get_ref<const std::string&>(), token))
    return out;
  auto id = msg.find("id");
  // Negative numbers, fractions and numeric strings fail this test, so no answer is sent under an
  // id the page could not match.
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
  // bytes and args exclude each other. The base64 text is not decoded here: it becomes the string
  // value of args, and is_bytes tells the command handler how to read it.
  if (bytes != msg.end()) {
    if (!bytes->is_string() || args != msg.end()) {
      out.admission = Admission::Invalid;
      out.error = "invalid bridge message: bytes must be one base64 string without args";
      return out;
    }
    out.request.is_bytes = true;
    out.request.args = std::move(*bytes);
  } else if (args != msg.end()) {
    // The type of args is not checked here, so operations must test for the members they need.
    // When absent, args keeps its default, an empty object.
    out.request.args = std::move(*args);  // bodies of several megabytes pass through
  }
  out.admission = Admission::Accepted;
  return out;
}

json answer_message(std::uint64_t id, bool ok, const json& value) {
  json m = json::object();
  m["kind"] = "answer";
  m["id"] = id;
  m["ok"] = ok;
  // The payload's member name follows ok, so an answer has either value or error and not both.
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
  // The && guard makes the script do nothing in a document without the bridge object, where
  // calling deliver directly would throw.
  std::string out = "window.__KAVRIN_BRIDGE__&&window.__KAVRIN_BRIDGE__.deliver([";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) out += ',';
    append_json(out, batch[i]);
  }
  out += "]);";
  return out;
}

std::string bridge_script(std::string_view window_label, std::string_view asset_base,
                          std::string_view asset_scheme_base) {
  // Runs in the page's own world before any script of the page. It holds no secret: it
  // hands each request as JSON text to the channel script (bridge_channel_script), which
  // lives in a world of its own. It captures the built-ins it needs, so later changes by the
  // page cannot reroute them, and its own objects have no prototype.
  constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__KAVRIN_BRIDGE__) return;
  var call = Function.prototype.call.bind(Function.prototype.call);
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var doc = document;
  var stringify = JSON.stringify;
  var create = Object.create;
  var freeze = Object.freeze;
  var define = Object.defineProperty;
  var later = setTimeout;
  var receivers = create(null);
  var count = 0;
  function field(object, key, value) {
    define(object, key, { value: value, enumerable: true, writable: false, configurable: false });
  }
  var bridge = create(null);
  field(bridge, "protocol", 1);
  field(bridge, "windowLabel", @LABEL@);
  field(bridge, "assetBase", @ASSET_BASE@);
  field(bridge, "assetSchemeBase", @SCHEME_BASE@);
  field(bridge, "pathSep", @PATH_SEP@);
  field(bridge, "post", function (request) {
    var message = create(null);
    field(message, "id", request.id);
    field(message, "cmd", request.cmd);
    var bytes = request.bytes, args = request.args;
    if (bytes !== undefined) field(message, "bytes", bytes);
    else if (args !== undefined) field(message, "args", args);
    var init = create(null);
    field(init, "detail", stringify(freeze(message)));
    call(dispatch, doc, new Custom(@EVENT@, init));
  });
  field(bridge, "subscribe", function (fn) {
    var key = "r" + count++;
    receivers[key] = fn;
    return function () { delete receivers[key]; };
  });
  field(bridge, "deliver", function (batch) {
    for (var i = 0; i < batch.length; i++) {
      var list = [];
      for (var key in receivers) list[list.length] = receivers[key];
      for (var j = 0; j < list.length; j++) {
        try { list[j](batch[i]); } catch (e) { later(function () { throw e; }); }
      }
    }
  });
  freeze(bridge);
  define(window, "__KAVRIN_BRIDGE__", {
    value: bridge, writable: false, enumerable: false, configurable: false
  });
})();
)JS";
  std::string out(kTemplate);
  // Replaces the first occurrence only, and replace throws std::out_of_range when the key is not
  // found, so each placeholder must stand in the template exactly once.
  auto put = [&out](std::string_view key, const std::string& value) {
    auto at = out.find(key);
    out.replace(at, key.size(), value);
  };
  // dump_for_script supplies the quotes and escapes, which is why the placeholders stand unquoted
  // in the template.
  put("@LABEL@", dump_for_script(std::string(window_label)));
  put("@ASSET_BASE@", dump_for_script(std::string(asset_base)));
  put("@SCHEME_BASE@", dump_for_script(std::string(asset_scheme_base)));
  // preferred_separator is a wide character on Windows, so it is narrowed before it becomes a
  // one-character string.
  put("@PATH_SEP@", dump_for_script(std::string(
                        1, static_cast<char>(std::filesystem::path::preferred_separator))));
  // Must be the same event name bridge_channel_script listens for, or requests leave the page's
  // bridge and reach no listener.
  put("@EVENT@", dump_for_script(std::string(kBridgeRequestEvent)));
  return out;
}

std::string bridge_channel_script(std::string_view token, std::string_view channel) {
  // Runs in the bridge's own script world of the top frame only: the page's scripts, and
  // every frame inside it, can neither see the channel nor the token, nor any object built
  // here. It adds the token to each request the page's bridge hands over and sends it.
  constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var channel = @CHANNEL@;
  if (!channel || typeof channel.postMessage !== "function") return;
  var token = @TOKEN@;
  document.addEventListener(@EVENT@, function (e) {
    var text = e.detail;
    if (typeof text !== "string") return;
    var request;
    try { request = JSON.parse(text); } catch (err) { return; }
    if (!request || typeof request !== "object") return;
    var message = { token: token, id: request.id, cmd: request.cmd };
    if (request.bytes !== undefined) message.bytes = request.bytes;
    else if (request.args !== undefined) message.args = request.args;
    channel.postMessage(JSON.stringify(message));
  }, true);
})();
)JS";
  std::string out(kTemplate);
  auto put = [&out](std::string_view key, const std::string& value) {
    auto at = out.find(key);
    out.replace(at, key.size(), value);
  };
  // Inserted as raw script, unlike the other two values: channel is an expression to evaluate, and
  // quoting it would yield a string without postMessage.
  put("@CHANNEL@", std::string(channel));
  put("@TOKEN@", dump_for_script(std::string(token)));
  put("@EVENT@", dump_for_script(std::string(kBridgeRequestEvent)));
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are collected with OR and the loop has no early exit, so the time depends on the
  // length alone. Only unequal lengths return at once.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string new_bridge_token() {
  std::random_device rd;
  std::string out;
  // Eight draws of 32 bits give 64 hex characters. The zero padding keeps that length fixed: 0x2a
  // becomes 0000002a.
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
  // Only ASCII letters are lowered, by adding 32, so the result does not depend on the locale.
  for (char c : scheme) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  out += "://";
  for (char c : authority) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Explicit ranges keep the test independent of the locale and refuse each byte of a non-ASCII
  // character; "deep-link" passes, "deep link" does not.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kavrin::platform
