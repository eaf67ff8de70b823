#include "sync/run.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/claim.hpp"
#include "core/ffmpeg.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "sync/pending.hpp"

namespace kavrin::sync {
namespace {

namespace fs = std::filesystem;

void progress(AppHandle& app, std::uint32_t percent, std::string message) {
  try {
    app.emit("sync-progress", to_json(SyncProgressPayload{percent, std::move(message)}));
  } catch (...) {
    // An event that cannot be sent does not stop the run.
  }
}

// The manifest a run starts from. Something at the path that cannot be read as UTF-8 text
// rejects the run with a text naming the file; text that does not parse starts from empty.
Result<ProjectManifest> load_run_manifest(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec))) return ProjectManifest{};
  std::string error;
  auto text = read_file(path, &error);
  if (!text) return Result<ProjectManifest>::fail(path_error(error, path));
  if (!is_valid_utf8(*text)) {
    return Result<ProjectManifest>::fail(path_error("stream did not contain valid UTF-8", path));
  }
  auto manifest = parse_project_manifest(*text);
  return manifest ? std::move(*manifest) : ProjectManifest{};
}

constexpr std::string_view kPartSuffix = ".kavrin-part";
constexpr std::string_view kPartWavSuffix = ".kavrin-part.wav";

// Part files are named from their target alone: the run's workspace lock and the one-target-
// at-a-time rule below make one name per target safe, and a later run finds what a killed
// one left.
fs::path part_path(const fs::path& file) {
  return file.parent_path() / path_from_utf8(utf8_of(file.filename()) + std::string(kPartSuffix));
}
fs::path part_wav_path(const fs::path& wav) {
  return wav.parent_path() / path_from_utf8(utf8_of(wav.stem()) + std::string(kPartWavSuffix));
}

// Whether `entry` is a part file of one of `owners`: "name.kavrin-part", or
// "name.<digits>.kavrin-part", the form older builds used (the file's position in that run's
// list).
bool is_part_of(std::string_view entry, std::string_view suffix,
                const std::set<std::string>& owners) {
  if (entry.size() <= suffix.size() || !entry.ends_with(suffix)) return false;
  std::string_view owner = entry.substr(0, entry.size() - suffix.size());
  if (owners.count(std::string(owner))) return true;
  const auto dot = owner.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == owner.size()) return false;
  if (owner.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos) return false;
  return owners.count(std::string(owner.substr(0, dot))) > 0;
}

bool is_wav_name(std::string_view name) {
  return lower_case(name).ends_with(".wav");
}

// A RIFF container of the WAVE form: "RIFF", its size, "WAVE".
bool starts_as_wav(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::string_view(head, 4) == "RIFF" && std::string_view(head + 8, 4) == "WAVE";
}

// Removes the part files an earlier run left for the files this run is about to fetch, one
// listing per folder.
void remove_stale_parts(const std::vector<SyncPaths>& targets) {
  struct Wanted {
    std::set<std::string> files;  // file names whose part files go
    std::set<std::string> wavs;   // WAV stems whose conversion scratch files go
  };
  std::map<fs::path, Wanted> by_folder;
  for (const auto& p : targets) {
    by_folder[p.file.parent_path()].files.insert(utf8_of(p.file.filename()));
    // A ".wav" name may be converted in place too (its body was other audio).
    if (p.converts || is_wav_name(utf8_of(p.file.filename())))
      by_folder[p.wav.parent_path()].wavs.insert(utf8_of(p.wav.stem()));
  }
  for (const auto& [folder, wanted] : by_folder) {
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (const FolderEntry& entry : list_folder(folder, ec)) {
      const std::string name = utf8_of(entry.name);
      if (is_part_of(name, kPartWavSuffix, wanted.wavs) ||
          is_part_of(name, kPartSuffix, wanted.files))
        doomed.push_back(folder / entry.name);
    }
    for (const auto& path : doomed) {
      std::error_code rm;
      if (!fs::is_directory(fs::symlink_status(path, rm))) fs::remove(path, rm);
    }
  }
}

// A few threads that run one job after another, started as jobs come and reused from file to
// file; finish() waits for every job posted so far and joins them.
class ConversionPool {
 public:
  explicit ConversionPool(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}
  ~ConversionPool() { finish(); }
  ConversionPool(const ConversionPool&) = delete;
  ConversionPool& operator=(const ConversionPool&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard guard(mu_);
      jobs_.push_back(std::move(job));
      if (idle_ == 0 && threads_.size() < limit_) {
        try {
          threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          // No new thread: the ones there take it, or the caller runs it below.
        }
      }
      if (!threads_.empty()) {
        ready_.notify_one();
        return;
      }
      job = std::move(jobs_.back());
      jobs_.pop_back();
    }
    job();
  }

  void finish() {
    {
      std::lock_guard guard(mu_);
      closing_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    while (true) {
      ++idle_;
      ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // closing, and nothing left to do
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t limit_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

std::size_t conversion_threads(const SyncRunOptions& options) {
  if (options.conversion_threads != 0) return options.conversion_threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Transfer {
  SyncFile file;
  std::optional<SyncPaths> paths;  // nullopt: the record leads outside the workspace
  fs::path part;                   // the body streams here and is renamed over the file
  std::FILE* out = nullptr;
  bool head_seen = false;
  std::string write_error;
  std::optional<std::string> failure;
  ManifestFileEntry entry;

  ~Transfer() {
    if (out != nullptr) std::fclose(out);
  }
  // The paths no other transfer of the run may write while this one is in flight.
  std::vector<std::string> targets() const {
    if (!paths) return {};
    std::vector<std::string> out{utf8_of(paths->file)};
    if (paths->converts) out.push_back(utf8_of(paths->wav));
    return out;
  }
};

std::FILE* open_for_writing(const fs::path& path) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), L"wbN");  // N: not inherited, FFmpeg must not have it
#else
  return std::fopen(path.c_str(), "wbe");  // e: close-on-exec, FFmpeg must not inherit it
#endif
}

class Run {
 public:
  Run(AppHandle& app, fs::path workspace, std::vector<SyncFile> pending, std::string token,
      const SyncRunOptions& options, ProjectManifest manifest)
      : app_(app),
        workspace_(std::move(workspace)),
        token_(std::move(token)),
        options_(options),
        manifest_(std::move(manifest)),
        client_(options.http),
        ffmpeg_(find_ffmpeg(app.resource_dir())),
        converters_(conversion_threads(options)) {
    transfers_.resize(pending.size());
    std::vector<SyncPaths> targets;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      transfers_[i] = std::make_unique<Transfer>();
      transfers_[i]->file = std::move(pending[i]);
      transfers_[i]->paths = sync_paths(workspace_, transfers_[i]->file);
      if (transfers_[i]->paths) targets.push_back(*transfers_[i]->paths);
    }
    remove_stale_parts(targets);
    multi_ = std::make_unique<HttpMulti>(client_);
  }

  ~Run() {
    // Every conversion thread has let go of the run before the engine they wake goes away.
    converters_.finish();
    multi_.reset();
  }

  std::vector<std::string> transfer_all() {
    const std::size_t total = transfers_.size();
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < total; ++i) waiting.push_back(i);
    std::size_t in_flight = 0;
    while (!waiting.empty() || in_flight > 0) {
      // In list order, passing over a file whose target another transfer is writing: it
      // starts once that one has been handled.
      for (auto it = waiting.begin(); in_flight < kMaxTransfers && it != waiting.end();) {
        if (!claim(*it)) {
          ++it;
          continue;
        }
        const std::size_t i = *it;
        it = waiting.erase(it);
        begin(i);
        ++in_flight;
      }
      multi_->step(std::chrono::milliseconds(250));
      std::deque<std::size_t> ready;
      {
        std::lock_guard guard(ended_mu_);
        ready.swap(ended_);
      }
      for (std::size_t i : ready) {
        handle(i, total);
        for (const auto& target : transfers_[i]->targets()) busy_.erase(target);
        transfers_[i].reset();
        --in_flight;
      }
    }
    return std::move(failures_);
  }

  ProjectManifest& manifest() { return manifest_; }

 private:
  bool claim(std::size_t i) {
    const auto targets = transfers_[i]->targets();
    for (const auto& target : targets)
      if (busy_.count(target)) return false;
    busy_.insert(targets.begin(), targets.end());
    return true;
  }

  // A transfer has ended (downloaded and converted, or failed); the run thread handles it.
  // The wake-up goes out under the lock: once the run has taken the index, nothing here
  // touches the run again.
  void post(std::size_t i) {
    std::lock_guard guard(ended_mu_);
    ended_.push_back(i);
    multi_->wakeup();
  }

  void fail(std::size_t i, std::string text) {
    transfers_[i]->failure = std::move(text);
    post(i);
  }

  void begin(std::size_t i) {
    Transfer& t = *transfers_[i];
    if (!t.paths) {
      fail(i, fmt::format("Geçersiz Yol ({}): dosya çalışma klasörünün dışına çıkıyor",
                          t.file.fileName));
      return;
    }
    std::error_code ec;
    const fs::path parent = t.paths->file.parent_path();
    make_folder_with_parents(parent, ec);  // a failure is met by the write
    t.part = part_path(t.paths->file);

    HttpRequest request;
    request.url = t.file.url;
    if (!token_.empty() && token_allowed(options_.token_scope, t.file.url))
      request.headers.push_back({"Authorization", "Bearer " + token_});
    Transfer* raw = &t;
    request.on_head = [raw](const HttpResponse& head) {
      raw->head_seen = true;
      return is_success_status(head.status);  // an error answer's body is not read
    };
    BodySink sink = [raw](std::string_view chunk) -> Status {
      if (raw->out == nullptr) {
        raw->out = open_for_writing(raw->part);
        if (raw->out == nullptr) return raw->write_error = os_message(errno);
      }
      if (std::fwrite(chunk.data(), 1, chunk.size(), raw->out) != chunk.size())
        return raw->write_error = os_message(errno);
      return {};
    };
    multi_->add(std::move(request), std::move(sink),
                [this, i](Result<HttpResponse> outcome) { downloaded(i, std::move(outcome)); });
  }

  void downloaded(std::size_t i, Result<HttpResponse> outcome) {
    Transfer& t = *transfers_[i];
    const std::string& name = t.file.fileName;
    auto close_part = [&] {
      if (t.out == nullptr) return;
      std::FILE* f = t.out;
      t.out = nullptr;
      if (std::fclose(f) != 0 && t.write_error.empty()) t.write_error = os_message(errno);
    };
    close_part();
    std::error_code ec;
    if (!t.write_error.empty()) {
      t.failure = fmt::format("Yazma Hatası ({}): {}", name, t.write_error);
    } else if (!outcome) {
      t.failure = t.head_seen ? fmt::format("Veri Hatası ({}): {}", name, outcome.error())
                              : fmt::format("Bağlantı Hatası ({}): {}", name, outcome.error());
    } else if (!is_success_status(outcome->status)) {
      t.failure = fmt::format("HTTP {}: {}", status_text(outcome->status), name);
    } else {
      if (!fs::exists(fs::symlink_status(t.part, ec))) {  // an empty body: an empty file
        t.out = open_for_writing(t.part);
        if (t.out == nullptr) t.write_error = os_message(errno);
        close_part();
      }
      if (t.write_error.empty() && !t.paths->converts && is_wav_name(name) &&
          !starts_as_wav(t.part)) {
        // The workshop plays a ".wav" file as WAV: other audio under that name (a take
        // uploaded as Opus or MP3) becomes WAV, and bytes FFmpeg cannot read fail here
        // instead of later, in the workshop, without a word.
        if (ffmpeg_) {
          converters_.post([this, i] { convert_body(i); });
          return;
        }
        t.failure = not_wav(name);
      } else {
        if (t.write_error.empty()) {
          fs::rename(t.part, t.paths->file, ec);
          if (ec) t.write_error = ec.message();
        }
        if (!t.write_error.empty())
          t.failure = fmt::format("Yazma Hatası ({}): {}", name, t.write_error);
      }
    }
    if (t.failure) {
      fs::remove(t.part, ec);  // nothing of a failed response stays
      post(i);
      return;
    }
    if (t.paths->converts) {
      if (!ffmpeg_) {
        conversion_failed(i, "FFmpeg bulunamadı");
        return;
      }
      converters_.post([this, i] { convert(i); });  // beside the transfers, not in their way
      return;
    }
    arrived(i);
  }

  // On a conversion thread. The transfer is this thread's until post() hands it back.
  void convert(std::size_t i) {
    {
      Transfer& c = *transfers_[i];
      bool converted = false;
      try {
        converted =
            convert_to_wav(*ffmpeg_, c.paths->file, c.paths->wav, part_wav_path(c.paths->wav));
      } catch (const std::exception&) {
        // Out of memory starting FFmpeg: a failed conversion like any other.
      }
      if (converted)
        arrived(i);
      else
        conversion_failed(i, "FFmpeg dosyayı WAV biçimine çeviremedi");
    }
    if (options_.after_conversion) options_.after_conversion();
  }

  // On a conversion thread: the downloaded body of a ".wav" name that is not WAV, made WAV
  // in place of the file; the body goes either way.
  void convert_body(std::size_t i) {
    {
      Transfer& c = *transfers_[i];
      bool converted = false;
      try {
        converted = convert_to_wav(*ffmpeg_, c.part, c.paths->file, part_wav_path(c.paths->file));
      } catch (const std::exception&) {
        // Out of memory starting FFmpeg: not converted.
      }
      if (converted) {
        arrived(i);
      } else {
        std::error_code ec;
        fs::remove(c.part, ec);
        fail(i, not_wav(c.file.fileName));
      }
    }
    if (options_.after_conversion) options_.after_conversion();
  }

  static std::string not_wav(std::string_view name) {
    return fmt::format("Geçersiz WAV ({}): dosya bir WAV ses dosyası değil", name);
  }

  // The workspace plays only the WAV file: a take left compressed is not recorded, so the
  // next run fetches it again. The download goes; an older WAV file stays.
  void conversion_failed(std::size_t i, std::string_view reason) {
    Transfer& t = *transfers_[i];
    std::error_code ec;
    fs::remove(t.paths->file, ec);
    fail(i, fmt::format("Dönüştürme Hatası ({}): {}", t.file.fileName, reason));
  }

  void arrived(std::size_t i) {
    Transfer& t = *transfers_[i];
    t.entry.file_id = t.file.fileId;
    t.entry.file_size = t.file.fileSize;
    t.entry.created_at = t.file.createdAt;
    t.entry.synced_at = format_local_rfc3339(std::chrono::system_clock::now());
    post(i);
  }

  void handle(std::size_t i, std::size_t total) {
    Transfer& t = *transfers_[i];
    ++finished_;
    const std::uint32_t percent =
        sync_percent(finished_, static_cast<std::int32_t>(std::min<std::size_t>(
                                    total, std::numeric_limits<std::int32_t>::max())));
    if (t.failure) {
      failures_.push_back(*t.failure);
      progress(app_, percent, fmt::format("Hata Atlandı: {}", *t.failure));
      return;
    }
    manifest_.files[t.paths->key] = std::move(t.entry);
    progress(app_, percent, fmt::format("İndiriliyor: {}/{}", finished_, total));
  }

  AppHandle& app_;
  fs::path workspace_;
  std::string token_;
  const SyncRunOptions& options_;
  ProjectManifest manifest_;
  HttpClient client_;
  std::optional<fs::path> ffmpeg_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::set<std::string> busy_;        // targets of the transfers in flight
  std::unique_ptr<HttpMulti> multi_;  // after the transfers its callbacks point into
  std::mutex ended_mu_;
  std::deque<std::size_t> ended_;
  ConversionPool converters_;  // finished in ~Run, before multi_ goes
  std::int32_t finished_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace

HttpClientSettings sync_http_settings() {
  HttpClientSettings s;
  s.user_agent = kSyncUserAgent;
  s.connect_timeout = std::chrono::seconds(30);
  s.low_speed_limit = 1;
  s.low_speed_time = std::chrono::seconds(60);
  // curl's own size: at 128 KiB the receive path measured up to 1.5× curl's on large files.
  s.receive_buffer = 100 * 1024;
  return s;
}

std::uint32_t sync_percent(std::int32_t finished, std::int32_t total) {
  if (total <= 0) return 100;
  // Single precision on purpose: 53 of 100 gives 52, as the interface has always shown.
  const float ratio = static_cast<float>(finished) / static_cast<float>(total);
  const float percent = ratio * 100.0f;
  if (!(percent > 0.0f)) return 0;
  if (percent >= 100.0f) return 100;
  return static_cast<std::uint32_t>(percent);
}

Result<std::vector<std::string>> sync_project_files(AppHandle& app,
                                                    const std::string& workspace_path,
                                                    std::vector<SyncFile> files,
                                                    const std::string& auth_token,
                                                    const SyncRunOptions& options) {
  using R = Result<std::vector<std::string>>;
  const fs::path workspace =
      workspace_path.empty() ? fs::path(".") : path_from_utf8(workspace_path);
  std::error_code ec;
  if (!fs::exists(fs::status(workspace, ec))) {
    make_folder_with_parents(workspace, ec);
    if (ec) return R::fail(ec.message());
  }
  app.allow_fs_path(workspace, true);

  // One run per workspace at a time, in this process or beside it (kavrin-invoke syncs too): a
  // second run waits, then finds what is still pending, instead of both downloading the same
  // files and each writing back its own manifest.
  auto lock_file = folder_lock_file("workspace", workspace);
  if (!lock_file) return R::fail(lock_file.error());
  auto claim = wait_claim(*lock_file, fmt::format("sync\n{}\n", folder_key(workspace)));
  if (!claim) return R::fail(claim.error());
  const fs::path manifest_path = workspace / kManifestFileName;
  auto manifest = load_run_manifest(manifest_path);
  if (!manifest) return R::fail(manifest.error());

  progress(app, 0, "Kıyaslama yapılıyor...");
  std::vector<SyncFile> pending;
  for (auto& f : files) {
    if (is_sync_pending(f, workspace, *manifest)) pending.push_back(std::move(f));
  }
  if (pending.empty()) {
    progress(app, 100, "Her şey güncel!");
    return std::vector<std::string>{};
  }

  Run run(app, workspace, std::move(pending), auth_token, options, std::move(*manifest));
  std::vector<std::string> failures = run.transfer_all();

  if (auto err = write_file_atomic(manifest_path, format_project_manifest(run.manifest()));
      !err.empty()) {
    return R::fail(path_error(err, manifest_path));
  }
  if (failures.empty())
    progress(app, 100, "Tamamlandı!");
  else
    progress(app, 100, fmt::format("Tamamlandı ({} hata)", failures.size()));
  return failures;
}

}  // namespace kavrin::sync
