/*
 * Puts each scanned video into the package, either with its dub muxed in by FFmpeg or as a plain
 * copy of the source. process_videos resolves the output path, the source and the dub for every
 * asset, and video_mux_args supplies the command line. It reads `run.recipe`, which must be set
 * beforehand. A failure is reported for its file, and the loop goes on.
 */
#include "mutfak_engine/video.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/log.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

std::vector<std::string> video_mux_args(const fs::path& video, const fs::path& dub,
                                        const fs::path& output) {
  // Input 0 is the video and input 1 the dub, so the order of the two -i options fixes what 0:v
  // and 1:a mean. With explicit maps the source's own sound is left out. -y overwrites an existing
  // output without asking.
  return {"-y",   "-hide_banner", "-i",   utf8_of(video), "-i",           utf8_of(dub),
          "-map", "0:v",          "-map", "1:a",          "-c:v",         "copy",
          "-c:a", "aac",          "-b:a", "192k",         utf8_of(output)};
}

Status process_videos(PackerRun& run) {
  if (run.scan.video_assets.empty()) return {};
  emit_kitchen_log(run.app, "🎬 Videolar işleniyor...");
  static const sorted_json kEmpty = sorted_json::object();
  for (const sorted_json* entry : run.scan.video_assets) {
    const sorted_json& asset = *entry;
    const auto id = integer_field(asset, "id").value_or(0);
    const sorted_json* metadata = member(asset, "metadata");
    // Missing metadata reads as an empty object instead of a null pointer.
    const std::string rel = text_field(metadata ? *metadata : kEmpty, "relativePath");

    auto output = package_file_for(rel, run.recipe, run.output_folder);
    if (!output) continue;
    std::error_code ec;
    make_folder_with_parents(output->parent_path(), ec);
    // The dub is found by asset id alone: id 7 means temp_dub_vid_7.wav in the input folder.
    const fs::path dub = run.input_folder / fmt::format("temp_dub_vid_{}.wav", id);

    auto source = find_asset_file(id, rel, run.input_folder);
    if (!source) continue;

    if (run.ffmpeg_available && exists_no_follow(dub)) {
      emit_kitchen_log(run.app, fmt::format("  🎬 Video Birleştiriliyor: {}", rel));
      // FFmpeg is given this partial path to write to, not the package path.
      const fs::path part = partial_output_for(*output);
      auto outcome =
          run_ffmpeg_into(run.ffmpeg_path, video_mux_args(*source, dub, part), part, *output);
      switch (outcome.kind) {
        case FfmpegOutcome::NotStarted:
          report_failed_file(
              run, fmt::format("    ❌ Video FFmpeg motoru başlatılamadı: {}", outcome.text), rel);
          break;
        case FfmpegOutcome::Failed:
          report_failed_file(
              run, fmt::format("    ❌ Video FFmpeg Hatası ({}): {}", rel, outcome.text), rel);
          break;
        case FfmpegOutcome::Done:
          emit_kitchen_log(run.app, fmt::format("    ✅ Video başarıyla birleştirildi: {}", rel));
          break;
      }
      // Skips the copy below for a failed mux too: the undubbed source is not put in its place.
      continue;
    }
    emit_kitchen_log(
        run.app,
        fmt::format("  🎬 Video Kopyalanıyor (FFmpeg yok veya dublaj dosyası eksik): {}", rel));
    // An empty Status means success.
    if (Status err = copy_into_package(*source, *output); !err.empty())
      report_failed_file(run, fmt::format("    ❌ Video pakete yazılamadı ({}): {}", rel, err), rel);
  }
  return {};
}

}  // namespace kavrin::mutfak
