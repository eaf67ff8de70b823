// A whole packer run beside a shell pipeline doing the same conversions on the same inputs.
//
// Ours is `kavrin-invoke --wait-event host-mutfak-done --wait-idle --args-file …
// kavrin_grand_packer_processor` as a child process, events included (its stdout drained, as the
// interface takes them), timed from the start to the end of the kitchen's task; the time from
// `host-mutfak-done` to that end is printed too. The project: 2,000 text files in one master
// archive (MIRROR mode, every line translated) and 200 dubbed lines whose WAV takes come from Drive
// and become Ogg. The service, storage and Drive are one keep-alive loopback server in this
// process.
//
// The anchor, one `sh -c` on the same server: curl and unzip for the master archive, one curl
// for every take (one connection, as ours), a translator script (python3, a line lookup in
// the same translation table), `xargs -P 8` of a take script that probes the take with the
// kitchen's ffprobe arguments and converts it with the kitchen's FFmpeg arguments for the
// probed channel count (taken from its audio plan), `zip -r` of the output, and curl's PUT of
// the package. Runs interleave, --runs (3) times; each figure is the median. Then one run of
// ours on the same project with --memory-lines (400,000) more lines in the manifest, for its
// peak memory beside the manifest's size (0 leaves it out).
//
//   kitchen_bench [--runs R] [--texts N] [--takes N] [--lines N] [--cache DIR] [--invoke PATH]
//                 [--memory-lines N] [--timeline]
//
// --timeline prints, for each of our runs, when each step's opening line arrived.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "child.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/zip.hpp"
#include "mutfak_engine/audio.hpp"
#include "testkit/http_server.hpp"

namespace fs = std::filesystem;
using namespace kavrin;
using Clock = std::chrono::steady_clock;

namespace {

struct Shape {
  int texts = 2000;
  int lines_per_text = 10;
  int takes = 200;
};

std::string original_line(int file, int line) {
  return fmt::format("[{}:{}] The harbour is quiet tonight, and the lamps burn low.", file, line);
}
std::string translated_line(int file, int line) {
  return fmt::format("[{}:{}] Liman bu gece sessiz; fenerler kısık yanıyor, ışıklar söndü.", file,
                     line);
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void fresh(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

// Ours: the child's figures, and when its lines came.
struct ChildResult : bench::ChildResult {
  std::optional<double> done_at;  // seconds from the start to the done event's line
  std::vector<std::pair<double, std::string>> timeline;  // the lines that open a step
};

// A line that opens a step of the run, not one of a file.
bool step_line(std::string_view line) {
  for (std::string_view marker : {"↪", "Ses İşleniyor", "Tamamlandı", "\"ok\""})
    if (line.find(marker) != std::string_view::npos) return false;
  return true;
}

// With `mark`, notes when its line arrives and which lines open a step.
ChildResult run_child(std::vector<std::string> argv, const std::vector<std::string>& env_extra,
                      std::string_view mark = {}) {
  ChildResult r;
  static_cast<bench::ChildResult&>(r) =
      bench::run_child(std::move(argv), env_extra, [&](std::string_view line, double at) {
        if (mark.empty()) return;
        if (!r.done_at && line.find(mark) != std::string_view::npos) r.done_at = at;
        if (step_line(line)) r.timeline.emplace_back(at, line);
      });
  return r;
}

using bench::exited_ok;

std::optional<fs::path> on_path(const std::string& name) {
  return find_in_path(name);
}

struct Setup {
  Shape shape;
  fs::path invoke, cache, work;
  fs::path master_zip, takes_dir, map_file, translator, convert_list;
  std::vector<std::pair<std::string, std::string>> takes;  // drive id, file name in input/
  sorted_json manifest;
};

// The inputs, generated once into the cache: the master archive, the WAV takes, the table the
// translator reads and the manifest's lines.
void generate(Setup& s) {
  const Shape& sh = s.shape;
  const fs::path dir =
      s.cache / fmt::format("kitchen-{}x{}-{}", sh.texts, sh.lines_per_text, sh.takes);
  s.master_zip = dir / "master.zip";
  s.takes_dir = dir / "takes";
  s.map_file = dir / "map.json";
  fs::create_directories(s.takes_dir);

  sorted_json lines = sorted_json::array();
  sorted_json assets = sorted_json::array();
  sorted_json map = sorted_json::object();
  for (int f = 0; f < sh.texts; ++f) {
    for (int l = 0; l < sh.lines_per_text; ++l) {
      lines.push_back({{"key", fmt::format("t{}_{}", f, l)},
                       {"originalText", original_line(f, l)},
                       {"translatedText", translated_line(f, l)}});
      map[original_line(f, l)] = translated_line(f, l);
    }
    assets.push_back({{"id", f + 1},
                      {"type", "TEXT"},
                      {"metadata",
                       {{"relativePath", fmt::format("Data/Text/Pack{:02}/file_{}.txt", f % 40, f)},
                        {"archiveKey", "projects/9/master/texts.zip"}}}});
  }
  for (int t = 0; t < sh.takes; ++t) {
    const int id = 100000 + t;
    const std::string drive = fmt::format("take{}", t);
    assets.push_back({{"id", id},
                      {"type", "AUDIO"},
                      {"metadata", {{"relativePath", fmt::format("Audio/vo/line_{}.ogg", t)}}}});
    lines.push_back({{"key", fmt::format("vo_{}", t)},
                     {"voiceRecordingUrl", drive},
                     {"originalVoiceReferenceAssetId", id}});
    s.takes.emplace_back(drive, fmt::format("temp_dub_{}.wav", id));
  }

  if (!fs::exists(s.master_zip)) {
    fmt::print("building {} ...\n", s.master_zip.string());
    auto w = ZipWriter::create(s.master_zip);
    if (!w) throw std::runtime_error(w.error());
    ZipEntryOptions o;
    for (int f = 0; f < sh.texts; ++f) {
      std::string text;
      for (int l = 0; l < sh.lines_per_text; ++l) text += original_line(f, l) + "\n";
      if (auto st =
              w->add_bytes(fmt::format("Data/Text/Pack{:02}/file_{}.txt", f % 40, f), text, o);
          !st.empty())
        throw std::runtime_error(st);
    }
    if (auto st = w->finish(); !st.empty()) throw std::runtime_error(st);
  }
  auto ffmpeg = on_path("ffmpeg");
  if (!ffmpeg) throw std::runtime_error("ffmpeg is not on the search path");
  for (int t = 0; t < sh.takes; ++t) {
    const fs::path take = s.takes_dir / fmt::format("take{}.wav", t);
    if (fs::exists(take)) continue;
    // Four seconds of speech-like tone, mono and stereo in turn.
    ProcessSpec spec;
    spec.program = *ffmpeg;
    spec.args = {
        "-y",         "-hide_banner",
        "-loglevel",  "error",
        "-f",         "lavfi",
        "-i",         fmt::format("sine=frequency={}:duration=4:sample_rate=44100", 200 + t),
        "-ac",        t % 2 == 0 ? "1" : "2",
        take.string()};
    auto made = run_capture(spec);
    if (!made || !made->exit.ok()) throw std::runtime_error("cannot make " + take.string());
  }
  write_file(s.map_file, map.dump());

  s.translator = dir / "translate.py";
  write_file(s.translator, R"(import json, os, sys
table = json.load(open(sys.argv[1], encoding="utf-8"))
src, out = sys.argv[2], sys.argv[3]
for root, _, files in os.walk(os.path.join(src, "Data", "Text")):
    for name in files:
        path = os.path.join(root, name)
        rel = os.path.relpath(path, src)
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        lines = [table.get(l, l) for l in text.split("\n")]
        target = os.path.join(out, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="") as f:
            f.write("\n".join(lines))
)");

  s.manifest = {{"authConfig",
                 {{"refreshTokenUrl", "{server}/token"},
                  {"refreshTokenAuthToken", "refresh"},
                  {"callbackUrl", "{server}/api/kitchen/callback"},
                  {"colabFinishAuthToken", "kitchen"}}},
                {"project", {{"slug", "bench"}}},
                {"packageType", "FULL_TR"},
                {"repackRecipe", {{"textMode", "MIRROR"}}},
                {"databaseDump", {{"assets", assets}, {"lines", lines}}}};
}

// The service, its storage and Drive in one keep-alive server; the last upload is kept.
struct Server {
  explicit Server(const Setup& s)
      : setup(s),
        http([this](const testkit::HttpExchange& x, testkit::HttpReply& r) { handle(x, r); },
             testkit::Connections::keep_alive) {}

  void reply_json(testkit::HttpReply& r, const sorted_json& body) {
    const std::string text = body.dump();
    r.send(testkit::http_keep_alive_head(200, text.size(), "Content-Type: application/json\r\n") +
           text);
  }
  void reply_file(testkit::HttpReply& r, const fs::path& file, std::string_view type) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
      r.send(testkit::http_keep_alive_head(404, 0));
      return;
    }
    r.send(testkit::http_keep_alive_head(200, size, fmt::format("Content-Type: {}\r\n", type)));
    r.send_file(file);
  }

  void handle(const testkit::HttpExchange& x, testkit::HttpReply& r) {
    const std::string path = x.target.substr(0, x.target.find('?'));
    if (path == "/api/storage/presign-downloads") {
      reply_json(r, {{"projects/9/master/texts.zip", http.url("/storage/texts.zip")}});
    } else if (path == "/storage/texts.zip") {
      reply_file(r, setup.master_zip, "application/zip");
    } else if (path == "/token") {
      reply_json(r, {{"accessToken", "drive-access"}});
    } else if (path.starts_with("/drive/v3/files/")) {
      reply_file(r, setup.takes_dir / (path.substr(16) + ".wav"), "audio/wav");
    } else if (path.ends_with("/hotfix/upload-url")) {
      auto body = parse_sorted(x.body);
      const std::string key = body ? text_field(*body.value, "customKey") : "";
      reply_json(r, {{"url", http.url("/upload")}, {"key", key}});
    } else if (path == "/upload") {
      {
        std::lock_guard lock(mu);
        uploaded = x.body;
      }
      r.send(testkit::http_keep_alive_head(200, 0));
    } else if (path == "/api/kitchen/callback") {
      reply_json(r, {{"ok", true}});
    } else {
      r.send(testkit::http_keep_alive_head(404, 0));
    }
  }

  std::string take_upload() {
    std::lock_guard lock(mu);
    return std::exchange(uploaded, std::string());
  }

  const Setup& setup;
  std::mutex mu;
  std::string uploaded;
  testkit::LoopbackHttpServer http;
};

std::string with_server(std::string text, const std::string& base) {
  for (std::size_t at; (at = text.find("{server}")) != std::string::npos;)
    text.replace(at, 8, base);
  return text;
}

// The package's file entries, to see that a run really packed everything.
std::size_t package_files(const Setup& s, const std::string& bytes) {
  const fs::path file = s.work / "uploaded.zip";
  write_file(file, bytes);
  auto reader = ZipReader::open(file);
  if (!reader) return 0;
  auto entries = reader->entries();
  std::size_t files = 0;
  if (entries)
    for (const auto& e : *entries) files += e.is_directory ? 0 : 1;
  return files;
}

ChildResult run_ours(const Setup& s, Server& server, const sorted_json& manifest) {
  fresh(s.work / "tmp");
  fresh(s.work / "home");
  const std::string base = server.http.url("");
  json args = {{"projectId", 9},
               {"targetVersionId", 1},
               {"versionName", "bench"},
               {"patchType", "MANDATORY_FIX"},
               {"manifestJson", with_server(manifest.dump(), base)},
               {"exclusionKeysJson", "[]"},
               {"apiToken", "kitchen"},
               {"apiUrl", base + "/api"}};
  const fs::path args_file = s.work / "args.json";
  write_file(args_file, dump_compact(args));
  auto r = run_child(
      {s.invoke.string(), "--wait-event", "host-mutfak-done", "--wait-idle", "--args-file",
       args_file.string(), "--timeout", "3600", "kavrin_grand_packer_processor"},
      {"HOME=" + (s.work / "home").string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
       "XDG_CACHE_HOME=", "TMPDIR=" + (s.work / "tmp").string(), "KAVRIN_TEST_DRIVE_URL=" + base,
       "KAVRIN_RESOURCE_DIR=" + (s.work / "no-resources").string(), "LC_ALL=C.UTF-8"},
      "\"host-mutfak-done\"");
  if (!exited_ok(r) || !r.done_at)
    throw std::runtime_error("ours did not finish well: " + r.last_line);
  const std::size_t files = package_files(s, server.take_upload());
  const std::size_t expected = static_cast<std::size_t>(s.shape.texts + s.shape.takes);
  if (files != expected)
    throw std::runtime_error(fmt::format("ours packed {} files, not {}", files, expected));
  return r;
}

// Per take, what the anchor's take script needs: the take, the bit rates the kitchen's plan
// gives a mono and a stereo take, and the output. The script probes the take with the
// kitchen's ffprobe arguments and converts it with the plan's arguments for that count; the
// plan must have the shape the script knows.
std::string conversion_list(const Setup& s, const fs::path& input, const fs::path& output) {
  std::string out;
  const sorted_json recipe = s.manifest["repackRecipe"];
  const auto& assets = s.manifest["databaseDump"]["assets"];
  const auto lines = mutfak::read_kitchen_lines(&s.manifest["databaseDump"]["lines"]);
  for (const auto& asset : assets) {
    if (asset["type"] != "AUDIO") continue;
    std::vector<const mutfak::KitchenLine*> take_lines;
    for (const auto& line : lines.lines)
      if (line.has_reference_asset && line.reference_asset_id == asset["id"])
        take_lines.push_back(&line);
    std::string rates[2], target;
    for (int channels : {1, 2}) {
      mutfak::AudioInputs in{asset, &take_lines, recipe, input,   output,
                             true,  false,       true,   channels};
      auto plan = mutfak::plan_audio(in);
      const auto& a = plan.args;
      const std::vector<std::string> shape{
          "-y",   "-hide_banner", "-i",  plan.take_file.string(), "-ac", std::to_string(channels),
          "-c:a", "libvorbis",    "-b:a"};
      if (a.size() != shape.size() + 2 || !std::equal(shape.begin(), shape.end(), a.begin()))
        throw std::runtime_error("the audio plan no longer has the take script's shape");
      rates[channels - 1] = a[shape.size()];
      target = plan.output_file.string();
      if (channels == 1) out += "'" + plan.take_file.string() + "'";
    }
    // One line per take, without a trailing blank: xargs would join it with the next line.
    out += fmt::format(" '{}' '{}' '{}'\n", rates[0], rates[1], target);
  }
  return out;
}

// One take of the anchor: ffprobe as the kitchen starts it, the channel count read from its
// JSON by the shell, then FFmpeg with the plan's arguments for that count.
constexpr std::string_view kTakeScript =
    R"(probe=$(ffprobe -v quiet -print_format json -show_streams -select_streams a:0 "$1")
ch=${probe#*'"channels": '}
ch=${ch%%[!0-9]*}
[ -n "$ch" ] || ch=2
if [ "$ch" = 1 ]; then rate=$2; else rate=$3; fi
exec ffmpeg -loglevel error -y -hide_banner -i "$1" -ac "$ch" -c:a libvorbis -b:a "$rate" "$4"
)";

ChildResult run_pipeline(const Setup& s, Server& server, const fs::path& sh) {
  const fs::path dir = s.work / "pipeline";
  fresh(dir);
  const fs::path input = dir / "input", output = dir / "output";
  fs::create_directories(input);
  fs::create_directories(output / "Audio/vo");
  write_file(dir / "convert.txt", conversion_list(s, input, output));
  write_file(dir / "take.sh", std::string(kTakeScript));
  std::string takes;
  for (const auto& [id, name] : s.takes)
    takes += fmt::format(" -o '{}' '{}'", (input / name).string(),
                         server.http.url("/drive/v3/files/" + id + "?alt=media"));
  const std::string script = fmt::format(
      "set -e; cd '{dir}'\n"
      "curl -s -f -o master.zip '{master}' && unzip -q -o master.zip -d input && rm master.zip\n"
      "curl -s -f -H 'Authorization: Bearer drive-access'{takes}\n"
      "python3 '{translator}' '{map}' input output\n"
      "xargs -P 8 -L 1 sh take.sh < convert.txt\n"
      "(cd output && zip -q -r ../package.zip .)\n"
      "curl -s -f -H 'Expect:' -H 'Content-Type: application/zip' -T package.zip '{upload}'\n",
      fmt::arg("dir", dir.string()), fmt::arg("master", server.http.url("/storage/texts.zip")),
      fmt::arg("takes", takes), fmt::arg("translator", s.translator.string()),
      fmt::arg("map", s.map_file.string()), fmt::arg("upload", server.http.url("/upload")));
  auto r = run_child({sh.string(), "-c", script}, {});
  if (!exited_ok(r)) throw std::runtime_error("the pipeline failed");
  const std::size_t files = package_files(s, server.take_upload());
  const std::size_t expected = static_cast<std::size_t>(s.shape.texts + s.shape.takes);
  if (files != expected)
    throw std::runtime_error(fmt::format("the pipeline packed {} files, not {}", files, expected));
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  int runs = 3;
  int memory_lines = 400000;
  bool timeline = false;
  s.invoke = KAVRIN_INVOKE;
  s.cache = KAVRIN_BENCH_CACHE;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
      return argv[++i];
    };
    if (a == "--runs")
      runs = std::stoi(next());
    else if (a == "--texts")
      s.shape.texts = std::stoi(next());
    else if (a == "--lines")
      s.shape.lines_per_text = std::stoi(next());
    else if (a == "--takes")
      s.shape.takes = std::stoi(next());
    else if (a == "--cache")
      s.cache = next();
    else if (a == "--invoke")
      s.invoke = next();
    else if (a == "--memory-lines")
      memory_lines = std::stoi(next());
    else if (a == "--timeline")
      timeline = true;
    else {
      std::fprintf(stderr,
                   "usage: kitchen_bench [--runs R] [--texts N] [--takes N] [--lines N] "
                   "[--cache DIR] [--invoke PATH] [--memory-lines N] [--timeline]\n");
      return 2;
    }
  }
  try {
    for (const char* tool : {"curl", "unzip", "zip", "python3", "ffmpeg", "ffprobe", "xargs"})
      if (!on_path(tool))
        throw std::runtime_error(fmt::format("{} is not on the search path", tool));
    auto sh = on_path("sh");
    s.work = s.cache / "kitchen-work";
    fresh(s.work);
    generate(s);
    Server server(s);
    fmt::print(
        "{} text files ({} lines each) in one master archive, {} dubbed takes; manifest "
        "{:.1f} MB\n",
        s.shape.texts, s.shape.lines_per_text, s.shape.takes,
        static_cast<double>(s.manifest.dump().size()) / (1 << 20));

    std::vector<double> ours, anchor, tails;
    std::size_t events = 0;
    long peak_kb = 0;
    for (int r = 0; r < runs; ++r) {
      auto one_ours = [&] {
        auto o = run_ours(s, server, s.manifest);
        ours.push_back(o.seconds);
        tails.push_back(o.seconds - *o.done_at);
        events = o.lines;
        peak_kb = std::max(peak_kb, o.peak_kb);
        if (timeline)
          for (const auto& [at, line] : o.timeline) fmt::print("    {:7.2f} s  {}\n", at, line);
        fmt::print(
            "  run {}: kitchen {:6.2f} s (done event at {:6.2f} s, task ended {:.2f} s "
            "later, {} lines)\n",
            r + 1, o.seconds, *o.done_at, o.seconds - *o.done_at, o.lines);
      };
      auto one_anchor = [&] {
        auto p = run_pipeline(s, server, *sh);
        anchor.push_back(p.seconds);
        fmt::print("  run {}: pipeline {:6.2f} s\n", r + 1, p.seconds);
      };
      if (r % 2 == 0) {
        one_ours();
        one_anchor();
      } else {
        one_anchor();
        one_ours();
      }
      std::fflush(stdout);
    }
    const double o = median(ours), a = median(anchor);
    fmt::print(
        "kitchen  {:6.2f} s  (median of {}; {} event lines; done to task end {:.2f} s; peak {} "
        "MB)\n",
        o, runs, events, median(tails), peak_kb / 1024);
    fmt::print(
        "pipeline {:6.2f} s  (curl + unzip, curl, python3, xargs -P 8 ffprobe + ffmpeg, zip -r, "
        "curl -T)\n",
        a);
    fmt::print("ratio kitchen / pipeline: {:.2f}\n", a > 0 ? o / a : 0.0);

    if (memory_lines > 0) {
      // The same run with an export of many more lines, as a big project's is: the lines the
      // files hold, then `memory_lines` more with translations of their own (and the `id` the
      // service writes), all of them in the translation table.
      sorted_json big = s.manifest;
      auto& lines = big["databaseDump"]["lines"];
      for (int i = 0; i < memory_lines; ++i) {
        const int f = s.shape.texts + i / s.shape.lines_per_text, l = i % s.shape.lines_per_text;
        lines.push_back({{"id", 1000000 + i},
                         {"key", fmt::format("x{}_{}", f, l)},
                         {"originalText", original_line(f, l)},
                         {"translatedText", translated_line(f, l)}});
      }
      const double mb = static_cast<double>(big.dump().size()) / (1 << 20);
      auto m = run_ours(s, server, big);
      if (timeline)
        for (const auto& [at, line] : m.timeline) fmt::print("    {:7.2f} s  {}\n", at, line);
      fmt::print(
          "big manifest: {:.1f} MB ({} lines): kitchen {:.2f} s, peak {} MB ({:.1f} x the "
          "manifest)\n",
          mb, lines.size(), m.seconds, m.peak_kb / 1024, m.peak_kb / 1024.0 / mb);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kitchen_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
