/*
 * Tests the bridge between a page and its host, first the text functions that parse messages and
 * build scripts, then a whole Bridge. A Bridge test passes a message and the page's URL to
 * receive(), which reports the admission, and then collects what goes back to the page with
 * take_outgoing(). Rig supplies a command handler, services and a window that record what reached
 * them, so a test can check side effects as well as answers. Listeners and queued messages live on
 * inside a Bridge, so the steps of a test depend on the ones before them.
 */
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/bridge_protocol.hpp"

namespace kavrin::platform {
namespace {

// The bridges under test are configured with this token and request() sends it by default. The raw
// JSON messages below spell it out, so change them together.
constexpr const char* kToken = "secret-token";
// A page on the configured origin. Admission depends on the page's URL as well as on the token in
// the message.
constexpr const char* kPage = "kavrin-app://localhost/index.html";

// Builds a well-formed message. Pass another token to get one that must be refused; messages with
// missing or malformed fields are written as raw JSON in the tests.
std::string request(std::uint64_t id, std::string_view cmd, const json& args = json::object(),
                    std::string_view token = kToken) {
  json m = json::object();
  m["token"] = std::string(token);
  m["id"] = id;
  m["cmd"] = std::string(cmd);
  m["args"] = args;
  return m.dump();
}

TEST(BridgeProtocol, ParsesRequestsAndRefusesStrangers) {
  auto ok = parse_bridge_message(request(7, "greet", {{"name", "x"}}), kToken);
  ASSERT_EQ(ok.admission, Admission::Accepted);
  EXPECT_EQ(ok.request.id, 7u);
  EXPECT_EQ(ok.request.cmd, "greet");
  EXPECT_EQ(ok.request.args, (json{{"name", "x"}}));
  EXPECT_FALSE(ok.request.is_bytes);

  auto no_args =
      parse_bridge_message(R"({"token":"secret-token","id":1,"cmd":"get_launch_url"})", kToken);
  // Leaving out "args" means the same as sending an empty object.
  ASSERT_EQ(no_args.admission, Admission::Accepted);
  EXPECT_EQ(no_args.request.args, json::object());

  auto bytes = parse_bridge_message(
      R"({"token":"secret-token","id":2,"cmd":"greet","bytes":"AAE="})", kToken);
  ASSERT_EQ(bytes.admission, Admission::Accepted);
  // "bytes" takes the place of "args"; a message with both is invalid, as the next test shows.
  EXPECT_TRUE(bytes.request.is_bytes);

  // The id must be a positive JSON integer. 9007199254740992 is 2^53, the first integer past the
  // range in which JavaScript numbers are exact. Without a usable id there is no request to
  // answer, so these messages are refused silently instead of being reported as invalid.
  const std::string refused[] = {
      request(1, "greet", json::object(), "wrong-token"),
      request(1, "greet", json::object(), ""),
      R"({"id":1,"cmd":"greet"})",
      R"({"token":"secret-token","cmd":"greet"})",
      R"({"token":"secret-token","id":0,"cmd":"greet"})",
      R"({"token":"secret-token","id":-1,"cmd":"greet"})",
      R"({"token":"secret-token","id":1.5,"cmd":"greet"})",
      R"({"token":"secret-token","id":"1","cmd":"greet"})",
      R"({"token":"secret-token","id":9007199254740992,"cmd":"greet"})",
      "not json",
      "[1,2]",
      "",
  };
  for (const auto& text : refused)
    EXPECT_EQ(parse_bridge_message(text, kToken).admission, Admission::Refused) << text;
  // No token configured admits nothing.
  EXPECT_EQ(parse_bridge_message(request(1, "greet", json::object(), ""), "").admission,
            Admission::Refused);
}

TEST(BridgeProtocol, ABrokenEnvelopeWithAReadableIdIsAnswered) {
  // Token and id are good in each of these and the fault lies elsewhere, so the error can be sent
  // back under id 3. That is what separates Invalid from Refused.
  const std::string invalid[] = {
      R"({"token":"secret-token","id":3})",
      R"({"token":"secret-token","id":3,"cmd":5})",
      R"({"token":"secret-token","id":3,"cmd":""})",
      R"({"token":"secret-token","id":3,"cmd":"greet","bytes":"AA","args":{}})",
      // A lone surrogate the JSON reader refuses: the header still names the request.
      R"({"token":"secret-token","id":3,"cmd":"greet","args":{"name":"\ud800"}})",
      R"({"token":"secret-token","id":3,"cmd":"greet","args":{"name":"x"}})"
      R"(trailing)",
  };
  for (const auto& text : invalid) {
    auto m = parse_bridge_message(text, kToken);
    EXPECT_EQ(m.admission, Admission::Invalid) << text;
    EXPECT_EQ(m.request.id, 3u) << text;
    EXPECT_TRUE(m.error.starts_with("invalid bridge message: ")) << m.error;
  }
  // Arguments nested 75,000 deep (about 150 KB) once exhausted the stack.
  auto deep = parse_bridge_message(R"({"token":"secret-token","id":3,"cmd":"greet","args":{"a":)" +
                                       std::string(75000, '[') + std::string(75000, ']') + "}}",
                                   kToken);
  // The message object and its "args" object already take two levels before the arrays begin, and
  // the limit is reached long before the innermost one.
  EXPECT_EQ(deep.admission, Admission::Invalid);
  EXPECT_EQ(deep.error, "invalid bridge message: nesting deeper than 512 levels");
  // Without the right token even a readable header earns nothing.
  EXPECT_EQ(parse_bridge_message(R"({"token":"other","id":3,"cmd":5} x)", kToken).admission,
            Admission::Refused);
}

TEST(BridgeProtocol, Origins) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // The origin is the scheme and everything up to the next "/", in lower case and with the port
  // kept. A longer host or a name before "@" stays in the result, so it cannot compare equal to
  // the plain origin. A URL without "://" or without a host gives an empty string.
  const Case cases[] = {
      {"kavrin-app://localhost/index.html", "kavrin-app://localhost"},
      {"kavrin-app://localhost", "kavrin-app://localhost"},
      {"KAVRIN-APP://LocalHost/x?y#z", "kavrin-app://localhost"},
      {"kavrin-app://localhost.evil.com/", "kavrin-app://localhost.evil.com"},
      {"kavrin-app://localhost@evil.com/", "kavrin-app://localhost@evil.com"},
      {"https://kavrin.app:8443/a", "https://kavrin.app:8443"},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"", ""},
      {"kavrin-app:///x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

TEST(BridgeProtocol, EventNamesAndScripts) {
  // Letters, digits, "-", "/", ":" and "_" are accepted. The second list holds what is not: an
  // empty name, a space, a dot, a non-ASCII letter and a newline.
  for (auto name : {"deep-link", "packer-log", "a/b:c_d", "X1"})
    EXPECT_TRUE(is_valid_event_name(name));
  for (auto name : {"", "a b", "a.b", "ş", "a\n"}) EXPECT_FALSE(is_valid_event_name(name));

  std::string script =
      delivery_script({answer_message(1, true, "ş\xff"), event_message("e", 1, {4})});
  // The check in front of the call makes the script do nothing on a page where the bridge object
  // is not defined.
  EXPECT_TRUE(script.starts_with("window.__KAVRIN_BRIDGE__&&window.__KAVRIN_BRIDGE__.deliver(["));
  // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be negative
  // and pass the comparison.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);  // ASCII whatever the payload held
  EXPECT_NE(script.find(R"({"kind":"answer","id":1,"ok":true,"value":"\u015f\ufffd"})"),
            std::string::npos);
  EXPECT_NE(script.find(R"({"kind":"event","event":"e","payload":1,"handlers":[4]})"),
            std::string::npos);

  // The page's half holds no secret and no channel; the channel's half holds both.
  std::string bridge =
      bridge_script("main", "http://127.0.0.1:1/s/", "kavrin-asset://localhost/s/");
  EXPECT_EQ(bridge.find("tok"), std::string::npos);
  EXPECT_EQ(bridge.find("messageHandlers"), std::string::npos);
  EXPECT_NE(bridge.find(R"(field(bridge, "assetSchemeBase", "kavrin-asset://localhost/s/");)"),
            std::string::npos);
  EXPECT_EQ(bridge.find('@'), std::string::npos);  // every placeholder filled
  // The token goes in as a quoted string, so its own quote has to be escaped or it would end the
  // literal early. The channel goes in as a bare expression.
  std::string channel = bridge_channel_script("tok\"en", "window.ch");
  EXPECT_NE(channel.find(R"(var token = "tok\"en";)"), std::string::npos);
  EXPECT_NE(channel.find("var channel = window.ch;"), std::string::npos);
  EXPECT_EQ(channel.find('@'), std::string::npos);

  std::string a = new_bridge_token(), b = new_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

// A bridge with a recording command handler and a fake window.
struct FakeWindow : WindowControl {
  std::string label() const override { return "main"; }
  void set_fullscreen(bool on) override {
    calls.push_back(on ? "fullscreen on" : "fullscreen off");
  }
  void set_always_on_top(bool on) override { calls.push_back(on ? "top on" : "top off"); }
  void set_focus() override { calls.push_back("focus"); }
  // Recorded under its own word, so a test can tell it from set_focus().
  void force_focus() override { calls.push_back("force"); }
  // Kept in call order. Tests compare the whole list, so an unexpected call fails them too.
  std::vector<std::string> calls;
};

// Members are built in the order they are declared and destroyed in reverse. The window and the
// recorders therefore stand before the bridge, whose lambdas reach them through `this`. The atomic
// member also makes a Rig impossible to copy, which keeps that captured pointer valid.
struct Rig {
  FakeWindow window;
  std::vector<std::string> commands_seen;
  std::vector<std::string> services_seen;
  // Atomic because the events test emits from several threads, and an emit may call the wake
  // function.
  std::atomic<int> wakes{0};
  Bridge bridge{
      BridgeSettings{kToken, "kavrin-app://localhost", "main"},
      [this](Call inv, Reply reply) {
        // Recorded before any branch, so commands that throw or are not found appear in the list
        // as well. Returning true claims the command, returning false leads to a "not found"
        // answer, and an exception's text becomes the error.
        commands_seen.push_back(inv.cmd);
        if (inv.cmd == "greet") {
          reply.resolve(json("hi"));
          reply.reject(json("twice"));  // dropped: one answer only
          return true;
        }
        if (inv.cmd == "throws") throw std::runtime_error("boom");
        return false;
      },
      {PlatformService{"dialog",
                       [this](std::string_view op, const json&, const Reply& r) {
                         // The service sees the operation alone: "plugin:dialog|open" arrives here
                         // as "open".
                         services_seen.push_back(std::string(op));
                         if (op != "open") return false;
                         r.resolve(json("picked"));
                         return true;
                       }},
       app_service(),
       window_service(
           [this](std::string_view l) -> WindowControl* { return l == "main" ? &window : nullptr; },
           [] { return std::vector<std::string>{"main"}; })}};
  Rig() {
    // Waking only counts. The tests fetch the messages themselves with take_outgoing().
    bridge.set_wake([this] { ++wakes; });
  }
  // Sends a request that must be admitted and returns its one answer. The outgoing queue has to be
  // empty beforehand and the answer has to be given before receive() returns; an event left in the
  // queue would make the count 2. If nothing came out, the check fails and a null value is
  // returned instead of reading out[0].
  json call(std::uint64_t id, std::string_view cmd, const json& args = json::object()) {
    EXPECT_EQ(bridge.receive(request(id, cmd, args), kPage), Admission::Accepted);
    auto out = bridge.take_outgoing();
    EXPECT_EQ(out.size(), 1u) << cmd;
    return out.empty() ? json() : out[0];
  }
};

TEST(Bridge, RoutesCommandsAndPlatformOperations) {
  Rig rig;
  EXPECT_EQ(rig.call(1, "greet"), answer_message(1, true, "hi"));
  EXPECT_EQ(rig.call(2, "nope"), answer_message(2, false, "Command nope not found"));
  EXPECT_EQ(rig.call(3, "throws"), answer_message(3, false, "boom"));
  // Platform operations are written "plugin:", the service, "|" and the operation. These go to the
  // services and bypass the command handler, as the final check on commands_seen confirms.
  EXPECT_EQ(rig.call(4, "plugin:app|version"), answer_message(4, true, "0.1.0"));
  EXPECT_EQ(rig.call(5, "plugin:app|name"), answer_message(5, true, "kavrin"));
  EXPECT_EQ(rig.call(6, "plugin:dialog|open"), answer_message(6, true, "picked"));
  // Admitted by the table, but no service offers it yet.
  EXPECT_EQ(rig.call(7, "plugin:http|fetch"),
            answer_message(7, false, "Command plugin:http|fetch not found"));
  EXPECT_EQ(rig.call(8, "plugin:window|get_all_windows"),
            answer_message(8, true, json::array({"main"})));
  EXPECT_EQ(rig.call(9, "plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}}),
            answer_message(9, true, nullptr));
  EXPECT_EQ(rig.call(10, "plugin:window|set_always_on_top", {{"label", "main"}, {"value", false}}),
            answer_message(10, true, nullptr));
  EXPECT_EQ(rig.call(11, "plugin:window|set_focus", {{"label", "main"}}),
            answer_message(11, true, nullptr));
  // The label picks the window; when the lookup gives a null pointer, the error names the label.
  EXPECT_EQ(rig.call(12, "plugin:window|set_focus", {{"label", "other"}}),
            answer_message(12, false, "window not found: other"));
  // The value must be a JSON boolean, so the string "yes" is rejected rather than converted.
  EXPECT_EQ(rig.call(13, "plugin:window|set_fullscreen", {{"label", "main"}, {"value", "yes"}}),
            answer_message(13, false, "set_fullscreen needs `value`"));
  // Requests 12 and 13 leave no entry: an unknown label or a bad value is found before the window
  // is touched.
  EXPECT_EQ(rig.window.calls, (std::vector<std::string>{"fullscreen on", "top off", "focus"}));
  EXPECT_EQ(rig.commands_seen, (std::vector<std::string>{"greet", "nope", "throws"}));
}

TEST(Bridge, RefusedOperationsReachNoService) {
  Rig rig;
  for (auto cmd : {"plugin:window|set_size", "plugin:window|hide", "plugin:process|exit",
                   "plugin:dialog|pick", "plugin:window|close"}) {
    // Label and value are well-formed, so the operation itself is what gets turned down. The same
    // id can be used in each round because the previous answer has already been taken.
    json out = rig.call(1, cmd, {{"label", "main"}, {"value", true}});
    // "not allowed" means the operation is not admitted at all, unlike the "not found" given for
    // an admitted operation that no service handles.
    EXPECT_EQ(out, answer_message(1, false, std::string(cmd) + " not allowed"));
  }
  EXPECT_TRUE(rig.window.calls.empty());
  EXPECT_TRUE(rig.services_seen.empty());
  EXPECT_TRUE(rig.commands_seen.empty());
}

TEST(Bridge, ForeignSendersReachNothing) {
  Rig rig;
  struct Case {
    std::string text;
    const char* page;
  };
  // The first three have the right token but the wrong page, the last two the right page but a
  // wrong or missing token. Both must match.
  const Case cases[] = {
      {request(1, "greet"), "https://evil.example/"},         // the top frame navigated away
      {request(1, "greet"), "kavrin-app://localhost.evil/"},  // look-alike host
      {request(1, "greet"), ""},
      {request(1, "greet", json::object(), "guess"), kPage},  // a frame without our script
      {R"({"id":1,"cmd":"plugin:window|set_focus","args":{"label":"main"}})", kPage},
  };
  for (const auto& c : cases) EXPECT_EQ(rig.bridge.receive(c.text, c.page), Admission::Refused);
  // A refused sender gets no error message either, and the host is not woken for it.
  EXPECT_TRUE(rig.bridge.take_outgoing().empty());
  EXPECT_TRUE(rig.commands_seen.empty());
  EXPECT_TRUE(rig.window.calls.empty());
  EXPECT_EQ(rig.wakes.load(), 0);
}

TEST(Bridge, EventsGoToListenersInEmitOrder) {
  Rig rig;
  rig.bridge.emit("deep-link", "before anyone listens");
  // An event without listeners is discarded, not kept for later; the first listener added below
  // does not receive it.
  EXPECT_TRUE(rig.bridge.take_outgoing().empty());
  // The answer repeats the handler number. The same number is passed as "eventId" to unlisten
  // further down.
  EXPECT_EQ(rig.call(1, "plugin:event|listen", {{"event", "deep-link"}, {"handler", 5}}),
            answer_message(1, true, 5));
  EXPECT_EQ(rig.call(2, "plugin:event|listen", {{"event", "deep-link"}, {"handler", 9}}),
            answer_message(2, true, 9));
  EXPECT_EQ(rig.call(3, "plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}),
            answer_message(3, false, "invalid event name"));

  // Several threads emit at once; each thread's events keep their order and none is lost.
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&rig, t] {
      for (int i = 0; i < kEach; ++i) rig.bridge.emit("deep-link", json::array({t, i}));
    });
  // Join before taking the messages, so that every emit has finished and the count below is exact.
  for (auto& th : threads) th.join();
  rig.bridge.emit("other-event", 1);  // nobody listens
  auto out = rig.bridge.take_outgoing();
  // An event is queued once, with all its handlers in a list. Two listeners therefore still give 4
  // * 200 = 800 messages, not 1600.
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kThreads * kEach));
  // next[t] is the number expected next from thread t. Threads may interleave freely: (0,0),
  // (1,0), (0,1) passes, while (0,1) before (0,0) fails.
  std::vector<int> next(kThreads, 0);
  for (const auto& m : out) {
    EXPECT_EQ(m["handlers"], json::array({5, 9}));
    int t = m["payload"][0], i = m["payload"][1];
    EXPECT_EQ(i, next[t]++);
  }

  EXPECT_EQ(rig.call(4, "plugin:event|unlisten", {{"event", "deep-link"}, {"eventId", 5}}),
            answer_message(4, true, nullptr));
  rig.bridge.emit("deep-link", "x");
  auto after = rig.bridge.take_outgoing();
  ASSERT_EQ(after.size(), 1u);
  // Handler 9 stays registered after 5 is removed.
  EXPECT_EQ(after[0], event_message("deep-link", "x", {9}));

  // The page may emit to its own listeners.
  EXPECT_EQ(rig.bridge.receive(
                request(5, "plugin:event|emit", {{"event", "deep-link"}, {"payload", 2}}), kPage),
            Admission::Accepted);
  auto emitted = rig.bridge.take_outgoing();
  // The event is queued while the request is being handled, so it comes out ahead of the request's
  // own answer.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0], event_message("deep-link", 2, {9}));
  EXPECT_EQ(emitted[1], answer_message(5, true, nullptr));
}

TEST(Bridge, AnswersAndEventsOfAnEarlierPageAreDropped) {
  // Declared before the bridge so that the handler's reference to it stays valid for the bridge's
  // whole life.
  std::optional<Reply> late;
  Bridge bridge{BridgeSettings{kToken, "kavrin-app://localhost", "main"},
                [&late](Call, Reply reply) {
                  late = reply;  // answered later, like a task command
                  // Claims the command although nothing has been answered yet, so the queue holds
                  // no message for request 1 until the reply is used.
                  return true;
                },
                {app_service()}};
  ASSERT_EQ(bridge.receive(request(1, "download_and_install"), kPage), Admission::Accepted);
  ASSERT_EQ(
      bridge.receive(request(2, "plugin:event|listen", {{"event", "e"}, {"handler", 1}}), kPage),
      Admission::Accepted);
  ASSERT_EQ(bridge.take_outgoing().size(), 1u);  // the listen answer
  bridge.emit("e", 1);
  // The event emitted just before is still in the queue, and this call has to discard it along
  // with the listener. Otherwise the new page would be sent handler numbers it never registered.
  bridge.page_loaded();  // reload: the old page's listeners and answers are gone
  // The reply belongs to the page that is gone, so resolving it queues nothing.
  late->resolve(nullptr);
  bridge.emit("e", 2);
  EXPECT_TRUE(bridge.take_outgoing().empty());

  // The new page is served as usual.
  ASSERT_EQ(bridge.receive(request(1, "plugin:app|version"), kPage), Admission::Accepted);
  EXPECT_EQ(bridge.take_outgoing(), std::vector<json>{answer_message(1, true, "0.1.0")});
}

TEST(Bridge, WakesOncePerBatchAndAnswersInvalidEnvelopes) {
  Rig rig;
  EXPECT_EQ(rig.bridge.receive(R"({"token":"secret-token","id":4})", kPage), Admission::Invalid);
  EXPECT_EQ(rig.bridge.receive(request(5, "greet"), kPage), Admission::Accepted);
  // The first answer wakes the host; the second joins the batch that is already waiting, so there
  // is no second call.
  EXPECT_EQ(rig.wakes.load(), 1);
  auto out = rig.bridge.take_outgoing();
  // Answers keep the order in which their messages came in, and a message reported as Invalid
  // takes its place among them.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], answer_message(4, false, "invalid bridge message: no command name"));
  EXPECT_EQ(out[1], answer_message(5, true, "hi"));
  rig.bridge.emit("nobody", 1);
  EXPECT_EQ(rig.call(6, "greet"), answer_message(6, true, "hi"));
  // Taking the batch allows the next wake. The event nobody listens to queues nothing and wakes
  // nobody, so request 6 brings the count from 1 to 2.
  EXPECT_EQ(rig.wakes.load(), 2);
}

}  // namespace
}  // namespace kavrin::platform
