// A workspace sync run: compares the project's file list with the workspace, downloads what
// is pending with at most eight transfers in flight on one thread, converts compressed audio
// into WAV beside the other transfers, records what arrived in the workspace manifest and
// reports through "sync-progress".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/http.hpp"
#include "core/result.hpp"
#include "sync/download.hpp"
#include "sync/records.hpp"

namespace kavrin::sync {

inline constexpr std::size_t kMaxTransfers = 8;
inline constexpr const char* kSyncUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/148.0.0.0 Safari/537.36";

// The client of a run: the fixed User-Agent, a connect timeout, and a low-speed abort so a
// stalled server fails its file instead of holding the run forever.
HttpClientSettings sync_http_settings();

struct SyncRunOptions {
  HttpClientSettings http = sync_http_settings();
  TokenScope token_scope = service_token_scope();
  // Conversions of one run at the same time, on threads reused from file to file; 0: one per
  // processor.
  std::size_t conversion_threads = 0;
  // Runs on the conversion thread after it has handed its file to the run. Tests slow it
  // down to show that the run ends only once every conversion thread is done.
  std::function<void()> after_conversion;
};

// The integer part of finished / total * 100 in single precision, clamped to 0..100.
std::uint32_t sync_percent(std::int32_t finished, std::int32_t total);

// The failure texts of the files that could not be downloaded or, for compressed audio,
// converted (such a file is not recorded, so the next run fetches it again), in the order
// their transfers ended; a rejection when the workspace cannot be prepared or the manifest not
// written. A run on a workspace where another run is under way starts when that one has ended. Part
// files that an earlier, killed run left for the files about to be fetched are removed first.
Result<std::vector<std::string>> sync_project_files(AppHandle& app,
                                                    const std::string& workspace_path,
                                                    std::vector<SyncFile> files,
                                                    const std::string& auth_token,
                                                    const SyncRunOptions& options = {});

}  // namespace kavrin::sync
