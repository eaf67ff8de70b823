// The cookie jar: the input is both a jar file and, line by line, Set-Cookie headers of a
// response from the service. A cookie is kept only for the host that set it or a parent
// domain of it, and what the jar saves reads back the same.
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/text.hpp"
#include "fuzz.hpp"
#include "platform/cookie_jar.hpp"

using namespace kavrin;
using namespace kavrin::platform;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("kavrin-fuzz-jar-" + std::to_string(::getpid()));
  }();
  return dir;
}

bool same(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
         a.host_only == b.host_only && a.secure == b.secure && a.http_only == b.http_only &&
         a.expires == b.expires;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::text_of(data, size);
  // The jar drops what has expired by the clock when it loads: use the same clock.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  static const WebUrl urls[] = {*parse_web_url("https://kavrin.app/api/auth/login"),
                                *parse_web_url("http://localhost:3000/api/me"),
                                *parse_web_url("https://cdn.kavrin.app/hub-updates/")};
  HttpHeaders headers;
  for (std::size_t start = 0; start <= input.size();) {
    auto end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    for (const auto& url : urls) {
      auto c = parse_set_cookie(line, url, now);
      if (!c) continue;
      FUZZ_CHECK(!c->domain.empty() && c->domain[0] != '.');
      FUZZ_CHECK(lower_case(c->domain) == c->domain);
      FUZZ_CHECK(url.host == c->domain || (!c->host_only && url.host.ends_with("." + c->domain)));
      FUZZ_CHECK(!c->secure || url.scheme == "https");
      FUZZ_CHECK(!c->path.empty() && c->path[0] == '/');
    }
    headers.push_back({"Set-Cookie", std::string(line)});
    start = end + 1;
  }

  const fs::path& dir = folder();
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  FUZZ_CHECK(write_file_atomic(dir / "cookies.json", input).empty());
  CookieJar loaded(dir / "cookies.json");  // a damaged file starts an empty jar
  for (const auto& url : urls) loaded.header_for(url, now);

  // Every live cookie, session cookies too, comes back from the file as it was.
  CookieJar jar(dir / "fresh.json");
  for (const auto& url : urls) jar.store(url, headers, now);
  for (const auto& url : urls) jar.header_for(url, now);
  FUZZ_CHECK(jar.save_error().empty());
  std::vector<Cookie> persistent = jar.cookies();
  auto back = CookieJar(dir / "fresh.json").cookies();
  FUZZ_CHECK(back.size() == persistent.size());
  for (std::size_t i = 0; i < back.size(); ++i) FUZZ_CHECK(same(back[i], persistent[i]));
  return 0;
}
