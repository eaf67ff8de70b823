// The package archive: everything below a tree, walked depth first in the order the file
// system lists it (a folder's entry right before its contents), files Deflated at level 6,
// folders stored, one shared DOS time, Unix modes 0100755 and 040755. The packer and the
// merge seal their packages with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/zip.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// Files below `tree` (links and folders not counted; what cannot be read is left out).
std::uint64_t count_package_files(const std::filesystem::path& tree);

// The UTF-8 entry name of `path` below `tree`, "/" between components; empty for the tree.
std::string package_entry_name(const std::filesystem::path& tree,
                               const std::filesystem::path& path);

struct PackageArchiveOptions {
  ZipDosTime modified;
  // Called before each file entry is added, with its entry name.
  std::function<void(std::string_view entry)> on_file;
};

// Writes the archive of `tree` to `archive`. The archive appears only when it was finished
// cleanly; any failure (a folder the walk cannot read included) leaves no file there and
// comes back as the failure text, so a partial package can never be delivered.
Status write_package_archive(const std::filesystem::path& tree,
                             const std::filesystem::path& archive,
                             const PackageArchiveOptions& options);

// The packer's sealing: first the line naming the files the stages could not place, then the
// output folder into "{slug}_{type}_{seconds}.zip" in the run folder, with its lines; sets the
// run's package values. A failure text ends the run before anything is delivered.
Status seal_package(PackerRun& run);

// Where a package named by the service's slug and type lies in `folder`: the name itself when
// it is one plain file name, else "package.zip", so a slug such as "../x" cannot place the
// archive outside the job's folder. The name the service is told stays as it was formed.
std::filesystem::path local_package_path(const std::filesystem::path& folder,
                                         std::string_view name);

// Unix seconds now (UTC).
std::int64_t unix_seconds_now();

}  // namespace kavrin::mutfak
