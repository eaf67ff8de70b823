// The script bridge between the page and the host: the one description of its wire protocol,
// and the pure functions that read and write it. Any host (WebKitGTK here, WebView2 on
// Windows) speaks exactly this.
//
// ── Transport ────────────────────────────────────────────────────────────────────────────
// The host injects bridge_script() as a user script into the TOP frame of pages of the app
// origin only, at document start. It defines a frozen, non-enumerable global
//
//   window.__KAVRIN_BRIDGE__ = {
//     protocol:    1,
//     windowLabel: "main",                        the window this page lives in
//     assetBase:   "http://127.0.0.1:PORT/SECRET/",
//                                                 local files: assetBase +
//                                                 encodeURIComponent(path), served by the
//                                                 loopback file server ("kavrin-asset://
//                                                 localhost/" when it cannot start)
//     assetSchemeBase: "kavrin-asset://localhost/SECRET/", the same files by the custom scheme
//     pathSep:     "/",                           the path separator ("\\" on Windows)
//     post(request),                              sends one request (below)
//     subscribe(fn) -> unsubscribe,               fn(message) for every host message
//     deliver(batch),                             called by the host only
//   }
//
// (an object without a prototype, frozen). It holds no secret: post() hands the request, as
// JSON text without the token, to bridge_channel_script() in an event "kavrin:bridge-request"
// on the document. That script runs in a script world of its own ("kavrin-bridge"), in the
// top frame only; only that world has the message channel, and it alone knows the per-run
// token, which it adds to each request. So the page's scripts never see the token (no
// setter or toJSON on Object.prototype can observe a message), and no frame inside the page
// (an iframe of another origin) has a channel to send through: what arrives comes from our
// top frame.
//
// ── Page → host ──────────────────────────────────────────────────────────────────────────
// One JSON text per request through the platform's message channel (WebKitGTK: the script
// message handler "kavrin" of the bridge's world; WebView2: chrome.webview.postMessage, from
// the top frame only). Members in this order:
//
//   {"token":"<secret>","id":7,"cmd":"get_launch_url","args":{...}}
//   {"token":"<secret>","id":8,"cmd":"greet","bytes":"<base64>"}     a raw byte payload
//
//   id    a positive integer (at most 2^53 − 1) chosen by the page; unique among its
//         pending requests
//   cmd   one of the program's commands ("greet") or a platform operation
//         "plugin:SERVICE|OP" ("plugin:window|set_focus")
//   args  the argument value, normally an object; absent means {}
//
// ── Host → page ──────────────────────────────────────────────────────────────────────────
// The host evaluates `window.__KAVRIN_BRIDGE__.deliver([MESSAGE, ...])` in the top frame,
// batches in production order:
//
//   {"kind":"answer","id":7,"ok":true,"value":VALUE}
//   {"kind":"answer","id":7,"ok":false,"error":VALUE}     every host rejection is a string
//   {"kind":"event","event":"deep-link","payload":VALUE,"handlers":[3,5]}
//
// ── Rules ────────────────────────────────────────────────────────────────────────────────
// - A request with the right token from a page of the app origin is answered exactly once.
//   Answers and events go only to the page load they belong to (a reload drops them) and
//   only while the top frame shows the app origin.
// - Messages reach the page in the order the host produced them; events in emit order.
// - Refused silently (no answer, nothing runs): a text that is not a JSON object, a wrong or
//   missing token, a missing or invalid id, a top frame not of the app origin.
// - A request whose envelope is broken but whose id is readable is rejected with
//   "invalid bridge message: ...".
// - Platform operations pass the permission table first (the calling window's label, the
//   page's origin); a refusal is rejected with "<cmd> not allowed". The program's own
//   commands are never looked up there.
// - A name that neither the program nor a service knows: "Command <cmd> not found".
//
// ── Platform operations ──────────────────────────────────────────────────────────────────
//   plugin:event|listen     {event, handler}          → handler; events named `event` now
//                                                       carry `handler` in "handlers"
//   plugin:event|unlisten   {event, eventId}          → null
//   plugin:event|emit       {event, payload}          → null; broadcast to the page's listeners
//   plugin:event|emit_to    {target, event, payload}  → null; the same, for window `target`
//   plugin:app|version      → "0.1.0"      plugin:app|name → "kavrin"
//   plugin:window|get_all_windows                     → ["main"]
//   plugin:window|set_fullscreen    {label, value}    → null
//   plugin:window|set_always_on_top {label, value}    → null
//   plugin:window|set_focus         {label}           → null
// Event names consist of letters, digits, "-", "/", ":" and "_".
//
// Services registered at start-up (each operation also passes the permission table):
//
//   HTTP fetch for the page (performed natively; fetch scope; persistent cookie jar)
//   plugin:http|fetch {clientConfig: {method, url, headers: [[name, value], ...],
//                      data: base64 | null, maxRedirections?, connectTimeout? (ms)}}
//                                                      → rid; a URL outside the fetch scope is
//                      rejected with "url not allowed on the configured scope: <url>"
//   plugin:http|fetch_send {rid}      → {status, statusText, url (final), headers: [[n, v]...],
//                                        rid, body?}; Set-Cookie never reaches the page;
//                                        body: "http://127.0.0.1:PORT/TOKEN/RID", where the
//                                        web view reads the body once (Origin: the page's)
//   plugin:http|fetch_read_body {rid} → {data: base64, done: false} ... {data: "", done: true};
//                                        after a broken body stream: its reason
//   plugin:http|fetch_cancel {rid} / fetch_cancel_body {rid} → null; pending calls are
//                                        rejected with "Request cancelled"
//   Redirects are followed natively (20 at most unless maxRedirections says otherwise, 0
//   returns the 3xx itself); every hop is held against the scope, and Authorization goes
//   only to the origin the page addressed.
//
//   plugin:dialog|open {options: {title?, defaultPath?, directory?, multiple?,
//                       filters?: [{name, extensions: ["exe"]}]}}
//                                        → null | path | [path, ...] (with multiple)
//   plugin:dialog|save {options: {title?, defaultPath?, filters?}} → null | path
//   plugin:dialog|ask {message, title?, kind?: "info"|"warning"|"error"} → true (yes) | false
//   plugin:dialog|confirm {...the same} → true (ok) | false;  plugin:dialog|message → null
//
//   plugin:opener|open_url {url}      → null; "mailto:", "tel:", "http:" and "https:" only
//   plugin:opener|open_path {path}    → null; inside the folder scope only
//   plugin:opener|reveal_item_in_dir {path} | {paths: [path]} → null
//   Link interception: a page script sends qualifying link clicks as open_url requests whose
//   ids count down from 2^53 − 1, so they never meet the page's own ids (which count up).
//
//   plugin:updater|check              → null | {rid, version, currentVersion, date, body}
//   plugin:updater|download_and_install {rid, onEvent: EVENT}
//                                     → null once installed; meanwhile EVENT (listened to by
//                                       the page beforehand) carries {event: "Started", data:
//                                       {contentLength}}, {event: "Progress", data:
//                                       {chunkLength}}..., {event: "Finished"}
//   plugin:resources|close {rid}      → null (a found update)
//   plugin:process|restart            → null; the program ends and starts again
//
//   plugin:path|resolve_directory {directory: "home"|"document"|"download"|"desktop"|
//                                  "picture"|"audio"|"video"|"temp"|"appData"|
//                                  "appLocalData"|"resource"} → path
//   plugin:path|join {paths} / resolve {paths} → path;  normalize / dirname / extname
//                                  {path} → text;  basename {path, ext?};  is_absolute {path}
//
//   plugin:fs|exists / read_text_file / read_file (base64) / read_dir / mkdir {path,
//                                  options?: {recursive}}, inside the folder scope only
//
// Local files: assetBase + encodeURIComponent(path) answers files whose real path lies inside
// the folder scope (200, 206 for a byte range, 416 past the end, 403 outside the scope), with
// Accept-Ranges and CORS for the application's origin. WebKitGTK's media player loads no
// custom scheme, so the base is a loopback HTTP server whose path starts with a secret of the
// run (local_server.hpp); the scheme "kavrin-asset://localhost/" gives the same answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kavrin::platform {

inline constexpr int kBridgeProtocol = 1;
inline constexpr std::string_view kMessageHandlerName = "kavrin";
// The script world the channel lives in, and the event that carries a request into it.
inline constexpr std::string_view kBridgeWorld = "kavrin-bridge";
inline constexpr std::string_view kBridgeRequestEvent = "kavrin:bridge-request";

struct BridgeRequest {
  std::uint64_t id = 0;
  std::string cmd;
  json args = json::object();
  bool is_bytes = false;
};

enum class Admission {
  Accepted,  // a request to run
  Invalid,   // readable id, broken envelope: reject `error` under that id
  Refused,   // not from our script, or unreadable: drop without an answer
};

struct ParsedMessage {
  Admission admission = Admission::Refused;
  BridgeRequest request;
  std::string error;
};

ParsedMessage parse_bridge_message(std::string_view text, std::string_view token);

json answer_message(std::uint64_t id, bool ok, const json& value);
json event_message(std::string_view event, const json& payload,
                   const std::vector<std::uint64_t>& handlers);

// The script the host evaluates in the top frame to hand over a batch of messages.
std::string delivery_script(const std::vector<json>& batch);

// The transport user script. `channel` is the page-side expression of the platform's
// message channel, an object with postMessage(text).
std::string bridge_script(std::string_view window_label, std::string_view asset_base,
                          std::string_view asset_scheme_base = "");
// The channel script, for the bridge's own script world of the top frame. `channel` is that
// world's expression of the platform's message channel, an object with postMessage(text).
std::string bridge_channel_script(std::string_view token, std::string_view channel);

// A fresh secret for bridge_script(): 32 random bytes as hex.
std::string new_bridge_token();

// Compares two secrets in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// "scheme://authority" of a URL, scheme and host lower-cased; "" when it has no authority.
std::string origin_of(std::string_view url);

bool is_valid_event_name(std::string_view name);

}  // namespace kavrin::platform
