#include "mutfak_engine/audio.hpp"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/ffmpeg.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "mutfak_engine/log.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

// The C runtime's descriptors: by wide name and binary on Windows, never inherited by a child.
#ifdef _WIN32
int open_source(const fs::path& p) {
  return ::_wopen(p.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int open_target(const fs::path& p) {
  return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
#else
int open_source(const fs::path& p) {
  return ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
}
int open_target(const fs::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
#endif

// An integer member as the signed 32-bit value the plan works with; one that does not fit is
// absent, not cut to its low bits.
std::optional<int> int_field(const sorted_json& object, std::string_view key) {
  auto v = integer_field(object, key);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*v);
}

// The extension of a path's last component: after its last full stop, unless that full stop
// is the component's first character. May be empty ("a.").
std::optional<std::string> extension_of(std::string_view rel) {
  auto parts = split_components(rel);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

std::string target_format_of(const sorted_json& asset_metadata, std::string_view rel,
                             const sorted_json& recipe) {
  std::string format = text_field(recipe, "audioDefaultFormat", "ogg");
  if (const sorted_json* original = member(asset_metadata, "originalMetadata")) {
    if (original->is_object()) {
      if (auto ext = member(*original, "original_extension"); ext && ext->is_string()) {
        std::string_view text = ext->get_ref<const std::string&>();
        while (!text.empty() && text.front() == '.') text.remove_prefix(1);
        format = lower_case(text);
      }
    }
    return format;
  }
  if (auto ext = extension_of(rel)) format = lower_case(*ext);
  return format;
}

// The bounded pool of one stage: a fixed set of threads, so two hundred takes are two
// hundred queued jobs, not two hundred threads. The destructor waits for every job.
class ConversionPool {
 public:
  explicit ConversionPool(std::size_t workers) : workers_(workers) {}
  ~ConversionPool() { wait(); }
  ConversionPool(const ConversionPool&) = delete;
  ConversionPool& operator=(const ConversionPool&) = delete;

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (threads_.size() < workers_) {
        try {
          threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          // No further thread: those already running take the job.
        }
      }
      if (!threads_.empty()) {
        queue_.push_back(std::move(job));
        ++pending_;
        cv_.notify_one();
        return;
      }
    }
    job();  // not one thread could be started: the stage's own thread does the work
  }

  // Every job submitted so far has ended; the pool takes more.
  void drain() {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [this] { return pending_ == 0; });
  }

  void wait() {
    drain();
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job reports its own failures; an escape must not end the worker.
      }
      std::lock_guard lock(mu_);
      if (--pending_ == 0) done_cv_.notify_all();
    }
  }

  std::size_t workers_;
  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t pending_ = 0;
  bool stop_ = false;
};

}  // namespace

FfmpegLocation find_kitchen_ffmpeg(const fs::path& resource_dir) {
  if (auto found = find_ffmpeg(resource_dir)) return {*found, true};
  // Not an executable file anywhere we look: it counts only if the system can still start it.
  const std::string bare = platform_program_name("ffmpeg.exe");
  ProcessSpec version;
  version.program = bare;
  version.args = {"-version"};
  auto probe = run_capture(version);
  return {bare, probe.ok()};
}

int probe_audio_stream(const fs::path& ffmpeg_path, const fs::path& file) {
  // Beside this FFmpeg first, so a shipped pair stays a pair; then the search path.
  fs::path ffprobe = platform_program_name("ffprobe.exe");
  if (auto found = find_ffprobe(ffmpeg_path.parent_path())) ffprobe = *found;
  return probe_audio_channels(ffprobe, file).value_or(2);
}

fs::path take_file_for(const sorted_json& asset, const fs::path& input_folder) {
  return input_folder / fmt::format("temp_dub_{}.wav", integer_field(asset, "id").value_or(0));
}

bool looks_like_wav(const fs::path& file) {
  int fd = open_source(file);
  if (fd < 0) return false;
  char head[12] = {};
  const auto n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof head)) return false;
  const std::string_view h(head, sizeof head);
  return (h.substr(0, 4) == "RIFF" || h.substr(0, 4) == "RF64") && h.substr(8, 4) == "WAVE";
}

fs::path partial_output_for(const fs::path& output_file) {
  return output_file.parent_path() /
         path_from_utf8(".kavrin-part-" + utf8_of(output_file.filename()));
}

std::optional<fs::path> package_file_for(std::string_view game_path, const sorted_json& recipe,
                                         const fs::path& output_folder) {
  const std::string mapped = apply_path_rules(game_path, recipe);
  if (is_absolute_like(mapped)) return std::nullopt;
  return safe_join(output_folder, mapped);
}

Status copy_into_package(const fs::path& source, const fs::path& target) {
  // The output folder lives as long as the run: the rename is what keeps a torn file out of
  // the package, and the sealed archive is synced as a whole. The copy is ours, not the
  // library's: std::filesystem reports a full disk during its copy as an I/O error.
  const fs::path part = partial_output_for(target);
  const int in = open_source(source);
  if (in < 0) return file_failure_text(errno, source);
  const int out = open_target(part);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return file_failure_text(err, target);
  }
  Status failure;
#ifndef _WIN32
  bool kernel_copy = true;  // Windows has no copy_file_range: reading and writing there
#endif
  std::vector<char> buffer;
  for (;;) {
#ifndef _WIN32
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        kernel_copy = false;  // go on from the same offsets by reading and writing
        continue;
      }
      failure = file_failure_text(errno, target);
      break;
    }
#endif
    buffer.resize(std::size_t{1} << 20);
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = file_failure_text(errno, source);
      break;
    }
    if (!write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      failure = file_failure_text(errno, target);
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && failure.empty()) failure = file_failure_text(errno, target);
  std::error_code ec, ignored;
  if (failure.empty()) {
    fs::rename(part, target, ec);
    if (ec) failure = file_failure_text(ec, target);
  }
  if (!failure.empty()) fs::remove(part, ignored);
  return failure;
}

AudioPlan plan_audio(const AudioInputs& in) {
  AudioPlan plan;
  static const sorted_json kEmpty = sorted_json::object();
  const sorted_json* metadata = member(in.asset, "metadata");
  const sorted_json& meta = metadata ? *metadata : kEmpty;
  plan.id = integer_field(in.asset, "id").value_or(0);
  plan.rel = text_field(meta, "relativePath");
  plan.target_format = target_format_of(meta, plan.rel, in.recipe);
  plan.take_file = take_file_for(in.asset, in.input_folder);

  const bool has_take = in.take_lines != nullptr && !in.take_lines->empty();
  auto placed = [&](const std::string& folder) {
    return fmt::format("{}/{}.{}", folder, in.take_lines->front()->key, plan.target_format);
  };
  plan.target_path = plan.rel;
  if (auto global = member(in.recipe, "globalAudioPath"); global && global->is_string()) {
    if (has_take) plan.target_path = placed(global->get<std::string>());
  } else if (auto rules = member(in.recipe, "audioPlacementRules"); rules && rules->is_object()) {
    auto rule = rules->find(plan.rel);
    if (rule != rules->end() && rule->is_string() && has_take)
      plan.target_path = placed(rule->get<std::string>());
  }

  auto output = package_file_for(plan.target_path, in.recipe, in.output_folder);
  if (!output) return plan;  // Skip
  plan.output_file = *output;
  if (!has_take) {
    plan.action = AudioAction::CopySource;
    return plan;
  }
  if (!in.take_exists) {
    plan.action = AudioAction::MissingTake;
    return plan;
  }
  if (!in.ffmpeg_available) {
    // Unconverted bytes under another format's name would be a broken file in the package.
    plan.action = in.take_is_wav && lower_case(plan.target_format) == "wav"
                      ? AudioAction::CopyTake
                      : AudioAction::CannotConvert;
    return plan;
  }

  plan.action = AudioAction::Convert;
  int channels = in.probed_channels;
  int bit_rate = int_field(in.recipe, "audioBitrate").value_or(192);
  std::optional<int> sample_rate;
  std::optional<std::string> encoder;
  const sorted_json* original_metadata = member(meta, "originalMetadata");
  plan.metadata_mode = original_metadata != nullptr;
  if (plan.metadata_mode) {
    const sorted_json& original = *original_metadata;
    if (original.is_object()) {
      if (auto n = int_field(original, "channels")) {
        channels = *n;
        plan.channels_from_metadata = true;
      }
      // Under 1000 bit/s would round to "0k", which no encoder takes: keep the recipe's rate.
      if (auto rate = integer_field(original, "bit_rate"); rate && *rate >= 1000)
        bit_rate = static_cast<int>(*rate / 1000);
      sample_rate = int_field(original, "sample_rate");
      if (auto codec = member(original, "codec"); codec && codec->is_string())
        encoder = codec->get<std::string>();
    }
  } else {
    const std::string& f = plan.target_format;
    if (channels == 1 && bit_rate > 160) bit_rate = 160;
    if (f == "ogg" && bit_rate > 500) bit_rate = 500;
    if (f == "mp3" && bit_rate > 320) bit_rate = 320;
    if (f == "opus" && bit_rate > 512) bit_rate = 512;
  }

  const std::string rate_text = fmt::format("{}k", bit_rate);
  auto& a = plan.args;
  a = {"-y", "-hide_banner", "-i", utf8_of(plan.take_file), "-ac", std::to_string(channels)};
  if (sample_rate) a.insert(a.end(), {"-ar", std::to_string(*sample_rate)});
  if (encoder) {
    a.insert(a.end(), {"-c:a", *encoder});
    if (encoder->find("pcm") == std::string::npos) a.insert(a.end(), {"-b:a", rate_text});
  } else if (plan.target_format == "opus") {
    a.insert(a.end(), {"-c:a", "libopus", "-b:a", rate_text});
  } else if (plan.target_format == "ogg") {
    a.insert(a.end(), {"-c:a", "libvorbis", "-b:a", rate_text});
  } else if (plan.target_format == "mp3") {
    a.insert(a.end(), {"-c:a", "libmp3lame", "-b:a", rate_text});
  } else if (plan.target_format == "wav") {
    a.insert(a.end(), {"-c:a", "pcm_s16le"});
  } else {
    a.insert(a.end(), {"-b:a", rate_text});
  }
  plan.partial_file = partial_output_for(plan.output_file);
  a.push_back(utf8_of(plan.partial_file));
  return plan;
}

FfmpegOutcome run_ffmpeg_into(const fs::path& ffmpeg_path, const std::vector<std::string>& args,
                              const fs::path& partial_file, const fs::path& output_file) {
  std::error_code ec;
  ProcessSpec spec;
  spec.program = ffmpeg_path;
  spec.args = args;
  auto run = run_capture(spec);
  if (!run) {
    fs::remove(partial_file, ec);
    return {FfmpegOutcome::NotStarted, run.error()};
  }
  if (!run->exit.ok()) {
    fs::remove(partial_file, ec);
    return {FfmpegOutcome::Failed, lossy_utf8(run->err)};
  }
  fs::rename(partial_file, output_file, ec);
  if (ec) {
    std::string text = file_failure_text(ec, output_file);
    std::error_code ignored;
    fs::remove(partial_file, ignored);
    return {FfmpegOutcome::Failed, std::move(text)};
  }
  return {FfmpegOutcome::Done, {}};
}

std::size_t conversion_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2 : n;
}

Status locate_ffmpeg(PackerRun& run) {
  emit_kitchen_log(run.app, "✅ İndirmeler tamamlandı. Dosya Dönüşümleri & FFmpeg işleniyor...");
  auto found = find_kitchen_ffmpeg(run.app.resource_dir());
  run.ffmpeg_path = found.path;
  run.ffmpeg_available = found.available;
  if (!run.ffmpeg_available)
    emit_kitchen_log(run.app, "⚠️ FFmpeg bulunamadı, ses ve video dönüşümleri atlanıyor!",
                     true);
  return {};
}

Status process_audio(PackerRun& run) {
  if (run.scan.audio_assets.empty()) return {};
  emit_kitchen_log(run.app, "🎵 Sesler işleniyor...");

  // Lines of the workers and of this thread: one at a time, so an error's two events stay
  // together.
  std::mutex log_mu;
  auto log = [&](const std::string& line, bool is_error = false) {
    std::lock_guard lock(log_mu);
    emit_kitchen_log(run.app, line, is_error);
  };

  ConversionPool pool(conversion_workers());
  std::set<fs::path> converting;  // output files of the conversions not yet drained
  for (const sorted_json* entry : run.scan.audio_assets) {
    const sorted_json& asset = *entry;
    const auto id = integer_field(asset, "id").value_or(0);
    auto lines = run.scan.take_lines.find(id);
    const std::vector<const KitchenLine*>* take_lines =
        lines == run.scan.take_lines.end() ? nullptr : &lines->second;
    const fs::path take = take_file_for(asset, run.input_folder);
    AudioInputs in{asset,
                   take_lines,
                   run.recipe,
                   run.input_folder,
                   run.output_folder,
                   exists_no_follow(take),
                   !run.ffmpeg_available && looks_like_wav(take),
                   run.ffmpeg_available};
    AudioPlan plan = plan_audio(in);
    if (plan.action == AudioAction::Skip) continue;
    std::error_code ec;
    make_folder_with_parents(plan.output_file.parent_path(), ec);
    // Two assets for one package file: the later one must win, as it would one at a time.
    if (converting.contains(plan.output_file)) {
      pool.drain();
      converting.clear();
    }

    switch (plan.action) {
      case AudioAction::Skip:
        break;
      case AudioAction::CopySource:
        if (auto source = find_asset_file(plan.id, plan.rel, run.input_folder)) {
          log(fmt::format("  📄 Orijinal ses kopyalanıyor: {}", plan.rel));
          if (Status err = copy_into_package(*source, plan.output_file); !err.empty()) {
            log(fmt::format("    ❌ Ses pakete yazılamadı ({}): {}", plan.rel, err), true);
            note_failed_file(run, plan.rel);
          }
        }
        break;
      case AudioAction::MissingTake:
        log(fmt::format("  ⚠️ Dublaj dosyası eksik, atlanıyor: {}", plan.rel), true);
        note_failed_file(run, plan.rel);
        break;
      case AudioAction::CannotConvert:
        log(fmt::format(
                "  ⚠️ FFmpeg yok, dublaj {} biçimine dönüştürülemedi, atlanıyor: {}",
                plan.target_format, plan.rel),
            true);
        note_failed_file(run, plan.rel);
        break;
      case AudioAction::CopyTake:
        log(fmt::format("  🎵 Ses Kopyalanıyor (FFmpeg yok): {}", plan.rel));
        if (Status err = copy_into_package(plan.take_file, plan.output_file); !err.empty()) {
          log(fmt::format("    ❌ Ses pakete yazılamadı ({}): {}", plan.rel, err), true);
          note_failed_file(run, plan.rel);
        }
        break;
      case AudioAction::Convert:
        // The probe is a program run too: it belongs on the worker with the conversion, and is
        // left out when the export names the channel count.
        converting.insert(plan.output_file);
        pool.submit([&run, &log, in, take] {
          AudioPlan p = plan_audio(in);
          if (!p.channels_from_metadata) {
            AudioInputs probed = in;
            probed.probed_channels = probe_audio_stream(run.ffmpeg_path, take);
            p = plan_audio(probed);
          }
          log((p.metadata_mode ? "  🎵 Ses İşleniyor (Orijinal Metadata): "
                               : "  🎵 Ses İşleniyor (Varsayılan Tarif): ") +
              p.rel);
          auto outcome = run_ffmpeg_into(run.ffmpeg_path, p.args, p.partial_file, p.output_file);
          switch (outcome.kind) {
            case FfmpegOutcome::NotStarted:
              log(fmt::format("    ❌ FFmpeg başlatılamadı: {}", outcome.text), true);
              note_failed_file(run, p.rel);
              break;
            case FfmpegOutcome::Failed:
              log(fmt::format("    ❌ FFmpeg Hatası: {}", outcome.text), true);
              note_failed_file(run, p.rel);
              break;
            case FfmpegOutcome::Done:
              log(fmt::format("    ✅ Tamamlandı: {}", p.rel));
              break;
          }
        });
        break;
    }
  }
  pool.wait();  // the stage ends when its last conversion has
  return {};
}

}  // namespace kavrin::mutfak
