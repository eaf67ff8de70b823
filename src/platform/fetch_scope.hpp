// The URLs the page's HTTP fetch may reach. URLs are judged as libcurl parses them, the parser
// that then connects, and the request goes out as the normalised text of that parse, so what
// was checked is what is asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::platform {

// An http or https URL taken apart.
struct WebUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-cased; an IPv6 address keeps its brackets
  int port = 0;        // explicit, 80 and 443 by default
  std::string path;    // "/…", never empty
  bool has_userinfo = false;
  std::string normalized;  // the whole URL as libcurl writes it back
};

// nullopt for anything that is not an absolute http or https URL.
std::optional<WebUrl> parse_web_url(std::string_view url);

// `reference` (a Location header) resolved against `base`; nullopt when it does not resolve
// to an http or https URL.
std::optional<WebUrl> resolve_web_url(std::string_view base, std::string_view reference);

// "scheme://host:port", the unit a redirect must not cross with credentials.
std::string origin_key(const WebUrl& url);

// One allow entry: a scheme, a host and a port; any path.
struct ScopeEntry {
  std::string scheme;
  // A host name, or "*." followed by one: then one or more whole labels before that name
  // ("cdn.kavrin.app", "a.b.kavrin.app"), never the name itself.
  std::string host;
  int port = 0;
};

struct FetchScope {
  std::vector<ScopeEntry> allow;
};

// The compiled configuration: https on the service's domain and on its subdomains, and
// (demo builds) the local development server on port 3000.
FetchScope configured_fetch_scope();

// True when `url` matches an allow entry. A URL with user-info, a host with characters outside
// ASCII letters, digits, "-" and ".", an empty label or a trailing dot never matches.
bool scope_admits(const FetchScope& scope, const WebUrl& url);
bool scope_admits(const FetchScope& scope, std::string_view url);

// The fetch service's refusal: "url not allowed on the configured scope: " followed by `url`.
std::string scope_refusal(std::string_view url);

}  // namespace kavrin::platform
