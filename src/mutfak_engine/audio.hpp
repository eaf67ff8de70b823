// The kitchen's audio: which FFmpeg a run uses, the plan for one audio asset (a pure function
// of the asset, its take lines, the recipe, the probed channels and whether FFmpeg is there)
// and the stage that carries the plans out, conversions on a bounded pool of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// FFmpeg from the resource folder, else the search path; the bare name when it only starts.
// `available` is true only when the program was found or could be started.
struct FfmpegLocation {
  std::filesystem::path path;
  bool available = false;
};
FfmpegLocation find_kitchen_ffmpeg(const std::filesystem::path& resource_dir);

// The channel count of the first audio stream, asked of the ffprobe beside `ffmpeg_path`
// (else the one on the search path); 2 when there is no answer.
int probe_audio_stream(const std::filesystem::path& ffmpeg_path, const std::filesystem::path& file);

// What becomes of one audio asset.
enum class AudioAction {
  Skip,           // its package path would leave the output folder: nothing, no line
  CopySource,     // nobody dubbed it: the source recording, when there is one
  MissingTake,    // dubbed, but the take was not downloaded: an error line, nothing written
  CopyTake,       // no FFmpeg, a WAV take and a WAV target: the take copied unconverted
  CannotConvert,  // no FFmpeg and any other take or target: an error line, nothing written
  Convert,        // FFmpeg with `args`
};

struct AudioPlan {
  AudioAction action = AudioAction::Skip;
  std::int64_t id = 0;
  std::string rel;            // `metadata`.`relativePath`
  std::string target_format;  // as it is, before the path rules
  std::string target_path;    // before the path rules
  std::filesystem::path output_file;
  std::filesystem::path take_file;      // "temp_dub_{id}.wav" in the input folder
  bool metadata_mode = false;           // `originalMetadata` present
  bool channels_from_metadata = false;  // the probe's answer is not needed
  // FFmpeg's arguments after its name. The last one is `partial_file`, a sibling of the
  // output file with its extension (FFmpeg picks the container from it), renamed on success.
  std::vector<std::string> args;
  std::filesystem::path partial_file;
};

struct AudioInputs {
  const sorted_json& asset;
  const std::vector<const KitchenLine*>* take_lines = nullptr;  // in manifest order
  const sorted_json& recipe;
  const std::filesystem::path& input_folder;
  const std::filesystem::path& output_folder;
  bool take_exists = false;  // something is at the take file's path
  bool take_is_wav = false;  // the take file begins as a RIFF/WAVE file
  bool ffmpeg_available = false;
  int probed_channels = 2;  // probe_audio_stream of the take file
};

// The take file of an asset: only the id matters, so the stage can look before planning.
std::filesystem::path take_file_for(const sorted_json& asset,
                                    const std::filesystem::path& input_folder);

AudioPlan plan_audio(const AudioInputs& in);

// Whether a file begins with a RIFF (or RF64) header of WAVE form.
bool looks_like_wav(const std::filesystem::path& file);

// The partial name FFmpeg writes before the rename: ".kavrin-part-" and the file's name.
std::filesystem::path partial_output_for(const std::filesystem::path& output_file);

// One FFmpeg run into `partial_file`, renamed onto `output_file` on exit 0; after any failure
// nothing stays at either name (an older file at the output name is left as it was).
struct FfmpegOutcome {
  enum Kind { Done, NotStarted, Failed } kind = Done;
  std::string text;  // the system's error text, or FFmpeg's standard error as UTF-8
};
FfmpegOutcome run_ffmpeg_into(const std::filesystem::path& ffmpeg_path,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& partial_file,
                              const std::filesystem::path& output_file);

// The package file for a path inside the game: the output folder joined with the path rules'
// result, or nothing when that result is absolute or climbs out of the output folder.
std::optional<std::filesystem::path> package_file_for(std::string_view game_path,
                                                      const sorted_json& recipe,
                                                      const std::filesystem::path& output_folder);

// Copies a file to `target` through a partial sibling and a rename, replacing what is there.
// Fails with file_failure_text() naming `target`; nothing is left at the partial name.
Status copy_into_package(const std::filesystem::path& source, const std::filesystem::path& target);

// How many conversions run at once: about one per processor.
std::size_t conversion_workers();

Status locate_ffmpeg(PackerRun& run);
Status process_audio(PackerRun& run);

}  // namespace kavrin::mutfak
