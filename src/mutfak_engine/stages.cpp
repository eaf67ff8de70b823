#include "mutfak_engine/stages.hpp"

#include <fmt/format.h>

#include "mutfak_engine/deliver.hpp"
#include "mutfak_engine/hotfix.hpp"
#include "mutfak_engine/seal.hpp"

namespace kavrin::mutfak {

std::string stage_not_built(std::string_view stage) {
  return fmt::format(
      "Paketleme adımı henüz hazır değil: {}. Paket oluşturulmadı, hiçbir şey yüklenmedi.", stage);
}

Status locate_ffmpeg(PackerRun&) {
  return stage_not_built("locate_ffmpeg");
}
Status process_texts(PackerRun&) {
  return stage_not_built("process_texts");
}
Status process_audio(PackerRun&) {
  return stage_not_built("process_audio");
}
Status process_videos(PackerRun&) {
  return stage_not_built("process_videos");
}
Status process_art(PackerRun&) {
  return stage_not_built("process_art");
}
Status process_other_files(PackerRun&) {
  return stage_not_built("process_other_files");
}
Status seal_package(PackerRun& run) {
  return seal_run_package(run);
}
Status deliver_package(PackerRun& run) {
  return deliver_run_package(run);
}

Status run_hotfix_merge(AppHandle& app, const MergeJob& job) {
  return merge_hotfixes(app, job);
}

}  // namespace kavrin::mutfak
