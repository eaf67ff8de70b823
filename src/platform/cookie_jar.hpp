// The page fetch's cookie jar: the cookies the service sets (its session among them), sent back
// on later requests and kept across runs in one file of the application's data folder. Cookies
// without an expiry are kept too: they are the program's signed-in session, which ends when the
// service clears the cookie (a sign-out) or an expiry it sets passes, not when the program
// closes. The file is 0600 and replaced atomically; cookies never appear in a log line or a
// failure text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/result.hpp"
#include "platform/fetch_scope.hpp"

namespace kavrin::platform {

inline constexpr std::string_view kCookieJarFile = "cookies.json";

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower-case, without a leading dot
  std::string path;
  bool host_only = true;  // no Domain attribute: this host only, not its subdomains
  bool secure = false;
  bool http_only = false;
  std::optional<std::int64_t> expires;  // Unix seconds; none: a session cookie, kept until cleared
  std::int64_t created = 0;
};

class CookieJar {
 public:
  // Reads `file` when it is there; a missing or damaged file starts an empty jar. An empty
  // path keeps the jar in memory only.
  explicit CookieJar(std::filesystem::path file = {});

  // Takes the Set-Cookie headers of a response to `url`. The file is rewritten when a cookie
  // was added, changed or removed.
  void store(const WebUrl& url, const HttpHeaders& response_headers, std::int64_t now);

  // The Cookie header for a request to `url`; empty when no cookie applies.
  std::string header_for(const WebUrl& url, std::int64_t now) const;

  std::vector<Cookie> cookies() const;
  // The last failure to write the file, empty after a good write.
  std::string save_error() const;

 private:
  void load();
  void save_locked();

  std::filesystem::path file_;
  mutable std::mutex mu_;
  std::vector<Cookie> cookies_;
  std::string save_error_;
};

// One Set-Cookie value read for a response to `url`; nullopt when it must be ignored.
std::optional<Cookie> parse_set_cookie(std::string_view header, const WebUrl& url,
                                       std::int64_t now);

}  // namespace kavrin::platform
