#include "mutfak_engine/run.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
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

struct JobCount {
  JobCount() {
    std::lock_guard lock(jobs_mu);
    ++jobs_running;
  }
  ~JobCount() {
    std::lock_guard lock(jobs_mu);
    if (--jobs_running == 0) jobs_idle.notify_all();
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
  std::error_code ec;
  if (exists_no_follow(run.run_folder)) fs::remove_all(run.run_folder, ec);  // a stale run's
  run.input_folder = run.run_folder / "input";
  run.output_folder = run.run_folder / "output";
  for (const fs::path& dir : {run.run_folder, run.input_folder, run.output_folder}) {
    fs::create_directories(dir, ec);
    if (ec) return file_failure_text(ec, dir);
  }
  run.client = std::make_unique<HttpClient>(kitchen_http_settings());
  return {};
}

void cleanup_run_folder(PackerRun& run) {
  std::error_code ec;
  fs::remove_all(run.run_folder, ec);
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

  run.scan = scan_assets(job.manifest, *run.view.database_dump);
  emit_kitchen_log(app, fmt::format("📦 Master ZIP adedi: {}", run.scan.master_archive_keys.size()));
  emit_kitchen_log(
      app, fmt::format("🎤 İndirilecek dublaj (Drive) adedi: {}", run.scan.dub_takes.size()));

  if (Status err = prepare_run_folder(run); !err.empty()) return err;
  if (Status err = download_master_archives(run); !err.empty()) return err;
  download_drive_dubs(run);
  if (Status err = download_ingestion_manifest(run); !err.empty()) return err;

  for (auto stage : {locate_ffmpeg, process_texts, process_audio, process_videos, process_art,
                     process_other_files, seal_package, deliver_package}) {
    if (Status err = stage(run); !err.empty()) return err;
  }
  cleanup_run_folder(run);
  if (!run.done_sent)
    return "Paket sunucuya teslim edilemedi; iş tamamlanmadı.";  // the delivery logged why
  return {};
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

std::function<void()> grand_packer_job(AppHandle& app, PackerJob job) {
  auto count = std::make_shared<JobCount>();
  return [&app, job = std::move(job), count] { run_grand_packer_task(app, job); };
}

std::function<void()> hotfix_merge_job(AppHandle& app, MergeJob job) {
  auto count = std::make_shared<JobCount>();
  return [&app, job = std::move(job), count] { run_hotfix_merge_task(app, job); };
}

std::size_t kitchen_jobs_running() {
  std::lock_guard lock(jobs_mu);
  return jobs_running;
}

bool wait_kitchen_jobs_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(jobs_mu);
  return jobs_idle.wait_for(lock, timeout, [] { return jobs_running == 0; });
}

}  // namespace kavrin::mutfak
