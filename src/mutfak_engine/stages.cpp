/*
 * Gives the run's frame the stage functions it calls by name and forwards each to the code that
 * does the work. Each hands on the same PackerRun, so what one stage leaves there is what the next
 * finds, and a returned Status decides whether the run goes on.
 */
#include "mutfak_engine/stages.hpp"

#include "mutfak_engine/art.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/deliver.hpp"
#include "mutfak_engine/hotfix.hpp"
#include "mutfak_engine/seal.hpp"
#include "mutfak_engine/texts.hpp"
#include "mutfak_engine/video.hpp"

namespace kavrin::mutfak {

Status locate_ffmpeg(PackerRun& run) {
  return locate_ffmpeg_stage(run);
}
// Returns an empty Status whatever the step did, so only an exception can end the run here.
Status process_texts(PackerRun& run) {
  run_text_step(run);  // a text file that fails is copied, left out or left as it was
  return {};
}
Status process_audio(PackerRun& run) {
  return process_audio_stage(run);
}
Status process_videos(PackerRun& run) {
  return process_videos_stage(run);
}
Status process_art(PackerRun& run) {
  return process_art_stage(run);
}
Status process_other_files(PackerRun& run) {
  return process_other_files_stage(run);
}
Status seal_package(PackerRun& run) {
  announce_failed_files(run);
  return seal_run_package(run);
}
Status deliver_package(PackerRun& run) {
  return deliver_run_package(run);
}

// run_hotfix_merge_task calls this with the target's claim held, and logs a returned text in error
// mode.
Status run_hotfix_merge(AppHandle& app, const MergeJob& job) {
  return merge_hotfixes(app, job);
}

}  // namespace kavrin::mutfak
