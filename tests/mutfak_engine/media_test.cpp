// The media stages on real files: FFmpeg and ffprobe on takes and a video generated at test
// time, stand-in FFmpeg scripts for the failures real FFmpeg does not give on demand, the
// FFmpeg location rule, and the art and other-file copies with their precedence.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/process.hpp"
#include "kitchen_events.hpp"
#include "mutfak_engine/art.hpp"
#include "mutfak_engine/audio.hpp"
#include "mutfak_engine/stages.hpp"
#include "mutfak_engine/video.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;

ProcessSpec program(const char* name, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = name;
  spec.args = std::move(args);
  return spec;
}

// Runs the real FFmpeg and hands back its standard output. The check is an EXPECT, so a failure is
// recorded and the calling test goes on. A program that did not start yields an empty string,
// while one that ended badly still yields what it printed.
std::string ffmpeg_ok(const std::vector<std::string>& args) {
  auto run = run_capture(program("ffmpeg", args));
  EXPECT_TRUE(run && run->exit.ok()) << (run ? run->err : run.error());
  return run ? run->out : std::string();
}

// A take of one second: a sine through lavfi.
void make_wav(const fs::path& file, int channels, int rate = 44100) {
  // FFmpeg does not create the folders of its output file, so they have to exist before a nested
  // path such as Audio/sfx/door.wav is written.
  fs::create_directories(file.parent_path());
  ffmpeg_ok({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             fmt::format("sine=frequency=440:sample_rate={}:duration=1", rate), "-ac",
             std::to_string(channels), "-c:a", "pcm_s16le", file.string()});
}

// A picture-only video.
void make_video(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ffmpeg_ok({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", file.string()});
}

// What ffprobe says about one audio stream. The default value (no codec, 0 channels, no rate)
// doubles as the answer for a file without audio. The rate is text because ffprobe prints
// sample_rate as a JSON string, while channels is a number.
struct Probed {
  std::string codec;
  int channels = 0;
  std::string sample_rate;
  bool operator==(const Probed&) const = default;
};
// GoogleTest prints a failed comparison through this operator, so a mismatch reads as
// vorbis/1/44100 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Probed& p) {
  return os << p.codec << "/" << p.channels << "/" << p.sample_rate;
}

// Reads the first audio stream only. A program that does not start, output that is not JSON and an
// empty stream list all end as a default Probed, which then fails the comparison in the test with
// a readable value.
Probed probe(const fs::path& file) {
  auto run =
      run_capture(program("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams",
                                      "-select_streams", "a:0", file.string()}));
  if (!run) return {};
  // With the last argument false, a parse error gives a discarded value instead of an exception.
  // Such a value is not an object, so the next check catches it.
  auto doc = sorted_json::parse(run->out, nullptr, false);
  if (!doc.is_object() || !doc.contains("streams") || doc["streams"].empty()) return {};
  const auto& s = doc["streams"][0];
  return {s.value("codec_name", ""), s.value("channels", 0), s.value("sample_rate", "")};
}

// The md5 of every picture packet, FFmpeg's own hash of the stream copied as it is.
std::vector<std::string> picture_hashes(const fs::path& file) {
  // Because of -c copy the hashes cover the encoded packets, not decoded pictures. Two files give
  // equal lists only if the video stream was carried over without encoding it again.
  std::istringstream lines(ffmpeg_ok({"-hide_banner", "-loglevel", "error", "-i", file.string(),
                                      "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"}));
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field of a framemd5 line. The padding after the comma
    // stays in the string, which does no harm because these strings are only compared with each
    // other.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// A stand-in FFmpeg: a shell script that writes its last argument (the output), then ends as
// the body says.
fs::path stand_in(const fs::path& dir, const std::string& name, const std::string& body) {
  // The loop in the script leaves the last argument in $last, so a body can write to the output
  // path without knowing the rest of the command line. The body also decides the exit status.
  const fs::path file = dir / name;
  testkit::write_file(file, "#!/bin/sh\nfor a; do last=\"$a\"; done\n" + body + "\n");
  // The script must be executable to be started as a program.
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// Lists regular files only, relative to dir and with forward slashes. The order of a directory
// walk is unspecified, hence the sort. A folder that does not exist gives an empty list through
// ec, and an empty subfolder does not show up.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Gives each test its own temporary input and output folders and a PackerRun wired to data the
// fixture owns. A test puts takes and sources in the input folder, fills run.scan, run.recipe or
// dump, calls a stage, then compares the output folder and the recorded events.
class MediaStageTest : public ::testing::Test {
 protected:
  MediaStageTest() {
    run.input_folder = tmp / "input";
    run.output_folder = tmp / "output";
    fs::create_directories(run.input_folder);
    fs::create_directories(run.output_folder);
    // The run keeps a pointer to dump, so a test can fill dump later and the stage sees it.
    run.view.database_dump = &dump;
    auto found = find_kitchen_ffmpeg({});
    run.ffmpeg_path = found.path;
    run.ffmpeg_available = found.available;
  }

  // Builds one manifest entry. The keys of extra land beside relativePath in metadata: asset(4,
  // "Audio/vo/d.wav", {{"originalMetadata", {{"channels", 2}}}}) gives id 4 with metadata holding
  // relativePath and originalMetadata. A relativePath in extra would replace rel.
  static sorted_json asset(std::int64_t id, const std::string& rel,
                           sorted_json extra = sorted_json::object()) {
    sorted_json metadata = {{"relativePath", rel}};
    metadata.update(extra);
    return {{"id", id}, {"metadata", metadata}};
  }
  // Marks the asset as dubbed, which is separate from the take file: a test still has to write
  // temp_dub_<id>.wav itself. The line and its key live in deques, where adding at the end leaves
  // earlier elements in place, so the pointer given to the scan stays valid.
  void dub(std::int64_t id, const std::string& key) {
    KitchenLine& line = lines.emplace_back();
    line.key = keys.emplace_back(key);
    line.key_is_text = line.has_take = true;
    line.take = "x";
    run.scan.take_lines[id].push_back(&line);
  }
  // The scan points into the manifest: these values stand in for it, as long as the test.
  const sorted_json* held(sorted_json value) { return &manifest.emplace_back(std::move(value)); }
  std::vector<const sorted_json*> held_all(std::vector<sorted_json> values) {
    std::vector<const sorted_json*> out;
    for (auto& v : values) out.push_back(held(std::move(v)));
    return out;
  }

  // The sink collects over the whole test. After several stage calls the list holds the lines of
  // all of them, in order.
  std::vector<std::string> events() { return kitchen_events(sink); }

  testkit::TempDir tmp;
  RecordingSink sink;
  HeadlessApp app{sink, {}};
  PackerJob job;
  sorted_json dump = sorted_json::object();
  // A deque and not a vector: growing a vector could move its elements and leave the pointers from
  // held() dangling.
  std::deque<sorted_json> manifest;
  std::deque<KitchenLine> lines;
  std::deque<std::string> keys;
  // Declared last because it is built from app and job, and members are initialised in declaration
  // order. It is also destroyed first, before the data its pointers refer to.
  PackerRun run{app, job};
};

TEST_F(MediaStageTest, TakesConvertToTheirFormatsWithRealFfmpeg) {
  ASSERT_TRUE(run.ffmpeg_available);
  // Takes are found by asset id as temp_dub_<id>.wav. The channel counts differ so that the
  // results show where theirs came from: take 1 is mono and stays mono, take 4 is mono and becomes
  // stereo because its metadata asks for 2 channels.
  make_wav(run.input_folder / "temp_dub_1.wav", 1);
  make_wav(run.input_folder / "temp_dub_2.wav", 2);
  make_wav(run.input_folder / "temp_dub_3.wav", 2);
  make_wav(run.input_folder / "temp_dub_4.wav", 1);
  make_wav(run.input_folder / "temp_dub_5.wav", 2);
  make_wav(run.input_folder / "Audio/sfx/door.wav", 2);
  // With globalAudioPath a dubbed file is named after its line key, so asset 1 ends as
  // Audio/TR/line_01.ogg. The undubbed door.wav keeps its own path.
  run.recipe = {{"audioBitrate", 256}, {"globalAudioPath", "Audio/TR"}};
  run.scan.audio_assets = held_all({
      asset(1, "Audio/vo/a.ogg"),  // mono take, recipe mode
      asset(2, "Audio/vo/b.wav",
            {{"originalMetadata",
              {{"original_extension", ".MP3"}, {"sample_rate", 22050}, {"bit_rate", 128000}}}}),
      asset(3, "Audio/vo/c.wav", {{"originalMetadata", {{"original_extension", "opus"}}}}),
      asset(4, "Audio/vo/d.wav", {{"originalMetadata", {{"channels", 2}}}}),  // mono made stereo
      asset(5, "Audio/vo/e.wav",
            {{"originalMetadata", {{"original_extension", "wav"}, {"sample_rate", 16000}}}}),
      asset(6, "Audio/sfx/door.wav"),  // nobody dubbed it
      asset(7, "Audio/vo/g.ogg"),      // dubbed, but the take never came
  });
  // Id 6 is left out on purpose. Id 7 is dubbed here but no temp_dub_7.wav was made, which gives
  // the missing take warning.
  for (int id : {1, 2, 3, 4, 5, 7}) dub(id, fmt::format("line_{:02}", id));

  // An empty result means the stage itself did not fail. The missing take of asset 7 is reported
  // through events and does not change it.
  ASSERT_EQ(process_audio(run), "");

  const fs::path out = run.output_folder;
  EXPECT_EQ(probe(out / "Audio/TR/line_01.ogg"), (Probed{"vorbis", 1, "44100"}));
  // The extension in the metadata wins over the one in the path, and its dot and capitals do not
  // matter: ".MP3" on b.wav gives line_02.mp3.
  EXPECT_EQ(probe(out / "Audio/TR/line_02.mp3"), (Probed{"mp3", 2, "22050"}));
  // Opus has no 44100 Hz mode, so the take comes out at 48000.
  EXPECT_EQ(probe(out / "Audio/TR/line_03.opus"), (Probed{"opus", 2, "48000"}));
  // Metadata without an original_extension falls back to ogg, even though the path says d.wav.
  EXPECT_EQ(probe(out / "Audio/TR/line_04.ogg"), (Probed{"vorbis", 2, "44100"}));
  EXPECT_EQ(probe(out / "Audio/TR/line_05.wav"), (Probed{"pcm_s16le", 2, "16000"}));
  EXPECT_EQ(testkit::read_file(out / "Audio/sfx/door.wav"),
            testkit::read_file(run.input_folder / "Audio/sfx/door.wav"));
  EXPECT_EQ(files_under(out),
            (std::vector<std::string>{"Audio/TR/line_01.ogg", "Audio/TR/line_02.mp3",
                                      "Audio/TR/line_03.opus", "Audio/TR/line_04.ogg",
                                      "Audio/TR/line_05.wav", "Audio/sfx/door.wav"}));

  // Conversions finish in any order; the lines of this thread keep theirs.
  auto lines = events();
  // Guards front() and begin() + 1 below, which are undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "log: 🎵 Sesler işleniyor...");
  EXPECT_EQ(sorted({lines.begin() + 1, lines.end()}),
            sorted({
                "log:   📄 Orijinal ses kopyalanıyor: Audio/sfx/door.wav",
                "log: ❌   ⚠️ Dublaj dosyası eksik, atlanıyor: Audio/vo/g.ogg",
                "error:   ⚠️ Dublaj dosyası eksik, atlanıyor: Audio/vo/g.ogg",
                "log:   🎵 Ses İşleniyor (Varsayılan Tarif): Audio/vo/a.ogg",
                "log:     ✅ Tamamlandı: Audio/vo/a.ogg",
                "log:   🎵 Ses İşleniyor (Orijinal Metadata): Audio/vo/b.wav",
                "log:     ✅ Tamamlandı: Audio/vo/b.wav",
                "log:   🎵 Ses İşleniyor (Orijinal Metadata): Audio/vo/c.wav",
                "log:     ✅ Tamamlandı: Audio/vo/c.wav",
                "log:   🎵 Ses İşleniyor (Orijinal Metadata): Audio/vo/d.wav",
                "log:     ✅ Tamamlandı: Audio/vo/d.wav",
                "log:   🎵 Ses İşleniyor (Orijinal Metadata): Audio/vo/e.wav",
                "log:     ✅ Tamamlandı: Audio/vo/e.wav",
            }));
  // Each conversion's start line comes before its outcome.
  for (const char* rel : {"a.ogg", "b.wav", "c.wav", "d.wav", "e.wav"}) {
    // A missing start line leaves start at lines.end(), which is never less than end, so the check
    // fails as it should. A missing outcome would pass here, but the sorted comparison above
    // already catches it.
    auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("Ses İşleniyor") != std::string::npos && l.ends_with(rel);
    });
    auto end = std::find(lines.begin(), lines.end(),
                         std::string("log:     ✅ Tamamlandı: Audio/vo/") + rel);
    EXPECT_LT(start, end) << rel;
  }
}

// Neither stage prints even its heading when there is no asset to work on.
TEST_F(MediaStageTest, RunWithoutAudioAssetsSendsNothing) {
  EXPECT_EQ(process_audio(run), "");
  EXPECT_EQ(process_videos(run), "");
  EXPECT_TRUE(events().empty());
}

TEST_F(MediaStageTest, FailedConversionLeavesNoPartialOutputAndReportsStandardError) {
  const fs::path bin = tmp / "bin";
  make_wav(run.input_folder / "temp_dub_1.wav", 2);
  run.scan.audio_assets = held_all({asset(1, "vo/a.ogg"), asset(2, "vo/b.ogg")});
  dub(1, "a");
  dub(2, "b");
  testkit::write_file(run.input_folder / "temp_dub_2.wav", "take");
  testkit::write_file(run.output_folder / "vo/b.ogg", "older");  // an earlier run's file

  struct Case {
    const char* name;
    std::string body;
    std::string error;  // after "    ❌ FFmpeg Hatası: "
  };
  // In InvalidUtf8 the script prints the byte 0xFF (octal 377) between k and t. That byte cannot
  // occur in UTF-8, so the message must carry U+FFFD instead, the bytes EF BF BD. KilledBySignal
  // ends the shell with no exit code and no text.
  const Case cases[] = {
      {"StandardErrorText", "echo 'bozuk akış' >&2; echo partial > \"$last\"; exit 1",
       "bozuk akış\n"},
      {"EmptyStandardError", ": > \"$last\"; exit 1", ""},
      {"InvalidUtf8", "printf 'k\\377t' >&2; : > \"$last\"; exit 3", "k\xEF\xBF\xBDt"},
      {"KilledBySignal", ": > \"$last\"; kill -9 $$", ""},
  };
  // Each case has its own sink, app and run, so the counts below belong to that case alone. The
  // folders are shared: a partial file left by one case would also break the next. The copied scan
  // still points into the fixture's manifest and lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink case_sink;
    HeadlessApp case_app{case_sink, {}};
    PackerRun r{case_app, job};
    r.input_folder = run.input_folder;
    r.output_folder = run.output_folder;
    r.scan = run.scan;
    r.ffmpeg_path = stand_in(bin, "ffmpeg", c.body);
    r.ffmpeg_available = true;
    ASSERT_EQ(process_audio(r), "");
    const std::string error = "    ❌ FFmpeg Hatası: " + c.error;
    auto lines = kitchen_events(case_sink);
    // Two assets fail per case, and each failure is sent both as an error and as a log line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "error: " + error), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log: ❌ " + error), 2);
    // Every script created its output before failing, so this shows that the partial file is gone
    // for vo/a.ogg and that the older vo/b.ogg was not touched by the failed attempt.
    EXPECT_EQ(files_under(r.output_folder), (std::vector<std::string>{"vo/b.ogg"}));
    EXPECT_EQ(testkit::read_file(r.output_folder / "vo/b.ogg"), "older");
  }

  // A program that cannot be started: the system's text, nothing written.
  run.ffmpeg_path = tmp / "no-such-ffmpeg";
  run.ffmpeg_available = true;
  ASSERT_EQ(process_audio(run), "");
  const std::string not_started = "    ❌ FFmpeg başlatılamadı: No such file or directory";
  auto lines = events();
  // The cases above used their own sinks, so only the two failures of this call are counted.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "error: " + not_started), 2);
  EXPECT_EQ(files_under(run.output_folder), (std::vector<std::string>{"vo/b.ogg"}));
}

// A plain copy needs both sides to be WAV. The target extension is compared without regard to case
// (a.WAV passes), and the take is judged by its content: take 3 has a .wav name but no WAV header,
// so c.wav is skipped rather than filled with the wrong format.
TEST_F(MediaStageTest, WithoutFfmpegOnlyAWavTakeForAWavTargetIsCopied) {
  run.ffmpeg_available = false;
  run.ffmpeg_path = "ffmpeg";
  make_wav(run.input_folder / "temp_dub_1.wav", 2);
  make_wav(run.input_folder / "temp_dub_2.wav", 2);
  testkit::write_file(run.input_folder / "temp_dub_3.wav", "OggS opus bytes under a wav name");
  run.scan.audio_assets =
      held_all({asset(1, "vo/a.WAV"), asset(2, "vo/b.ogg"), asset(3, "vo/c.wav")});
  // All three share one key, which is harmless here: without globalAudioPath the files keep their
  // relative paths.
  for (int id : {1, 2, 3}) dub(id, "k");

  ASSERT_EQ(process_audio(run), "");
  EXPECT_EQ(testkit::read_file(run.output_folder / "vo/a.WAV"),
            testkit::read_file(run.input_folder / "temp_dub_1.wav"));
  EXPECT_EQ(files_under(run.output_folder), (std::vector<std::string>{"vo/a.WAV"}));
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "log: 🎵 Sesler işleniyor...",
                "log:   🎵 Ses Kopyalanıyor (FFmpeg yok): vo/a.WAV",
                "log: ❌   ⚠️ FFmpeg yok, dublaj ogg biçimine dönüştürülemedi, "
                "atlanıyor: vo/b.ogg",
                "error:   ⚠️ FFmpeg yok, dublaj ogg biçimine dönüştürülemedi, "
                "atlanıyor: vo/b.ogg",
                "log: ❌   ⚠️ FFmpeg yok, dublaj wav biçimine dönüştürülemedi, "
                "atlanıyor: vo/c.wav",
                "error:   ⚠️ FFmpeg yok, dublaj wav biçimine dönüştürülemedi, "
                "atlanıyor: vo/c.wav",
            }));
}

TEST_F(MediaStageTest, ConversionsRunOnABoundedPoolAndTheStageWaitsForAll) {
  const fs::path log = tmp / "starts.log";
  // Each stand-in run notes its start and end in nanoseconds, and takes a while.
  run.ffmpeg_path = stand_in(tmp / "bin", "ffmpeg",
                             fmt::format("echo \"s $(date +%s%N)\" >> '{0}'; sleep 0.2; "
                                         ": > \"$last\"; echo \"e $(date +%s%N)\" >> '{0}'",
                                         log.string()));
  run.ffmpeg_available = true;
  const std::size_t workers = conversion_workers();
  // More takes than two full rounds of the pool, so some have to wait: 4 workers get 9 takes. An
  // unbounded stage could then go over the limit checked below.
  const std::size_t takes = workers * 2 + 1;
  for (std::size_t i = 1; i <= takes; ++i) {
    run.scan.audio_assets.push_back(
        held(asset(static_cast<std::int64_t>(i), fmt::format("vo/{}.ogg", i))));
    dub(static_cast<std::int64_t>(i), fmt::format("k{}", i));
    testkit::write_file(run.input_folder / fmt::format("temp_dub_{}.wav", i), "take");
  }

  ASSERT_EQ(process_audio(run), "");
  EXPECT_EQ(files_under(run.output_folder).size(), takes);  // all done when the stage returns

  // A multimap because two processes may note the same nanosecond, and a map would drop one of
  // them.
  std::multimap<long long, int> edges;  // time -> +1 start, -1 end
  std::istringstream in(testkit::read_file(log));
  for (std::string kind; in >> kind;) {
    long long at = 0;
    in >> at;
    edges.emplace(at, kind == "s" ? 1 : -1);
  }
  // One start and one end per take: 9 takes give 18 edges. With fewer, the running sum below would
  // mean nothing, so the test stops here.
  ASSERT_EQ(edges.size(), takes * 2);
  int now = 0, most = 0;
  // Walks the edges in time order and keeps the highest number of open runs. Start, start, end,
  // start gives 1, 2, 1, 2, so most is 2.
  for (const auto& [at, step] : edges) most = std::max(most, now += step);
  EXPECT_LE(static_cast<std::size_t>(most), workers);
  // With a single worker no two runs can overlap.
  if (workers > 1) {
    EXPECT_GT(most, 1);  // really in parallel
  }
}

TEST_F(MediaStageTest, TwoAssetsForOnePackageFileEndAsTheLaterOne) {
  // The first conversion is the slow one: run side by side, it would finish last and win.
  run.ffmpeg_path =
      stand_in(tmp / "bin", "ffmpeg",
               "case \"$4\" in *_1.wav) sleep 0.5;; esac; printf '%s' \"$4\" > \"$last\"");
  run.ffmpeg_available = true;
  run.recipe = {{"globalAudioPath", "Audio/TR"}};
  for (int id : {1, 2}) {
    run.scan.audio_assets.push_back(held(asset(id, fmt::format("vo/{}.ogg", id))));
    dub(id, "same_key");
    testkit::write_file(run.input_folder / fmt::format("temp_dub_{}.wav", id), "take");
  }
  ASSERT_EQ(process_audio(run), "");
  // The slow first take must neither win nor leave a second file. The script prints the path
  // without a newline, so the comparison is exact.
  EXPECT_EQ(testkit::read_file(run.output_folder / "Audio/TR/same_key.ogg"),
            (run.input_folder / "temp_dub_2.wav").string());
  EXPECT_EQ(files_under(run.output_folder), (std::vector<std::string>{"Audio/TR/same_key.ogg"}));
}

TEST_F(MediaStageTest, ProbeAsksTheFfprobeBesideFfmpegAndDefaultsToStereo) {
  make_wav(tmp / "mono.wav", 1);
  make_wav(tmp / "stereo.wav", 2);
  make_video(tmp / "silent.mp4");
  // The real ffprobe, found on the search path when FFmpeg is the bare name.
  EXPECT_EQ(probe_audio_stream("ffmpeg", tmp / "mono.wav"), 1);
  EXPECT_EQ(probe_audio_stream("ffmpeg", tmp / "stereo.wav"), 2);
  EXPECT_EQ(probe_audio_stream("ffmpeg", tmp / "silent.mp4"), 2);  // no audio stream
  EXPECT_EQ(probe_audio_stream("ffmpeg", tmp / "missing.wav"), 2);

  struct Case {
    const char* name;
    const char* output;
    int channels;
  };
  const Case cases[] = {
      {"Six", R"({"streams":[{"channels":6}]})", 6},
      {"NotJson", "channels=6", 2},
      {"NoStreams", R"({"streams":[]})", 2},
      {"StreamsNotArray", R"({"streams":{"channels":6}})", 2},
      {"ChannelsText", R"({"streams":[{"channels":"6"}]})", 2},
      {"ChannelsFraction", R"({"streams":[{"channels":1.5}]})", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / c.name;
    stand_in(dir, "ffprobe", fmt::format("printf '%s' '{}'; exit 1", c.output));
    // The real mono.wav has 1 channel, so neither 6 nor the default 2 could come from probing it
    // with the real ffprobe.
    EXPECT_EQ(probe_audio_stream(dir / "ffmpeg", tmp / "mono.wav"), c.channels);
  }
}

TEST_F(MediaStageTest, FfmpegIsLocatedInTheResourceFolderThenThePathAndOnlyCountsWhenItRuns) {
  const fs::path resources = tmp / "resources";
  const fs::path shipped = stand_in(resources, "ffmpeg", "exit 0");
  app.resource_dir_ = resources;
  ASSERT_EQ(locate_ffmpeg(run), "");
  EXPECT_EQ(run.ffmpeg_path, shipped);
  EXPECT_TRUE(run.ffmpeg_available);

  // This folder was never created, so the search moves on to the PATH. This part needs a real
  // FFmpeg there.
  app.resource_dir_ = tmp / "empty";
  ASSERT_EQ(locate_ffmpeg(run), "");
  EXPECT_EQ(run.ffmpeg_path, *find_in_path("ffmpeg"));
  EXPECT_TRUE(run.ffmpeg_available);
  // Two successful calls so far, each with this single line.
  EXPECT_EQ(events(),
            (std::vector<std::string>(
                2, "log: ✅ İndirmeler tamamlandı. Dosya Dönüşümleri & FFmpeg işleniyor...")));

  // Neither place has it, and the bare name does not start: unavailable, one warning.
  testkit::ScopedEnv path("PATH", (tmp / "empty").c_str());
  app.resource_dir_.clear();
  ASSERT_EQ(locate_ffmpeg(run), "");
  EXPECT_EQ(run.ffmpeg_path, "ffmpeg");
  EXPECT_FALSE(run.ffmpeg_available);
  auto lines = events();
  // The sink still holds the lines of the first two calls, so only the last two are compared.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{
                "log: ❌ ⚠️ FFmpeg bulunamadı, ses ve video dönüşümleri atlanıyor!",
                "error: ⚠️ FFmpeg bulunamadı, ses ve video dönüşümleri atlanıyor!",
            }));
}

TEST_F(MediaStageTest, VideoMuxKeepsThePictureAndCopiesWithoutADub) {
  ASSERT_TRUE(run.ffmpeg_available);
  make_video(run.input_folder / "Movies/intro.mp4");
  // Sources may also sit in a folder that starts with Asset_<id>_. Credits exists only there, yet
  // it is reported and packed under its plain relative path.
  make_video(run.input_folder / "Asset_6_x/Movies/credits.mp4");
  make_video(run.input_folder / "Movies/nodub.mp4");
  make_wav(run.input_folder / "temp_dub_vid_5.wav", 2);
  make_wav(run.input_folder / "temp_dub_vid_6.wav", 1);
  // A path rule replaces the start of the relative path for the target only: Movies/intro.mp4 is
  // read from the input as it is and written to Game/Movies/intro.mp4.
  run.recipe = {{"audioBitrate", 64}, {"pathRules", {{"Movies/", "Game/Movies/"}}}};
  run.scan.video_assets = held_all({asset(5, "Movies/intro.mp4"), asset(6, "Movies/credits.mp4"),
                                    asset(8, "Movies/nodub.mp4"), asset(9, "Movies/missing.mp4"),
                                    asset(10, "../escape.mp4")});

  ASSERT_EQ(process_videos(run), "");
  const fs::path out = run.output_folder / "Game/Movies";
  EXPECT_EQ(picture_hashes(out / "intro.mp4"),
            picture_hashes(run.input_folder / "Movies/intro.mp4"));
  EXPECT_EQ(picture_hashes(out / "credits.mp4"),
            picture_hashes(run.input_folder / "Asset_6_x/Movies/credits.mp4"));
  // The test video has 10 frames per second for 1 second. Without this count, two empty lists
  // would pass as equal above.
  EXPECT_EQ(picture_hashes(out / "intro.mp4").size(), 10u);
  // The sound follows the take: stereo for intro, mono for credits.
  EXPECT_EQ(probe(out / "intro.mp4"), (Probed{"aac", 2, "44100"}));
  EXPECT_EQ(probe(out / "credits.mp4"), (Probed{"aac", 1, "44100"}));
  EXPECT_EQ(testkit::read_file(out / "nodub.mp4"),
            testkit::read_file(run.input_folder / "Movies/nodub.mp4"));
  EXPECT_EQ(files_under(run.output_folder),
            (std::vector<std::string>{"Game/Movies/credits.mp4", "Game/Movies/intro.mp4",
                                      "Game/Movies/nodub.mp4"}));
  EXPECT_FALSE(fs::exists(tmp / "escape.mp4"));
  // Compared without sorting, so the videos must be handled in asset order. Assets 9 and 10 leave
  // no line at all.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "log: 🎬 Videolar işleniyor...",
                          "log:   🎬 Video Birleştiriliyor: Movies/intro.mp4",
                          "log:     ✅ Video başarıyla birleştirildi: Movies/intro.mp4",
                          "log:   🎬 Video Birleştiriliyor: Movies/credits.mp4",
                          "log:     ✅ Video başarıyla birleştirildi: Movies/credits.mp4",
                          "log:   🎬 Video Kopyalanıyor (FFmpeg yok veya dublaj dosyası eksik): "
                          "Movies/nodub.mp4",
                      }));
}

TEST_F(MediaStageTest, VideoFailuresAndTheCopyWithoutFfmpeg) {
  testkit::write_file(run.input_folder / "v.mp4", "picture");
  // The missing id reads as 0, which is why this dub is picked up for v.mp4.
  testkit::write_file(run.input_folder / "temp_dub_vid_0.wav", "dub");  // an asset without id
  run.scan.video_assets = held_all({{{"metadata", {{"relativePath", "v.mp4"}}}}});

  run.ffmpeg_path = stand_in(tmp / "bin", "ffmpeg", "echo kırık >&2; : > \"$last\"; exit 1");
  run.ffmpeg_available = true;
  ASSERT_EQ(process_videos(run), "");
  EXPECT_TRUE(files_under(run.output_folder).empty());  // no partial, no copy of the source

  run.ffmpeg_path = tmp / "no-such-ffmpeg";
  ASSERT_EQ(process_videos(run), "");
  EXPECT_TRUE(files_under(run.output_folder).empty());

  run.ffmpeg_available = false;  // the dub is there but cannot be used
  ASSERT_EQ(process_videos(run), "");
  EXPECT_EQ(testkit::read_file(run.output_folder / "v.mp4"), "picture");

  // The newline comes from echo; standard error goes into the message untrimmed.
  const std::string failed = "    ❌ Video FFmpeg Hatası (v.mp4): kırık\n";
  const std::string not_started =
      "    ❌ Video FFmpeg motoru başlatılamadı: No such file or directory";
  // Three calls share the sink, so the heading appears three times.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "log: 🎬 Videolar işleniyor...",
                          "log:   🎬 Video Birleştiriliyor: v.mp4",
                          "log: ❌ " + failed,
                          "error: " + failed,
                          "log: 🎬 Videolar işleniyor...",
                          "log:   🎬 Video Birleştiriliyor: v.mp4",
                          "log: ❌ " + not_started,
                          "error: " + not_started,
                          "log: 🎬 Videolar işleniyor...",
                          "log:   🎬 Video Kopyalanıyor (FFmpeg yok veya dublaj dosyası eksik): "
                          "v.mp4",
                      }));
}

TEST_F(MediaStageTest, ArtReplacesAndOtherFilesOnlyFillEmptyPlaces) {
  testkit::write_file(run.input_folder / "Asset_3_logo/logo.png", "logo");
  testkit::write_file(run.input_folder / "Data/loc.json", "art loc");
  testkit::write_file(run.input_folder / "Data/cfg.ini", "cfg");
  testkit::write_file(run.input_folder / "Data/readme.txt", "first");
  testkit::write_file(run.input_folder / "Other/readme.txt", "second");
  testkit::write_file(run.input_folder / "named.bin", "named");
  testkit::write_file(run.input_folder / "Out/x.bin", "x");
  // Files already in the output show the precedence: art overwrites loc.json, while an other file
  // must leave keep.json alone.
  testkit::write_file(run.output_folder / "Data/loc.json", "text stage");  // earlier stages
  testkit::write_file(run.output_folder / "Data/keep.json", "text stage");
  // Other/readme.txt maps to Data/readme.txt, where asset 12 already goes. Out/x.bin maps to
  // ../x.bin, outside the output folder, and must be refused.
  run.recipe = {{"pathRules", {{"Other/", "Data/"}, {"Out/", "../"}, {"Abs/", "/etc/"}}}};

  dump["localizedArtAssets"] = {
      {{"id", 3}, {"name", "logo.png"}},  // no metadata: looked up by name
      {{"id", 4}, {"metadata", {{"relativePath", "Data/loc.json"}}}},
      {{"id", 5}, {"metadata", {{"relativePath", 12}}}, {"name", "named.bin"}},
      {{"id", 6}, {"metadata", {{"relativePath", 12}}}},           // neither: no source
      {{"id", 7}, {"metadata", {{"relativePath", "Out/x.bin"}}}},  // climbs out
  };
  run.scan.other_assets = held_all({
      asset(10, "Data/keep.json"),  // already packed by an earlier stage
      asset(11, "Data/cfg.ini"),
      asset(12, "Data/readme.txt"),
      asset(13, "Other/readme.txt"),  // same target as the one before: the first wins
      {{"id", 14}, {"name", "named.bin"}, {"metadata", sorted_json::object()}},  // name is not used
      asset(15, "Out/x.bin"),
  });
  testkit::write_file(run.input_folder / "Data/keep.json", "other");

  // The order matters, since other files fill only what is still empty once art has been placed.
  ASSERT_EQ(process_art(run), "");
  ASSERT_EQ(process_other_files(run), "");
  const fs::path out = run.output_folder;
  EXPECT_EQ(files_under(out),
            (std::vector<std::string>{"Data/cfg.ini", "Data/keep.json", "Data/loc.json",
                                      "Data/readme.txt", "logo.png", "named.bin"}));
  EXPECT_EQ(testkit::read_file(out / "logo.png"), "logo");
  // loc.json was replaced by art, keep.json was not replaced by the other file "other", and of the
  // two readme files the first one stayed.
  EXPECT_EQ(testkit::read_file(out / "Data/loc.json"), "art loc");
  EXPECT_EQ(testkit::read_file(out / "Data/keep.json"), "text stage");
  EXPECT_EQ(testkit::read_file(out / "Data/readme.txt"), "first");
  EXPECT_FALSE(fs::exists(tmp / "x.bin"));
  EXPECT_EQ(events(), (std::vector<std::string>{"log: 🎨 Görseller işleniyor...",
                                                "log: ⚙️ Diğer dosyalar işleniyor..."}));

  // Nothing to do: no line at all.
  for (const sorted_json& none :
       {sorted_json::array(), sorted_json(nullptr), sorted_json::object()}) {
    // A fresh sink and an output folder that does not exist yet make any line or any folder
    // created by an idle stage visible.
    RecordingSink quiet;
    HeadlessApp quiet_app{quiet, {}};
    PackerRun r{quiet_app, job};
    sorted_json d = {{"localizedArtAssets", none}};
    r.view.database_dump = &d;
    r.input_folder = run.input_folder;
    r.output_folder = tmp / "quiet";
    ASSERT_EQ(process_art(r), "");
    ASSERT_EQ(process_other_files(r), "");
    EXPECT_TRUE(quiet.events().empty()) << none;
    EXPECT_FALSE(fs::exists(tmp / "quiet"));
  }
}

}  // namespace
}  // namespace kavrin::mutfak
