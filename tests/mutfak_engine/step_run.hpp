// One stage of a packer run on its own: the job's manifest read and its assets scanned as the
// run's first steps leave them, with the kitchen's events recorded.
#pragma once

#include <filesystem>
#include <utility>

#include "core/app.hpp"
#include "core/events.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

struct StepRun {
  // With `base`, the run reads from base/input and writes to base/output.
  explicit StepRun(sorted_json manifest, const std::filesystem::path& base = {})
      : job(job_of(std::move(manifest))) {
    run.view = *read_kitchen_manifest(job.manifest);
    run.scan = scan_assets(job.manifest, *run.view.database_dump, *run.lines);
    if (!base.empty()) {
      run.input_folder = base / "input";
      run.output_folder = base / "output";
    }
  }
  StepRun(const StepRun&) = delete;
  StepRun& operator=(const StepRun&) = delete;

  // The run reads the manifest's lines as it is made, so the job is whole before it.
  static PackerJob job_of(sorted_json manifest) {
    PackerJob job;
    job.manifest = std::move(manifest);
    return job;
  }

  PackerJob job;
  RecordingSink sink;
  HeadlessApp app{sink, {}};
  PackerRun run{app, job};
};

}  // namespace kavrin::mutfak
