// The page fetch's URL reading and scope: a URL that parses reads back the same from its own
// normalised form, and the scope admits only http(s) of its own hosts.
#include <string>

#include "fuzz.hpp"
#include "platform/fetch_scope.hpp"

using namespace kavrin;
using namespace kavrin::platform;

namespace {

void check_url(const FetchScope& scope, const WebUrl& url) {
  FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
  FUZZ_CHECK(!url.host.empty());
  FUZZ_CHECK(url.port >= 0 && url.port < 65536);  // curl reads "host:00" as port 0
  FUZZ_CHECK(!url.path.empty() && url.path[0] == '/');
  // The request goes out by the normalised text: it must meet the scope as the URL did. curl
  // turns an all-digit host into an IPv4 address only on a second reading, and a resolved
  // reference may not read back at all; an admitted URL names one of our hosts and reads
  // back the same.
  auto again = parse_web_url(url.normalized);
  bool admitted = scope_admits(scope, url);
  FUZZ_CHECK(again || !admitted);
  if (!again) return;
  FUZZ_CHECK(scope_admits(scope, *again) == admitted);
  if (admitted) {
    FUZZ_CHECK(again->scheme == url.scheme && again->host == url.host && again->port == url.port);
    FUZZ_CHECK(again->normalized == url.normalized);
  }
  origin_key(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  static const FetchScope scope = configured_fetch_scope();
  if (auto url = parse_web_url(text)) {
    check_url(scope, *url);
  } else {
    FUZZ_CHECK(!scope_admits(scope, text));
  }
  if (auto resolved = resolve_web_url("https://kavrin.app/api/v1/projects?page=2", text))
    check_url(scope, *resolved);
  scope_refusal(text);
  return 0;
}
