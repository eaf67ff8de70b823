// The install command and its worker: other packages removed, the three layers, the clean-up
// between versions, the sealer, then the manifest and the marker, all reported as events.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/result.hpp"
#include "installer/jobs.hpp"
#include "installer/manifest.hpp"
#include "installer/payload.hpp"

namespace kavrin::installer {

// Sealing a large game takes minutes; half an hour is far beyond any run seen.
inline constexpr std::chrono::milliseconds kSealerTimeLimit = std::chrono::minutes(30);

// What the command hands to the worker thread.
struct InstallJob {
  AppHandle* app = nullptr;
  InstallPayload payload;
  std::filesystem::path game_folder;
  std::filesystem::path game_exe_path;
  std::optional<Manifest> previous;  // as it was when the command ran
  // Why the package's own manifest exists but cannot be read; the worker then stops before it
  // touches anything, since installing over it would leave the older files untracked for good.
  std::string previous_unreadable;
  PreviousFiles previous_files;
  bool version_change = true;
  // A sealer still running after this is ended, so a hung one cannot keep the folder.
  std::chrono::milliseconds sealer_time_limit = kSealerTimeLimit;
  FolderClaim claim;  // the game folder, until the worker is done with it
};

// The command's part: "Geçersiz oyun yolu" without a game folder, the claim's text while
// another job works there; otherwise the job, holding the folder, with the previous manifest.
Result<InstallJob> prepare_install(AppHandle& app, InstallPayload payload);

// The worker as work to run on the caller's thread; it counts as a running worker from this
// call until the work has run (or is dropped unrun).
std::function<void()> install_work(InstallJob job);

// Starts the worker thread (never joined). When no thread can be started, the job ends at
// once with a "[KRİTİK HATA]" line and `packer-finished` 1.
void start_install(InstallJob job);

// prepare_install, then start_install; "" when the worker was started.
Status download_and_install(AppHandle& app, InstallPayload payload);

// The worker's body. First removes the downloads killed runs left in the private work base,
// and stops with a "[KRİTİK HATA]" line and `packer-finished` 1 when the package's own
// manifest is unreadable. Ends with "[TAMAMLANDI] Kurulum başarıyla bitti!" and `packer-finished`
// 0 when every layer and both writes succeeded; otherwise with a "[KRİTİK HATA]" line and
// `packer-finished` 1. The manifest and marker are written either way, so uninstall can undo
// what was placed. While the layers run, the manifest on disk stays ahead of the changes, so
// an install killed at any point can still be uninstalled.
void run_install_worker(InstallJob job);

// Workers that have not returned yet; tests wait for 0 before their application goes.
std::size_t running_install_workers();

}  // namespace kavrin::installer
