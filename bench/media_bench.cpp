// The kitchen's audio stage on 200 one-second dubbing takes (probe, convert to Ogg Vorbis,
// events to a recording sink: what the cook waits for), beside a shell loop of plain `ffmpeg`
// calls on the same takes, and beside the same calls run `nproc` at a time by xargs.
//   media_bench [takes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "core/workdir.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/stages.hpp"

namespace fs = std::filesystem;
using namespace kavrin;
using Clock = std::chrono::steady_clock;

namespace {

// Runs one program to its end with its output captured. An empty `r` means the run itself gave an
// error, so that text is printed; otherwise the exit status was bad and the program's own stderr
// is shown.
bool run_ok(const fs::path& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto r = run_capture(spec);
  if (!r || !r->exit.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(),
                 r ? r->err.c_str() : r.error().c_str());
    return false;
  }
  return true;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int takes = argc > 1 ? std::atoi(argv[1]) : 200;
  auto folder = make_temp_folder("kavrin-media-bench-");
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().c_str());
    return 1;
  }
  const fs::path base = folder->path();
  const fs::path input = base / "input", ours = base / "ours", loop = base / "loop",
                 par = base / "xargs";
  for (const auto& d : {input, ours, loop, par}) fs::create_directories(d);

  // One generated take, copied: every run reads the same bytes, from a warm cache.
  const fs::path first = input / "temp_dub_1.wav";
  // Gives 44,100 samples x 2 channels x 2 bytes = 176,400 bytes of audio data. Every later step
  // reads this take, so a failure here ends the bench.
  if (!run_ok("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:a",
                         "pcm_s16le", first.string()}))
    return 1;
  // Starts at 2 because take 1 was just generated. The shell calls below build the same
  // `temp_dub_N.wav` names from their index.
  for (int i = 2; i <= takes; ++i)
    fs::copy_file(first, input / fmt::format("temp_dub_{}.wav", i),
                  fs::copy_options::overwrite_existing);

  RecordingSink sink;
  HeadlessApp app(sink, {});
  mutfak::PackerJob job;
  mutfak::PackerRun run(app, job);
  run.input_folder = input;
  run.output_folder = ours;
  // The kitchen side uses the ffmpeg found here; the shell calls take theirs from PATH.
  const auto located = mutfak::find_kitchen_ffmpeg(app.resource_dir());
  run.ffmpeg_path = located.path;
  run.ffmpeg_available = located.available;
  // The scan points into the manifest; these two lists stand in for it.
  std::deque<sorted_json> assets;
  // Deques, because adding at the end leaves the addresses of earlier elements valid. The scan
  // keeps pointers into them, which a growing vector would leave dangling.
  std::deque<std::string> keys;
  std::deque<mutfak::KitchenLine> lines;
  for (int i = 1; i <= takes; ++i) {
    // The number `i` ties the pieces together: take 7 has asset id 7, path `Audio/vo/line_7.ogg`,
    // key `line_7` and its line under `take_lines[7]`.
    run.scan.audio_assets.push_back(&assets.emplace_back(sorted_json{
        {"id", i}, {"metadata", {{"relativePath", fmt::format("Audio/vo/line_{}.ogg", i)}}}}));
    mutfak::KitchenLine& line = lines.emplace_back();
    line.key = keys.emplace_back(fmt::format("line_{}", i));
    line.key_is_text = true;
    run.scan.take_lines[i].push_back(&line);
  }

  auto start = Clock::now();
  mutfak::process_audio(run);
  const double ours_s = seconds_since(start);
  // Counts events whose text holds the completion word; the exit code needs exactly one per take.
  std::size_t done = 0;
  for (const auto& e : sink.events())
    if (e.payload.get<std::string>().find("Tamamlandı") != std::string::npos) ++done;

  // Expects $0 = input folder, $1 = take number, $2 = output folder. It must hold no single quote,
  // since both scripts below wrap it in single quotes.
  const std::string call =
      "ffmpeg -y -hide_banner -loglevel error -i \"$0/temp_dub_$1.wav\" -ac 2 -c:a libvorbis "
      "-b:a 192k \"$2/line_$1.ogg\"";
  start = Clock::now();
  // The outer script gets the input folder as $0 and the output folder as $1, then hands them to
  // the inner bash as $0 and $2 with the index between.
  run_ok("bash", {"-c",
                  fmt::format("for i in $(seq 1 {}); do bash -c '{}' \"$0\" \"$i\" \"$1\"; done",
                              takes, call),
                  input.string(), loop.string()});
  const double loop_s = seconds_since(start);

  // `hardware_concurrency` may return 0, which `xargs -P` would take as no limit.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  start = Clock::now();
  // `{{}}` comes out of fmt as `{}`, which xargs replaces with one take number per call.
  run_ok("bash", {"-c",
                  fmt::format("seq 1 {} | xargs -P {} -I{{}} bash -c '{}' \"$0\" {{}} \"$1\"",
                              takes, cores, call),
                  input.string(), par.string()});
  const double par_s = seconds_since(start);

  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf("load average (1 min) at the end: %.1f on %u processors\n", load[0], cores);
  std::printf("takes: %d, conversions reported done: %zu, workers: %zu\n", takes, done,
              mutfak::conversion_workers());
  std::printf("kitchen process_audio (probe + convert + events): %.2f s\n", ours_s);
  std::printf("shell loop of plain ffmpeg calls:                 %.2f s\n", loop_s);
  std::printf("xargs -P %u of the same calls:                     %.2f s\n", cores, par_s);
  std::printf("ratio kitchen / shell loop: %.2f\n", ours_s / loop_s);
  std::printf("ratio kitchen / xargs -P:   %.2f\n", ours_s / par_s);
  // Only the count of finished conversions decides the exit code; the timings never do.
  return done == static_cast<std::size_t>(takes) ? 0 : 1;
}
