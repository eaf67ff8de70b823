#include "installer/install.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/http.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "installer/downloads.hpp"
#include "installer/layers.hpp"
#include "installer/log.hpp"
#include "installer/names.hpp"
#include "installer/orphans.hpp"
#include "installer/packer.hpp"
#include "installer/uninstall.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPermissionText =
    "YETKİ HATASI: Kavrin'nun oyun klasörüne dosya yazma izni yok. Lütfen uygulamayı 'Yönetici "
    "Olarak Çalıştır'mayı deneyin.";
constexpr std::string_view kFailedLine =
    "[KRİTİK HATA] Kurulum tamamlanamadı: bazı adımlar başarısız oldu (ayrıntılar yukarıda). "
    "Yerleştirilen dosyalar kayıtlı; mod kaldırılarak geri alınabilir.";
constexpr std::string_view kManifestSuffix = "_manifest.json";

std::atomic<std::size_t> running_workers{0};

// "30 dakika", "2 saniye": how long the sealer was given.
std::string duration_text(std::chrono::milliseconds d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (seconds >= 60 && seconds % 60 == 0) return fmt::format("{} dakika", seconds / 60);
  if (seconds >= 1) return fmt::format("{} saniye", seconds);
  return fmt::format("{} milisaniye", d.count());
}
// Appends texts not yet in the list.
class UniqueList {
 public:
  explicit UniqueList(std::vector<std::string>& out) : out_(out) {
    for (const auto& s : out_) seen_.insert(s);
  }
  void add(const std::string& s) {
    if (seen_.insert(s).second) out_.push_back(s);
  }
  void add_all(const std::vector<std::string>& list) {
    for (const auto& s : list) add(s);
  }

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

void set_scalars(Manifest& m, const InstallJob& job, bool as_payload) {
  const InstallPayload& p = job.payload;
  m.mod_type = p.modType;
  if (as_payload) {
    m.installed_at = p.serverTime;
    m.version_name = p.versionName;
    m.version_id = p.versionId;
  } else if (job.previous) {
    // A run that did not finish leaves the previous version on record, so the next attempt
    // is again a version change and cleans up.
    m.installed_at = job.previous->installed_at;
    m.version_name = job.previous->version_name;
    m.version_id = job.previous->version_id;
  }
}

// Whether this install records the folders it creates. A previous install that did not (an
// older program) leaves folders nobody can tell from the game's own: its manifest keeps the
// old rule, where uninstall prunes every folder that became empty.
bool records_folders(const InstallJob& job) {
  return !job.previous || job.previous->added_folders.has_value();
}

// What the manifest on disk says while the layers work: a superset of what has been changed.
// Every entry is harmless before its change happens: an added path did not exist, a modified
// one is only restored from a backup that exists, and a folder is only removed when empty.
Manifest in_progress_manifest(const InstallJob& job, const InstallLists& lists,
                              const PlannedChanges& plan) {
  Manifest m;
  m.added_files = lists.added();
  m.modified_files = lists.modified();
  UniqueList added(m.added_files), modified(m.modified_files);
  added.add_all(plan.added);
  modified.add_all(plan.modified);
  if (job.previous) {
    added.add_all(job.previous->added_files);
    modified.add_all(job.previous->modified_files);
  }
  if (records_folders(job)) {
    std::vector<std::string> folders;
    UniqueList all(folders);
    if (job.previous) all.add_all(*job.previous->added_folders);
    all.add_all(lists.folders());
    all.add_all(plan.folders);
    m.added_folders = std::move(folders);
  }
  m.incomplete = true;
  set_scalars(m, job, false);
  return m;
}

// The manifest at the end: this run's lists, plus the previous install's entries that still
// own something (the file it added, the backup of the file it overwrote, a folder it made)
// and that this run neither placed again nor cleaned up, so uninstall still restores every
// original.
Manifest final_manifest(const InstallJob& job, InstallLists& lists, bool layers_ok) {
  Manifest m;
  std::vector<std::string> carried_added, carried_modified, carried_folders;
  if (job.previous) {
    for (const auto& entry : job.previous->added_files) {
      if (has_unsafe_component(entry) || lists.has(entry_identity(entry))) continue;
      if (exists_no_follow(job.game_folder / path_from_utf8(entry))) carried_added.push_back(entry);
    }
    for (const auto& entry : job.previous->modified_files) {
      if (entry == kPackerModified) {
        carried_modified.push_back(entry);
        continue;
      }
      if (has_unsafe_component(entry) || lists.has(entry_identity(entry))) continue;
      fs::path backup = backup_path_for(job.game_folder / path_from_utf8(entry));
      if (!backup.empty() && exists_no_follow(backup)) carried_modified.push_back(entry);
    }
    if (job.previous->added_folders) {
      for (const auto& entry : *job.previous->added_folders) {
        if (has_unsafe_component(entry)) continue;
        if (entry_type(job.game_folder / path_from_utf8(entry)) == fs::file_type::directory)
          carried_folders.push_back(entry);
      }
    }
  }
  lists.move_into(m);
  UniqueList added(m.added_files), modified(m.modified_files);
  added.add_all(carried_added);
  modified.add_all(carried_modified);
  if (records_folders(job)) {
    // Parents first, as uninstall expects them: the previous install's folders came first.
    std::vector<std::string> folders;
    UniqueList all(folders);
    all.add_all(carried_folders);
    all.add_all(*m.added_folders);
    m.added_folders = std::move(folders);
  } else {
    m.added_folders.reset();
  }
  m.incomplete = !layers_ok;
  set_scalars(m, job, layers_ok);
  return m;
}

class Worker {
 public:
  explicit Worker(InstallJob& job)
      : job_(job),
        app_(*job.app),
        p_(job.payload),
        package_(package_name_for_mod_type(p_.modType)),
        manifest_path_(job.game_folder / path_from_utf8(manifest_file_name(package_))),
        client_(client_settings()),
        inventory_(index_inventory(p_.inventory)) {}

  void run() {
    remove_leftover_downloads();
    if (!job_.previous_unreadable.empty()) {
      log(
          fmt::format("[KRİTİK HATA] Önceki kurulumun kaydı okunamadı ({}: {}). Kayıtsız "
                      "dosya kalmaması için kurulum başlatılmadı; kayıt dosyası olduğu gibi "
                      "bırakıldı.",
                      lossy_utf8_of(manifest_path_.filename()), job_.previous_unreadable));
      job_.claim.release();
      app_.emit("packer-finished", json(1));
      return;
    }
    remove_other_packages();
    LayerOptions layer;
    layer.before_changes = [this](const PlannedChanges& plan) { return checkpoint(plan); };
    LayerOptions hotfix = layer;
    hotfix.hotfix = true;

    if (p_.urls.base) {
      log("[KATMAN 1] Ana paket kuruluyor...");
      apply(*p_.urls.base, layer, "KATMAN 1");
    }
    if (p_.isManual) {
      log("[SİSTEM] Manuel Mod aktif: Yamalar, Çöp Toplama (GC) ve Mühürleme (Packer) adımları "
          "atlandı.");
    } else {
      const auto& patches = p_.urls.versionPatches;
      for (std::size_t i = 0; i < patches.size(); ++i) {
        log(fmt::format("[KATMAN 2] Sürüm yaması uygulanıyor ({}/{})...", i + 1, patches.size()));
        apply(patches[i], layer, "KATMAN 2");
      }
      if (job_.version_change) {
        if (layers_ok_) {
          const Manifest* previous = job_.previous ? &*job_.previous : nullptr;
          // What the clean-up deleted or gave back to the game is no longer the package's own,
          // also where a layer of this run had placed it.
          auto acted = collect_orphan_files(app_, job_.game_folder, p_.inventory, previous);
          std::unordered_set<std::string> paths(acted.begin(), acted.end());
          for (const auto& path : paths) job_.previous_files.erase(path);
          lists_.forget(paths);
        } else {
          log(" ⚠️ Çöp toplama atlandı: bir katman başarısız oldu, önceki sürümün "
              "dosyaları "
              "yerinde bırakıldı.");
        }
      }
      const auto& hotfixes = p_.urls.hotfixes;
      for (std::size_t i = 0; i < hotfixes.size(); ++i) {
        log(fmt::format("[KATMAN 3] Hotfix uygulanıyor ({}/{})...", i + 1, hotfixes.size()));
        apply(hotfixes[i], hotfix, "KATMAN 3");
      }
      seal();
    }

    bool manifest_ok = false;
    Manifest manifest = final_manifest(job_, lists_, layers_ok_);
    if (auto text = serialize_manifest(manifest)) {
      manifest_ok = write(manifest_path_, *text, "MANIFEST");
    }
    const bool marker_ok =
        write(job_.game_folder / path_from_utf8(marker_file_name(package_)), p_.teamInfo, "INFO");
    if (manifest_ok && !marker_ok && !manifest.incomplete) {
      // The record must not call a run complete that ended without its marker.
      manifest.incomplete = true;
      if (auto text = serialize_manifest(manifest)) write_file_atomic(manifest_path_, *text);
    }
    const bool writes_ok = manifest_ok && marker_ok;

    const bool ok = layers_ok_ && writes_ok;
    log(ok ? std::string_view("[TAMAMLANDI] Kurulum başarıyla bitti!") : kFailedLine);
    job_.claim.release();  // before the last event: the interface may start the next job on it
    app_.emit("packer-finished", json(ok ? 0 : 1));
  }

 private:
  static HttpClientSettings client_settings() {
    HttpClientSettings s;
    s.user_agent = "KavrinHub/2.0";
    // A stalled server is given an hour, for the response and for each read of the body.
    s.low_speed_limit = 1;
    s.low_speed_time = std::chrono::seconds(3600);
    return s;
  }

  void log(std::string_view line) { log_line(app_, line); }

  void remove_other_packages() {
    std::error_code ec;
    std::vector<std::string> names;
    for (const FolderEntry& entry :
         list_folder(job_.game_folder.empty() ? fs::path(".") : job_.game_folder, ec))
      names.push_back(utf8_of(entry.name));
    std::sort(names.begin(), names.end());  // a stable order, as Windows lists them
    for (const auto& name : names) {
      if (!name.starts_with("Kavrin") || !name.ends_with(kManifestSuffix)) continue;
      std::string other = name;
      while (other.ends_with(kManifestSuffix)) other.resize(other.size() - kManifestSuffix.size());
      if (other == package_) continue;
      log(fmt::format("[SİSTEM] Eski mod algılandı ({}), kaldırılıyor...", lossy_utf8(other)));
      if (Status st = uninstall_package(job_.game_folder, other, job_.game_exe_path); !st.empty())
        log(fmt::format(" ⚠️ {}", st));
    }
  }

  Status checkpoint(const PlannedChanges& plan) {
    auto text = serialize_manifest(in_progress_manifest(job_, lists_, plan));
    if (!text) return text.error();
    if (std::string err = write_file_atomic(manifest_path_, *text); !err.empty())
      return fmt::format("Kurulum kaydı yazılamadı: {}", err);
    return {};
  }

  void apply(const std::string& url, const LayerOptions& options, std::string_view label) {
    Status st = install_layer(app_, client_, url, job_.game_folder, lists_, job_.previous_files,
                              options, p_.filters, inventory_);
    if (st.empty()) return;
    layers_ok_ = false;
    log(fmt::format(" ❌ {} HATASI: {}", label, st));
  }

  void seal() {
    std::string_view sealer;
    switch (detect_game_engine(job_.game_folder)) {
      case GameEngine::GameMaker:
        sealer = kGameMakerPacker;
        log("[SİSTEM] GameMaker motoru algılandı, mühürleme işlemi hazırlanıyor...");
        break;
      case GameEngine::Unity:
        sealer = kUnityPacker;
        log("[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor...");
        break;
      case GameEngine::Unknown:
        return;
    }
    const fs::path program = app_.resource_dir() / std::string(sealer);
    std::error_code ec;
    if (!fs::exists(program, ec)) return;
    log(fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: {} \"{}\"", sealer, p_.gameExePath));
    bool timed_out = false;
    if (Status st =
            run_packer_lines(app_, program, p_.gameExePath, job_.sealer_time_limit, &timed_out);
        !st.empty())
      log(fmt::format(" ⚠️ Mühürleyici başlatılamadı: {}", st));
    if (timed_out)
      log(fmt::format(
          " ⚠️ Mühürleyici {} içinde bitmedi ve durduruldu; oyun dosyaları eksik "
          "mühürlenmiş olabilir.",
          duration_text(job_.sealer_time_limit)));
  }

  bool write(const fs::path& path, std::string_view bytes, std::string_view label) {
    auto written = replace_file_atomic(path, bytes);
    if (written) return true;
    if (written.code() == std::errc::permission_denied ||
        written.code() == std::errc::operation_not_permitted)
      app_.emit("packer-error", json(std::string(kPermissionText)));
    log(fmt::format(" ❌ {} YAZMA HATASI: {}", label, written.error()));
    return false;
  }

  InstallJob& job_;
  AppHandle& app_;
  const InstallPayload& p_;
  const std::string package_;
  const fs::path manifest_path_;
  const HttpClient client_;
  const InventoryIndex inventory_;
  InstallLists lists_;
  bool layers_ok_ = true;
};

}  // namespace

Result<InstallJob> prepare_install(AppHandle& app, InstallPayload payload) {
  auto folder = game_folder_of(payload.gameExePath);
  if (!folder) return Result<InstallJob>::fail("Geçersiz oyun yolu");
  auto claim = claim_game_folder(*folder, FolderJob::Install);
  if (!claim) return Result<InstallJob>::fail(claim.error());
  InstallJob job;
  job.app = &app;
  job.game_folder = *folder;
  job.game_exe_path = path_from_utf8(payload.gameExePath);
  if (auto loaded = load_install_manifest_strict(*folder, payload.modType)) {
    job.previous = std::move(*loaded);
  } else {
    job.previous_unreadable = loaded.error();
  }
  job.previous_files = previous_files_of(job.previous ? &*job.previous : nullptr);
  job.version_change = !job.previous || job.previous->version_id != payload.versionId;
  job.payload = std::move(payload);
  job.claim = std::move(*claim);
  return job;
}

std::function<void()> install_work(InstallJob job) {
  ++running_workers;
  // Counted until the work has run or been dropped unrun, so a waiter never sees a gap.
  struct Count {
    ~Count() { --running_workers; }
  };
  auto held = std::make_shared<InstallJob>(std::move(job));
  auto count = std::make_shared<Count>();
  return [held, count] { run_install_worker(std::move(*held)); };
}

void start_install(InstallJob job) {
  AppHandle& app = *job.app;
  auto work = install_work(std::move(job));
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    log_line(app, fmt::format("[KRİTİK HATA] Kurulum başlatılamadı: {}", e.what()));
    app.emit("packer-finished", json(1));
  }
}

Status download_and_install(AppHandle& app, InstallPayload payload) {
  auto job = prepare_install(app, std::move(payload));
  if (!job) return job.error();
  start_install(std::move(*job));
  return {};
}

void run_install_worker(InstallJob job) {
  Worker worker(job);
  worker.run();
}

std::size_t running_install_workers() {
  return running_workers.load();
}

}  // namespace kavrin::installer
