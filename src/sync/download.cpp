/*
 * Holds three helpers that share no state and that the sync run calls at different stages of a
 * transfer. Before a request goes out, token_allowed() checks its address against the scope to
 * decide whether the bearer token is attached. After the download, convert_to_wav() turns
 * compressed audio into WAV, and format_local_rfc3339() stamps the manifest entry.
 */
#include "sync/download.hpp"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"

namespace kavrin::sync {

TokenScope service_token_scope() {
  TokenScope scope;
  scope.origins.push_back({"https", config::kServiceDomain, 443});
  scope.origins.push_back({"https", config::kContentHost, 443});
  if (config::kFetchAllowsDevService) {
    scope.origins.push_back({"http", "localhost", config::kDevServicePort});
    scope.origins.push_back({"http", "127.0.0.1", config::kDevServicePort});
  }
  return scope;
}

bool token_allowed(const TokenScope& scope, std::string_view url) {
  auto origin = url_origin(url);
  if (!origin) return false;
  for (const auto& o : scope.origins) {
    // All three parts must match exactly, so a subdomain of a listed host or another port gets no
    // token; neither does an address without a readable origin.
    if (o.scheme == origin->scheme && o.host == origin->host && o.port == origin->port) return true;
  }
  return false;
}

std::string format_local_rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(when.time_since_epoch());
  // Rounding down keeps the fraction positive before 1970: -0.25 s becomes second -1 plus
  // 750000000 ns, where truncation would leave a negative fraction.
  auto secs = floor<seconds>(since);
  const long long nanos = (since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
  // No tm_gmtoff: the offset is the local fields read back as UTC, less the instant.
  const long offset = static_cast<long>(_mkgmtime(&local) - t);
#else
  // The reentrant form matters because conversion threads stamp entries at the same time.
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff;
#endif
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    if (nanos % 1000000 == 0)
      out += fmt::format(".{:03}", nanos / 1000000);
    else if (nanos % 1000 == 0)
      out += fmt::format(".{:06}", nanos / 1000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  // Splitting the magnitude keeps the sign out of the division: -12600 gives 12600, then 3 hours
  // and 1800 / 60 = 30 minutes, printed "-03:30".
  const long magnitude = offset < 0 ? -offset : offset;
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                     (magnitude % 3600) / 60);
  return out;
}

bool convert_to_wav(const std::filesystem::path& ffmpeg, const std::filesystem::path& audio,
                    const std::filesystem::path& wav, const std::filesystem::path& scratch) {
  std::error_code ec;
  ProcessSpec spec;
  spec.program = ffmpeg;
  // Absolute paths: a name beginning with "-" must not read as an option.
  spec.args = {"-y", "-i", utf8_of(std::filesystem::absolute(audio, ec)),
               utf8_of(std::filesystem::absolute(scratch, ec))};
  auto ran = run_process(spec, [](Stream, std::string_view) {});  // drained and dropped
  if (ran && ran->ok()) {
    std::filesystem::rename(scratch, wav, ec);
    // The source is deleted only once the WAV has its final name. Failing to delete it does not
    // change the result.
    if (!ec) {
      std::filesystem::remove(audio, ec);  // a failure leaves both; nothing is lost
      return true;
    }
  }
  std::filesystem::remove(scratch, ec);
  return false;
}

}  // namespace kavrin::sync
