// The kitchen's text step beside `jq` on the same files, in one run: a generated 5 MB JSON
// dialogue file through its ingestion rules (and once more through plain replacement, the
// route of a JSON file that no rule names), and a 50,000-row CSV through its column rule.
// Ours is the whole stage as a packer run calls it, events included; the anchor is
// `jq -S .` on the JSON (parse, sort, pretty-print) and `jq -R -c 'split(";")'` over the
// CSV (every row read, split into fields and written).
// Each figure is the median of five runs after a warm-up.
//
//   texts_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/files.hpp"
#include "core/process.hpp"
#include "core/workdir.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/stages.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kavrin::sorted_json;

constexpr int kRounds = 5;

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string sentence(int i, int words) {
  static const char* vocabulary[] = {"the",  "harbour", "light",  "was", "silent", "again",
                                     "when", "Elif",    "opened", "a",   "door",   "çay"};
  std::string out = fmt::format("Line {}:", i);
  for (int w = 0; w < words; ++w) out += fmt::format(" {}", vocabulary[(i * 7 + w * 3) % 12]);
  return out;
}

struct Workload {
  sorted_json lines = sorted_json::array();
  sorted_json groups = sorted_json::array();
};

// ~5 MB of dialogues: an id, one text and the same line split into three pieces.
Workload write_json(const fs::path& file, int& count) {
  Workload w;
  sorted_json dialogues = sorted_json::array();
  std::size_t bytes = 0;
  for (count = 0; bytes < 5 * 1000 * 1000; ++count) {
    const std::string text = sentence(count, 9);
    const std::string a = sentence(count + 1000000, 3), b = sentence(count + 2000000, 4);
    sorted_json d = {
        {"id", fmt::format("d{:06}", count)}, {"text", text}, {"pieces", {a, b, "end"}}};
    bytes += d.dump().size() + 1;
    dialogues.push_back(std::move(d));
    w.lines.push_back({{"originalText", text}, {"translatedText", "TR " + text}});
    w.lines.push_back({{"originalText", a + " " + b + " end"},
                       {"translatedText", "çeviri " + b + " " + a + " son"}});
  }
  kavrin::write_file_atomic(file, sorted_json({{"dialogues", dialogues}, {"version", 3}}).dump());
  w.groups.push_back(
      {{"files", {"dialogues.json"}},
       {"rules", {{{"path", "dialogues[*].text"}}, {{"path", "dialogues[*].pieces"}}}}});
  return w;
}

Workload write_csv(const fs::path& file) {
  Workload w;
  std::string csv = "id;text;note\n";
  for (int i = 0; i < 50000; ++i) {
    const std::string text = sentence(i, 6);
    csv += fmt::format("{};\"{}\";n{}\n", i, text, i % 17);
    w.lines.push_back({{"originalText", text}, {"translatedText", "TR; " + text}});
  }
  kavrin::write_file_atomic(file, csv);
  w.groups.push_back({{"files", {"strings.csv"}}, {"rules", {{{"path", "rows.text"}}}}});
  return w;
}

// One text stage over one asset, as the packer run calls it; milliseconds.
double run_stage(const fs::path& base, const std::string& relative, const Workload& w,
                 bool with_rules) {
  kavrin::RecordingSink sink;
  kavrin::HeadlessApp app(sink, {});
  kavrin::mutfak::PackerJob job;
  job.manifest = {
      {"authConfig", sorted_json::object()},
      {"databaseDump",
       {{"assets", {{{"id", 1}, {"type", "TEXT"}, {"metadata", {{"relativePath", relative}}}}}},
        {"lines", w.lines}}}};
  kavrin::mutfak::PackerRun run(app, job);
  run.view = *kavrin::mutfak::read_kitchen_manifest(job.manifest);
  run.scan = kavrin::mutfak::scan_assets(job.manifest, *run.view.database_dump, *run.lines);
  run.input_folder = base / "input";
  run.output_folder = base / "output";
  if (with_rules)
    for (const auto& g : w.groups) run.ingestion_groups.push_back(g);
  const auto start = Clock::now();
  kavrin::mutfak::process_texts(run);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double run_jq(const std::vector<std::string>& args, const fs::path& out) {
  kavrin::ProcessSpec spec;
  spec.program = "jq";
  spec.args = args;
  const auto start = Clock::now();
  auto r = kavrin::run_capture(spec);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!r || !r->exit.ok()) {
    std::fprintf(stderr, "jq failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
  kavrin::write_file_atomic(out, r->out);  // the anchor writes its result too
  return ms;
}

void report(const char* what, const std::function<double()>& ours,
            const std::function<double()>& anchor, const char* anchor_name) {
  ours();
  anchor();  // warm caches on both sides
  std::vector<double> a, b;
  for (int i = 0; i < kRounds; ++i) {
    a.push_back(ours());
    b.push_back(anchor());
  }
  const double o = median_ms(a), j = median_ms(b);
  std::printf("%-46s ours %8.1f ms   %s %8.1f ms   ratio %.2f\n", what, o, anchor_name, j, o / j);
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto base_root = kavrin::private_work_base();
  if (!base_root) {
    std::fprintf(stderr, "%s\n", base_root.error().c_str());
    return 1;
  }
  const fs::path base = *base_root / "texts_bench";
  fs::remove_all(base);
  fs::create_directories(base / "output");
  fs::create_directories(base / "input/Data");
  int dialogues = 0;
  const Workload json_work = write_json(base / "input/Data/dialogues.json", dialogues);
  const Workload csv_work = write_csv(base / "input/Data/strings.csv");
  const auto json_size = fs::file_size(base / "input/Data/dialogues.json");
  const auto csv_size = fs::file_size(base / "input/Data/strings.csv");
  std::printf("JSON: %d dialogues, %.1f MB, %zu lines; CSV: 50000 rows, %.1f MB\n", dialogues,
              json_size / 1e6, json_work.lines.size(), csv_size / 1e6);

  const std::string json_in = (base / "input/Data/dialogues.json").string();
  const std::string csv_in = (base / "input/Data/strings.csv").string();
  report(
      "JSON, ingestion rules (parse, inject, write)",
      [&] { return run_stage(base, "Data/dialogues.json", json_work, true); },
      [&] {
        return run_jq({"-S", ".", json_in}, base / "jq.json");
      },
      "jq -S .");
  report(
      "JSON as plain text (every original replaced)",
      [&] { return run_stage(base, "Data/dialogues.json", json_work, false); },
      [&] {
        return run_jq({"-S", ".", json_in}, base / "jq.json");
      },
      "jq -S .");
  report(
      "CSV, one column rule (read, translate, write)",
      [&] { return run_stage(base, "Data/strings.csv", csv_work, true); },
      [&] {
        return run_jq({"-R", "-c", R"(split(";"))", csv_in}, base / "jq.csv");
      },
      "jq -R split");
  fs::remove_all(base);
  return 0;
}
