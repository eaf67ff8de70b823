// The self-updater: reads the update feed, and when it offers a newer version downloads the
// package, checks its minisign signature over the exact bytes that will be installed, and
// then replaces the installed program atomically. Nothing is touched when any check fails.
//
// The feed (JSON): "version" (semantic version, an optional leading "v"), optional "notes"
// and "pub_date", and the package either per platform under "platforms" ("linux-x86_64",
// "windows-x86_64": {"url", "signature"}) or as top-level "url" and "signature". The
// signature is the minisign signature file in base64; feed and package are https only, every
// redirect hop included. The signature's trusted comment names the version it was made for
// ("kavrin 0.2.0"): it must equal the feed's version and be newer than the running one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/result.hpp"
#include "platform/host.hpp"

namespace kavrin::platform {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release, without "-"; build metadata is dropped
};
std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 by semantic-version precedence.
int compare_versions(const Version& a, const Version& b);

struct UpdaterSettings {
  std::string endpoint;                          // the feed
  std::string public_key;                        // base64 of the minisign public-key file
  std::string current_version;                   // the running program's
  std::string target;                            // the feed's platform key
  std::filesystem::path executable;              // the installed program an install replaces
  std::uint64_t max_package_bytes = 256u << 20;  // a larger package is refused
  HttpClientSettings client;
};

// The version a signature's trusted comment names ("kavrin 0.2.0"), or nullopt.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// This platform's key in a feed's "platforms".
std::string_view update_target();

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};

// The update the feed offers when it is newer than `current`; nullopt when it is not.
Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text, std::string_view current,
                                                   std::string_view target);
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings);

// What an install reports while the package arrives.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;  // the whole package is in, before it is checked
};
Status download_and_install(const UpdaterSettings& settings, const UpdateInfo& update,
                            const DownloadEvents& events);

// The service "updater": check, download_and_install (and download/install, which refuse to
// run apart). The found update is a resource its rid names until "resources|close".
PlatformService updater_service(UpdaterSettings settings);

}  // namespace kavrin::platform
