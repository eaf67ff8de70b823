#include "mutfak_engine/stages.hpp"

#include <fmt/format.h>

#include "mutfak_engine/texts.hpp"

namespace kavrin::mutfak {

std::string stage_not_built(std::string_view stage) {
  return fmt::format(
      "Paketleme adımı henüz hazır değil: {}. Paket oluşturulmadı, hiçbir şey yüklenmedi.", stage);
}

Status locate_ffmpeg(PackerRun&) {
  return stage_not_built("locate_ffmpeg");
}
Status process_texts(PackerRun& run) {
  run_text_step(run);  // a text file that fails is copied, left out or left as it was
  return {};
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
Status seal_package(PackerRun&) {
  return stage_not_built("seal_package");
}
Status deliver_package(PackerRun&) {
  return stage_not_built("deliver_package");
}

Status run_hotfix_merge(AppHandle&, const MergeJob&) {
  return "Hotfix birleştirme henüz hazır değil. Hiçbir şey birleştirilmedi, hiçbir şey yüklenmedi.";
}

}  // namespace kavrin::mutfak
