// The hotfix merge: a version's published hotfix archives extracted one over the other in list
// order, sealed as one merged fix, uploaded and reported with the ids it replaces.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"
#include "mutfak_engine/manifest.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// One id per hotfix object: its `id` when that is an integer fitting 64 signed bits, else 0.
std::vector<std::int64_t> collect_hotfix_ids(const sorted_json& hotfixes);

// The merge after its start line and claim. Every ending without `host-mutfak-done` comes back
// as a failure text. A hotfix that cannot be fetched or read stops the merge before anything
// is uploaded, since reporting its id would retire it without its files in the package. The
// merge folder is removed on every ending once it was prepared.
Status run_hotfix_merge(AppHandle& app, const MergeJob& job);

}  // namespace kavrin::mutfak
