// The packer run: one job from one kitchen manifest, its values handed from stage to stage,
// the first four stages and the frame that calls the rest in their fixed order. The merge
// job's entry lives here too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/claim.hpp"
#include "core/http.hpp"
#include "core/result.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/requests.hpp"

namespace kavrin::mutfak {

// What the packer command hands its job (moved in; the JSON texts are parsed already).
struct PackerJob {
  std::uint32_t project_id = 0;
  std::uint32_t target_version_id = 0;
  std::string version_name;
  std::string patch_type;
  sorted_json manifest;  // null when `manifestJson` was not JSON
  std::string api_token;
  std::string api_url;
  std::string refusal;  // a JSON text refused for its nesting: the run ends with this, at once
  // The manifest's lines as parse_packer_manifest read them out of the text; without them
  // the run reads the lines of the manifest's tree.
  std::optional<KitchenLines> lines;
};

struct MergeJob {
  std::uint32_t project_id = 0;
  std::uint32_t target_version_id = 0;
  sorted_json manifest;
  std::string api_token;
  std::string api_url;
  std::string refusal;
};

// The values of one packer run.
struct PackerRun {
  PackerRun(AppHandle& app, const PackerJob& job);
  AppHandle& app;
  const PackerJob& job;
  KitchenLines own_lines;     // read from the manifest's tree when the job brings none
  const KitchenLines* lines;  // the job's or own_lines

  KitchenManifestView view;  // read_kitchen_manifest
  AssetScan scan;            // scan_assets

  std::filesystem::path run_folder, input_folder, output_folder;  // prepare_run_folder
  std::unique_ptr<HttpClient> client;

  std::vector<sorted_json> ingestion_groups;  // download_ingestion_manifest
  std::filesystem::path ffmpeg_path;          // locate_ffmpeg
  bool ffmpeg_available = false;
  sorted_json recipe =
      sorted_json::object();  // the manifest's `repackRecipe`, set when conversions begin

  // seal_package
  std::filesystem::path package_path;
  std::string package_name, custom_key;
  std::int64_t sealing_seconds = 0;
  double size_mb = 0;

  // Package files the run meant to place and could not, in the order they failed; the
  // conversion workers add to it too.
  std::mutex failed_mu;
  std::vector<std::string> failed_files;
};

// Counts a package file the run could not place (its error line is the caller's).
void note_failed_file(PackerRun& run, std::string file);
// An error-mode line for a file the run could not place, and the count.
void report_failed_file(PackerRun& run, std::string_view message, std::string file);
// The line before sealing: how many files could not be placed and which, the list shortened
// past `kFailedFilesNamed` names. Nothing when every file was placed.
inline constexpr std::size_t kFailedFilesNamed = 10;
void announce_failed_files(PackerRun& run);

// The job folders: "kavrin_run_{}" and "kavrin_merge_{}" under the private work base.
Result<std::filesystem::path> run_folder_for(RunKind kind, std::uint32_t target_version_id);

// Empties the way for a job's folder: the folder itself and what earlier jobs set aside to
// delete and did not finish.
void clear_job_folder(const std::filesystem::path& folder);
// Sets the folder aside at once and deletes it on a thread of its own.
void remove_job_folder(const std::filesystem::path& folder);

// One job per (kind, target version) at a time, across processes: a lock file beside the
// job's folder. The claim is held while the object lives.
using KitchenClaim = FileClaim;
Result<KitchenClaim> claim_kitchen_target(RunKind kind, std::uint32_t target_version_id);

// The job's body: ends normally (empty) or with a failure text, which the task reports.
Status run_grand_packer(AppHandle& app, const PackerJob& job);

// A packer task: the run, then its failure text in error mode. Whatever way the run ends
// without `host-mutfak-done`, its last line is an error-mode line.
void run_grand_packer_task(AppHandle& app, const PackerJob& job);
// A merge task, likewise.
void run_hotfix_merge_task(AppHandle& app, const MergeJob& job);

// The task as work to run later: it counts as running from this call until the work has run,
// so a waiter never sees the gap between the command's answer and the job's start.
std::function<void()> grand_packer_job(AppHandle& app, PackerJob job);
std::function<void()> hotfix_merge_job(AppHandle& app, MergeJob job);

// Kitchen tasks started and not yet ended.
std::size_t kitchen_jobs_running();
// Until no task runs and no job folder is still being deleted; tests wait on it.
bool wait_kitchen_jobs_idle(std::chrono::milliseconds timeout);

}  // namespace kavrin::mutfak
