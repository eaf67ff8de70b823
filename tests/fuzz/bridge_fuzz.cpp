// The bridge protocol's reading of page messages. "@T" in the input stands for the run's
// token, so the fuzzer reaches past the envelope. Whatever is admitted can be answered.
#include <string>

#include "fuzz.hpp"
#include "platform/bridge_protocol.hpp"

using namespace kavrin;
using namespace kavrin::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string token = new_bridge_token();
  std::string text(fuzz::text_of(data, size));
  for (std::size_t at; (at = text.find("@T")) != std::string::npos;) text.replace(at, 2, token);

  auto m = parse_bridge_message(text, token);
  switch (m.admission) {
    case Admission::Accepted:
      FUZZ_CHECK(m.request.id >= 1 && m.request.id <= (std::uint64_t{1} << 53) - 1);
      FUZZ_CHECK(!m.request.cmd.empty());
      FUZZ_CHECK(!m.request.is_bytes || m.request.args.is_string());
      // The answer goes back to the page as script: echo the arguments through it.
      delivery_script({answer_message(m.request.id, true, m.request.args),
                       event_message("deep-link", m.request.args, {m.request.id})});
      break;
    case Admission::Invalid:
      FUZZ_CHECK(m.error.starts_with("invalid bridge message: "));
      FUZZ_CHECK(m.request.id >= 1);
      delivery_script({answer_message(m.request.id, false, json(m.error))});
      break;
    case Admission::Refused:
      break;
  }
  // Without the token nothing is ever admitted.
  FUZZ_CHECK(parse_bridge_message(text, "").admission == Admission::Refused);
  origin_of(text);
  is_valid_event_name(text);
  return 0;
}
