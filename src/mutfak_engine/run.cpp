#include "mutfak_engine/run.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/workdir.hpp"
#include "mutfak_engine/downloads.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/stages.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

std::mutex jobs_mu;
std::condition_variable jobs_idle;
std::size_t jobs_running = 0;
std::size_t removals_running = 0;  // job folders being deleted aside
std::atomic<unsigned> removals_started{0};

struct JobCount {
  JobCount() {
    std::lock_guard lock(jobs_mu);
    ++jobs_running;
  }
  ~JobCount() {
    std::lock_guard lock(jobs_mu);
    if (--jobs_running == 0 && removals_running == 0) jobs_idle.notify_all();
  }
};

std::string_view folder_prefix(RunKind kind) {
  return kind == RunKind::Packer ? "kavrin_run_" : "kavrin_merge_";
}

void announce_start(PackerRun& run) {
  emit_kitchen_log(run.app, "🚀 Host Grand Packer motoru başlatıldı...");
}

Status prepare_run_folder(PackerRun& run) {
  auto folder = run_folder_for(RunKind::Packer, run.job.target_version_id);
  if (!folder) return folder.error();
  run.run_folder = *folder;
  clear_job_folder(run.run_folder);  // a stale run's
  std::error_code ec;
  run.input_folder = run.run_folder / "input";
  run.output_folder = run.run_folder / "output";
  for (const fs::path& dir : {run.run_folder, run.input_folder, run.output_folder}) {
    make_folder_with_parents(dir, ec);
    if (ec) return file_failure_text(ec, dir);
  }
  run.client = std::make_unique<HttpClient>(kitchen_http_settings());
  return {};
}

constexpr std::string_view kAside = ".removing-";

// Thousands of files take seconds to delete on a busy disk, and nobody waits for that: the
// folder is renamed aside at once, so its name is free for the next job, and deleted on a
// thread of its own. A deletion cut short by the program's end is finished by the next job of
// the same kind and target (clear_job_folder).
void remove_aside(const fs::path& folder) {
  std::error_code ec;
  const fs::path aside = folder.parent_path() /
                         path_from_utf8(fmt::format("{}{}{}-{}", utf8_of(folder.filename()), kAside,
                                                    ::getpid(), removals_started.fetch_add(1)));
  fs::rename(folder, aside, ec);
  if (ec) {
    fs::remove_all(folder, ec);
    return;
  }
  {
    std::lock_guard lock(jobs_mu);
    ++removals_running;
  }
  auto remove = [aside] {
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    std::lock_guard lock(jobs_mu);
    if (--removals_running == 0 && jobs_running == 0) jobs_idle.notify_all();
  };
  try {
    std::thread(remove).detach();
  } catch (const std::system_error&) {
    remove();  // no thread to be had: the job deletes it itself
  }
}

void cleanup_run_folder(PackerRun& run) {
  remove_aside(run.run_folder);
}

// Runs a task's body and turns any escape into its failure text.
template <class Body>
Status guarded(Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return fmt::format("Beklenmeyen bir hata oluştu: {}", e.what());
  } catch (...) {
    return "Beklenmeyen bir hata oluştu.";
  }
}

}  // namespace

PackerRun::PackerRun(AppHandle& app, const PackerJob& job) : app(app), job(job) {
  if (!job.lines) {
    const sorted_json* dump = member(job.manifest, "databaseDump");
    own_lines = read_kitchen_lines(dump != nullptr ? member(*dump, "lines") : nullptr);
  }
  lines = job.lines ? &*job.lines : &own_lines;
}

void note_failed_file(PackerRun& run, std::string file) {
  std::lock_guard lock(run.failed_mu);
  run.failed_files.push_back(std::move(file));
}

void report_failed_file(PackerRun& run, std::string_view message, std::string file) {
  emit_kitchen_log(run.app, message, true);
  note_failed_file(run, std::move(file));
}

void announce_failed_files(PackerRun& run) {
  std::lock_guard lock(run.failed_mu);
  const auto& files = run.failed_files;
  if (files.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < files.size() && i < kFailedFilesNamed; ++i) {
    if (i > 0) names += ", ";
    names += files[i];
  }
  if (files.size() > kFailedFilesNamed)
    names += fmt::format(" ve {} dosya daha", files.size() - kFailedFilesNamed);
  emit_kitchen_log(run.app,
                   fmt::format("⚠️ {} dosya pakete eklenemedi: {}", files.size(), names));
}

Result<fs::path> run_folder_for(RunKind kind, std::uint32_t target_version_id) {
  auto base = private_work_base();
  if (!base) return Result<fs::path>::fail(base.error());
  return *base / fmt::format("{}{}", folder_prefix(kind), target_version_id);
}

void remove_job_folder(const fs::path& folder) {
  remove_aside(folder);
}

void clear_job_folder(const fs::path& folder) {
  std::error_code ec;
  if (exists_no_follow(folder)) fs::remove_all(folder, ec);
  // Folders set aside by an earlier program whose deletion did not finish; this program's
  // own are being deleted by their threads, and nobody waits for those.
  const std::string prefix = utf8_of(folder.filename()) + std::string(kAside);
  const std::string ours = fmt::format("{}{}-", prefix, ::getpid());
  const fs::path parent = folder.parent_path();
  for (const FolderEntry& entry : list_folder(parent, ec)) {
    const std::string name = utf8_of(entry.name);
    if (!name.starts_with(prefix) || name.starts_with(ours)) continue;
    std::error_code ignored;
    fs::remove_all(parent / entry.name, ignored);
  }
}

Result<KitchenClaim> claim_kitchen_target(RunKind kind, std::uint32_t target_version_id) {
  using R = Result<KitchenClaim>;
  auto folder = run_folder_for(kind, target_version_id);
  if (!folder) return R::fail(folder.error());
  ClaimAttempt attempt = try_claim(folder->string() + ".lock", {});
  if (attempt.busy)
    return R::fail(fmt::format("Bu hedef sürüm ({}) için zaten bir {} işi sürüyor.",
                               target_version_id,
                               kind == RunKind::Packer ? "paketleme" : "birleştirme"));
  if (!attempt.claim.held()) return R::fail(attempt.error);
  return std::move(attempt.claim);
}

Status run_grand_packer(AppHandle& app, const PackerJob& job) {
  PackerRun run(app, job);
  announce_start(run);
  if (!job.refusal.empty()) return job.refusal;

  auto view = read_kitchen_manifest(job.manifest);
  if (!view) return view.error();
  run.view = std::move(*view);

  // Two jobs for one target version would share, and wipe, one run folder.
  auto claim = claim_kitchen_target(RunKind::Packer, job.target_version_id);
  if (!claim) return claim.error();

  run.scan = scan_assets(job.manifest, *run.view.database_dump, *run.lines);
  emit_kitchen_log(app, fmt::format("📦 Master ZIP adedi: {}", run.scan.master_archive_keys.size()));
  emit_kitchen_log(
      app, fmt::format("🎤 İndirilecek dublaj (Drive) adedi: {}", run.scan.dub_takes.size()));

  if (Status err = prepare_run_folder(run); !err.empty()) return err;
  if (Status err = download_master_archives(run); !err.empty()) return err;
  download_drive_dubs(run);
  if (Status err = download_ingestion_manifest(run); !err.empty()) return err;

  for (auto stage : {locate_ffmpeg, process_texts, process_audio, process_videos, process_art,
                     process_other_files, seal_package}) {
    if (Status err = stage(run); !err.empty()) return err;
  }
  // The folder goes after every outcome of the delivery; its failure, logged by the request,
  // is the run's last line.
  Status delivered = deliver_package(run);
  cleanup_run_folder(run);
  return delivered;
}

void run_grand_packer_task(AppHandle& app, const PackerJob& job) {
  Status failure = guarded([&] { return run_grand_packer(app, job); });
  if (!failure.empty()) emit_kitchen_log(app, failure, true);
}

void run_hotfix_merge_task(AppHandle& app, const MergeJob& job) {
  Status failure = guarded([&]() -> Status {
    emit_kitchen_log(app, "🚀 Host Merge Motoru başlatıldı...");
    if (!job.refusal.empty()) return job.refusal;
    auto claim = claim_kitchen_target(RunKind::Merge, job.target_version_id);
    if (!claim) return claim.error();
    return run_hotfix_merge(app, job);
  });
  if (!failure.empty()) emit_kitchen_log(app, failure, true);
}

// The job's values (an export of tens of megabytes) are released inside the task, before it
// counts as ended: a waiter sees the real end, not the moment the last line went out.
std::function<void()> grand_packer_job(AppHandle& app, PackerJob job) {
  auto count = std::make_shared<JobCount>();
  auto held = std::make_shared<PackerJob>(std::move(job));
  return [&app, held, count]() mutable {
    run_grand_packer_task(app, *held);
    held.reset();
    count.reset();
  };
}

std::function<void()> hotfix_merge_job(AppHandle& app, MergeJob job) {
  auto count = std::make_shared<JobCount>();
  auto held = std::make_shared<MergeJob>(std::move(job));
  return [&app, held, count]() mutable {
    run_hotfix_merge_task(app, *held);
    held.reset();
    count.reset();
  };
}

std::size_t kitchen_jobs_running() {
  std::lock_guard lock(jobs_mu);
  return jobs_running;
}

bool wait_kitchen_jobs_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(jobs_mu);
  return jobs_idle.wait_for(lock, timeout,
                            [] { return jobs_running == 0 && removals_running == 0; });
}

}  // namespace kavrin::mutfak
