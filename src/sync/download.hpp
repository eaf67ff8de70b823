// The pieces of one file's transfer that stand on their own: the bearer token's scope, the
// time stamp of a manifest entry, and the conversion of compressed audio into WAV.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"

namespace kavrin::sync {

// The origins a download may carry the bearer token to: exact scheme, host and port.
struct TokenScope {
  std::vector<UrlOrigin> origins;
};

// The service's own hosts over https (the site with its API, the content delivery host) and,
// in builds that talk to it, the local development server over http.
TokenScope service_token_scope();

bool token_allowed(const TokenScope& scope, std::string_view url);

// Local date and time with the numeric offset ("2026-03-01T14:05:09.250+03:00"): the fraction
// only when not zero, in 3, 6 or 9 digits; a zero offset as "+00:00".
std::string format_local_rfc3339(std::chrono::system_clock::time_point when);

// Turns `audio` into `wav` with FFmpeg. The output goes to a sibling `scratch` (a name ending
// in ".wav", so FFmpeg picks the container) and replaces `wav` only when FFmpeg succeeded;
// `audio` is then deleted. On any failure the scratch file is removed and `audio` and an
// older `wav` stay. Returns whether the WAV file is in place.
bool convert_to_wav(const std::filesystem::path& ffmpeg, const std::filesystem::path& audio,
                    const std::filesystem::path& wav, const std::filesystem::path& scratch);

}  // namespace kavrin::sync
