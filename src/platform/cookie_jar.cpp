/*
 * Turns Set-Cookie headers into stored cookies and picks the ones that go back out with a request.
 * store runs the headers through parse_set_cookie, merges the results into cookies_ by name,
 * domain and path, drops what has expired and rewrites the JSON file when something changed;
 * header_for filters the same list by host, path and scheme. The constructor loads the file before
 * the object can be shared, and afterwards mu_ guards cookies_ and save_error_. Times are Unix
 * seconds: store and header_for take the current time from their caller, while load reads the
 * system clock.
 */
#include "platform/cookie_jar.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace kavrin::platform {

namespace {

constexpr std::size_t kMaxCookieBytes = 4096;
constexpr std::size_t kMaxCookies = 300;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
    // negative, compare below 0x20 and count as a control character.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The folder part of the request path, the path a cookie without one applies to.
std::string default_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  auto slash = path.rfind('/');
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool domain_matches(const Cookie& c, std::string_view host) {
  if (c.host_only) return host == c.domain;
  // For the domain kavrin.app, cdn.kavrin.app passes because a dot stands before the suffix, while
  // mykavrin.app fails; the size test keeps that index in range.
  return host == c.domain ||
         (host.size() > c.domain.size() && host.ends_with(c.domain) &&
          host[host.size() - c.domain.size() - 1] == '.' && !is_ip_literal(host));
}

bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The prefix must end at a segment border: /app covers /app/x but not /application. The index is
  // in range because equal paths have returned already, so a request path that passed the prefix
  // test is longer.
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

bool expired(const Cookie& c, std::int64_t now) {
  return c.expires && *c.expires <= now;
}

json to_json(const Cookie& c) {
  json j = json::object();
  j["name"] = c.name;
  j["value"] = c.value;
  j["domain"] = c.domain;
  j["path"] = c.path;
  j["hostOnly"] = c.host_only;
  j["secure"] = c.secure;
  j["httpOnly"] = c.http_only;
  // null: a session cookie, kept as the signed-in session until it is cleared.
  j["expires"] = c.expires ? json(*c.expires) : json(nullptr);
  j["created"] = c.created;
  return j;
}

// Rebuilds a cookie from one entry of the file, or gives nullopt when a text field is missing or
// not a string, or the name is empty. A missing flag reads as false and a missing creation time as
// 0.
std::optional<Cookie> from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  auto flag = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
  };
  auto number = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  const std::string *name = text("name"), *value = text("value"), *domain = text("domain"),
                    *path = text("path");
  auto expires_at = j.find("expires");
  // An explicit null marks a session cookie; an entry with no expires key at all is rejected
  // rather than taken for one.
  bool session = expires_at != j.end() && expires_at->is_null();
  auto expires = number("expires");
  if (!name || !value || !domain || !path || (!expires && !session) || name->empty())
    return std::nullopt;
  Cookie c{*name,
           *value,
           *domain,
           *path,
           flag("hostOnly"),
           flag("secure"),
           flag("httpOnly"),
           expires,
           number("created").value_or(0)};
  return c;
}

}  // namespace

std::optional<Cookie> parse_set_cookie(std::string_view header, const WebUrl& url,
                                       std::int64_t now) {
  // The jar is a JSON file: bytes that are not UTF-8 would come back from it changed.
  if (!is_valid_utf8(header)) return std::nullopt;
  std::string_view pair = header.substr(0, header.find(';'));
  std::string_view attributes =
      pair.size() < header.size() ? header.substr(pair.size() + 1) : std::string_view{};
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie c;
  c.name = std::string(trim(pair.substr(0, eq)));
  c.value = std::string(trim(pair.substr(eq + 1)));
  if (c.name.empty() || has_control(c.name) || has_control(c.value)) return std::nullopt;
  if (c.name.size() + c.value.size() > kMaxCookieBytes) return std::nullopt;
  c.created = now;

  std::optional<std::int64_t> max_age, expires;
  std::optional<std::string> domain, path;
  while (!attributes.empty()) {
    std::string_view item = attributes.substr(0, attributes.find(';'));
    // The extra one skips the semicolon; the min covers the last attribute, which may have none
    // after it and would otherwise cut past the end.
    attributes.remove_prefix(std::min(attributes.size(), item.size() + 1));
    auto ieq = item.find('=');
    std::string_view key = trim(item.substr(0, ieq));
    std::string_view value = ieq == std::string_view::npos ? "" : trim(item.substr(ieq + 1));
    if (iequals(key, "expires")) {
      std::string date(value);
      time_t t = curl_getdate(date.c_str(), nullptr);
      if (t != -1) expires = static_cast<std::int64_t>(t);
    } else if (iequals(key, "max-age")) {
      std::int64_t seconds = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // The whole value must be a number: "60x", an empty value or one too large for 64 bits
      // leaves max_age as it was.
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        // Zero or less is marked with the smallest value and becomes now - 1 below, so the cookie
        // counts as expired at once. Otherwise, with now at 1000, 60 gives 1060, and a sum that
        // would overflow is capped at the largest value.
        max_age = seconds <= 0 ? std::numeric_limits<std::int64_t>::min()
                               : (seconds > std::numeric_limits<std::int64_t>::max() - now
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : now + seconds);
      }
    } else if (iequals(key, "domain")) {
      std::string_view d = value;
      if (d.starts_with('.')) d.remove_prefix(1);
      if (!d.empty()) domain = lower(d);
    } else if (iequals(key, "path")) {
      if (value.starts_with('/')) path = std::string(value);
    } else if (iequals(key, "secure")) {
      c.secure = true;
    } else if (iequals(key, "httponly")) {
      c.http_only = true;
    }
  }
  // Max-Age wins over Expires whatever their order in the header; with neither, expires stays
  // empty and the result is a session cookie.
  if (max_age)
    c.expires = *max_age == std::numeric_limits<std::int64_t>::min() ? now - 1 : *max_age;
  else if (expires)
    c.expires = expires;

  if (domain) {
    // A cookie for a whole top-level domain, or for a host that is not this one, is refused.
    bool inner_dot = domain->find('.') != std::string::npos;
    bool ours =
        url.host == *domain ||
        (!is_ip_literal(url.host) && url.host.size() > domain->size() &&
         url.host.ends_with(*domain) && url.host[url.host.size() - domain->size() - 1] == '.');
    if (!ours || (!inner_dot && *domain != url.host)) return std::nullopt;
    c.domain = *domain;
    c.host_only = false;
  } else {
    c.domain = url.host;
  }
  c.path = path ? *path : default_path(url.path);
  // Only a secure connection may set a secure cookie, and the name prefixes hold.
  if (c.secure && url.scheme != "https") return std::nullopt;
  if (c.name.starts_with("__Secure-") && !c.secure) return std::nullopt;
  // host_only is still true here only when no Domain attribute was taken, so a __Host- cookie that
  // names even its own host is refused.
  if (c.name.starts_with("__Host-") && (!c.secure || !c.host_only || c.path != "/"))
    return std::nullopt;
  return c;
}

CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)) {
  load();
}

void CookieJar::load() {
  if (file_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  // A jar left readable by others by an older copy is narrowed before it is read.
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(file_.c_str(), 0600);
  auto text = read_file(file_);
  if (!text) return;
  auto parsed = parse_strict(*text);
  if (!parsed || !parsed.value->is_array()) return;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const auto& item : *parsed.value) {
    auto c = from_json(item);
    if (c && !expired(*c, now)) cookies_.push_back(std::move(*c));
  }
}

// The caller holds mu_. A failure to create the folder is not recorded by itself; save_error_
// takes the outcome of the write that follows.
void CookieJar::save_locked() {
  if (file_.empty()) return;
  json all = json::array();
  for (const auto& c : cookies_) all.push_back(to_json(c));
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  save_error_ = write_file_atomic(file_, dump_compact(all), 0600);
}

void CookieJar::store(const WebUrl& url, const HttpHeaders& response_headers, std::int64_t now) {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (const auto& h : response_headers) {
    if (!iequals(h.name, "set-cookie")) continue;
    auto cookie = parse_set_cookie(h.value, url, now);
    if (!cookie) continue;
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
      return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path;
    });
    if (same != cookies_.end()) {
      // A replaced cookie keeps its first creation time, which decides its place in header_for and
      // in the eviction below. The comparison has to come before the erase, which invalidates
      // same.
      cookie->created = same->created;
      changed = changed || expired(*cookie, now) || same->value != cookie->value ||
                same->expires != cookie->expires || same->secure != cookie->secure ||
                same->http_only != cookie->http_only || same->host_only != cookie->host_only;
      cookies_.erase(same);
    } else {
      changed = changed || !expired(*cookie, now);
    }
    // A service deletes a cookie by sending it expired: the old entry was erased above and the new
    // one is not stored. Deleting a cookie the jar does not hold causes no write by itself.
    if (expired(*cookie, now)) continue;
    cookies_.push_back(std::move(*cookie));
  }
  auto gone = std::remove_if(cookies_.begin(), cookies_.end(),
                             [&](const Cookie& c) { return expired(c, now); });
  if (gone != cookies_.end()) {
    changed = true;
    cookies_.erase(gone, cookies_.end());
  }
  // With 302 cookies, the two created earliest go. The sort is stable, so cookies of equal age
  // leave in their list order.
  if (cookies_.size() > kMaxCookies) {
    std::stable_sort(cookies_.begin(), cookies_.end(),
                     [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
    cookies_.erase(cookies_.begin(), cookies_.begin() + (cookies_.size() - kMaxCookies));
    changed = true;
  }
  if (changed) save_locked();
}

std::string CookieJar::header_for(const WebUrl& url, std::int64_t now) const {
  std::vector<const Cookie*> matching;
  std::lock_guard lock(mu_);
  for (const auto& c : cookies_) {
    if (expired(c, now) || !domain_matches(c, url.host) || !path_matches(c.path, url.path))
      continue;
    if (c.secure && url.scheme != "https") continue;
    matching.push_back(&c);
  }
  // Longer paths come first, so the more specific cookie leads when two share a name; equal
  // lengths go by age, oldest first.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string out;
  for (const Cookie* c : matching) {
    if (!out.empty()) out += "; ";
    out += c->name;
    out += '=';
    out += c->value;
  }
  return out;
}

std::vector<Cookie> CookieJar::cookies() const {
  std::lock_guard lock(mu_);
  return cookies_;
}

std::string CookieJar::save_error() const {
  std::lock_guard lock(mu_);
  return save_error_;
}

}  // namespace kavrin::platform
