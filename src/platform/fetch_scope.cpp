/*
 * Parses URLs with libcurl's URL API and checks them against a list of allowed schemes, hosts and
 * ports. parse_web_url and resolve_web_url both end in read_parsed, which copies the pieces into a
 * WebUrl; scope_admits then compares those pieces with the scope entries, and a URL that does not
 * parse is refused. The lower-casing in read_parsed matters to the later comparisons, which are
 * exact.
 */
#include "platform/fetch_scope.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "core/config.hpp"

namespace kavrin::platform {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle new_handle() {
  // A function-local static is initialised once even when several threads arrive together, so
  // libcurl is set up before the first handle and not again from here.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
  return UrlHandle(curl_url(), curl_url_cleanup);
}

// Copies the piece out before curl_free releases libcurl's buffer. A piece the URL lacks gives
// nullopt, which is how read_parsed detects user-info.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

void lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::optional<WebUrl> read_parsed(CURLU* u) {
  auto scheme = part(u, CURLUPART_SCHEME);
  auto host = part(u, CURLUPART_HOST);
  // The flag fills in the scheme's own port, so an https URL without a port reads as 443 and can
  // match an entry that names 443.
  auto port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto normalized = part(u, CURLUPART_URL);
  if (!scheme || !host || !port || !normalized) return std::nullopt;
  lower(*scheme);
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  WebUrl url;
  url.scheme = std::move(*scheme);
  url.host = std::move(*host);
  lower(url.host);
  url.port = std::atoi(port->c_str());
  url.path = part(u, CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path = "/";
  url.has_userinfo = part(u, CURLUPART_USER).has_value() ||
                     part(u, CURLUPART_PASSWORD).has_value() ||
                     part(u, CURLUPART_OPTIONS).has_value();
  url.normalized = std::move(*normalized);
  return url;
}

// Letters, digits and hyphens in non-empty labels; nothing a resolver could read another way.
bool plain_host_name(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '.';
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return true;
}

bool host_matches(std::string_view pattern, std::string_view host) {
  if (!pattern.starts_with("*.")) return host == pattern;
  std::string_view domain = pattern.substr(1);  // ".kavrin.app"
  // With *.kavrin.app the suffix keeps its dot, so cdn.kavrin.app matches, mykavrin.app does not,
  // and kavrin.app is shorter than the suffix and fails.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] != '.';
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view url) {
  UrlHandle u = new_handle();
  if (!u) return std::nullopt;
  std::string text(url);
  // With flags of 0 libcurl guesses no scheme, so text such as kavrin.app/x fails here.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return read_parsed(u.get());
}

std::optional<WebUrl> resolve_web_url(std::string_view base, std::string_view reference) {
  UrlHandle u = new_handle();
  if (!u) return std::nullopt;
  std::string b(base), r(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // With a URL already set, a relative one is resolved against it.
  if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return read_parsed(u.get());
}

std::string origin_key(const WebUrl& url) {
  return url.scheme + "://" + url.host + ":" + std::to_string(url.port);
}

FetchScope configured_fetch_scope() {
  FetchScope scope;
  const std::string domain = config::kServiceDomain;
  // The wildcard entry does not cover the bare domain, so both entries are needed.
  scope.allow.push_back({"https", domain, 443});
  scope.allow.push_back({"https", "*." + domain, 443});
  if (config::kFetchAllowsDevService)
    scope.allow.push_back({"http", "localhost", config::kDevServicePort});
  return scope;
}

bool scope_admits(const FetchScope& scope, const WebUrl& url) {
  if (url.has_userinfo || !plain_host_name(url.host)) return false;
  for (const auto& entry : scope.allow) {
    if (entry.scheme == url.scheme && entry.port == url.port && host_matches(entry.host, url.host))
      return true;
  }
  return false;
}

bool scope_admits(const FetchScope& scope, std::string_view url) {
  auto parsed = parse_web_url(url);
  return parsed && scope_admits(scope, *parsed);
}

std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace kavrin::platform
