#include "mutfak_engine/seal.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "mutfak_engine/log.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

// One folder's items in listing order, each followed at once by its own contents. The walk
// stops at the first item it cannot read.
template <class Visit>
Status walk_tree(const fs::path& dir, const Visit& visit) {
  std::error_code ec;
  const std::vector<FolderEntry> entries = list_folder(dir, ec);
  if (ec) return file_failure_text(ec, dir);
  for (const FolderEntry& entry : entries) {
    const fs::path path = dir / entry.name;
    fs::file_type own = entry.type;
    // The listing could not tell (the entry went meanwhile): asked again for the reason.
    if (own == fs::file_type::none || own == fs::file_type::not_found) {
      own = fs::symlink_status(path, ec).type();
      if (ec) return file_failure_text(ec, path);
    }
    // A link counts as what it resolves to when that is a file, otherwise as a folder entry
    // whose target is not entered.
    const bool is_link = own == fs::file_type::symlink;
    fs::file_type type = own;
    if (is_link) {
      std::error_code target_ec;
      type = fs::status(path, target_ec).type() == fs::file_type::regular
                 ? fs::file_type::regular
                 : fs::file_type::directory;
    }
    if (Status err = visit(path, type, is_link); !err.empty()) return err;
    if (!is_link && own == fs::file_type::directory) {
      if (Status err = walk_tree(path, visit); !err.empty()) return err;
    }
  }
  return {};
}

// Files below `dir`, links and folders not counted and links not entered; a folder that may
// not be read is passed over. False when the count stopped at an error.
bool count_files(const fs::path& dir, std::uint64_t& count) {
  std::error_code ec;
  for (const FolderEntry& entry : list_folder(dir, ec)) {
    if (entry.type == fs::file_type::directory) {
      if (!count_files(dir / entry.name, count)) return false;
    } else if (entry.type != fs::file_type::symlink) {
      if (entry.type == fs::file_type::none || entry.type == fs::file_type::not_found) return false;
      ++count;
    }
  }
  return !ec || ec == std::errc::permission_denied;
}

}  // namespace

std::uint64_t count_package_files(const fs::path& tree) {
  std::uint64_t count = 0;
  count_files(tree, count);
  return count;
}

std::string package_entry_name(const fs::path& tree, const fs::path& path) {
  std::string name;
  for (const fs::path& part : path.lexically_relative(tree)) {
    if (part == ".") continue;
    if (!name.empty()) name += '/';
    name += lossy_utf8_of(part);
  }
  return name;
}

Status write_package_archive(const fs::path& tree, const fs::path& archive,
                             const PackageArchiveOptions& options) {
  auto writer = ZipWriter::create(archive);
  if (!writer) return writer.error();
  ZipEntryOptions entry;
  entry.modified = options.modified;
  entry.permissions = 0755;
  entry.level = 6;
  Status err = walk_tree(tree, [&](const fs::path& path, fs::file_type type, bool) -> Status {
    const std::string name = package_entry_name(tree, path);
    if (name.empty()) return {};
    if (type == fs::file_type::regular) {
      if (options.on_file) options.on_file(name);
      return writer->add_file(name, path, entry);
    }
    return writer->add_directory(name, entry);
  });
  if (!err.empty()) return err;  // the writer's destructor discards the unfinished archive
  return writer->finish();
}

Status seal_package(PackerRun& run) {
  announce_failed_files(run);
  const std::uint64_t count = count_package_files(run.output_folder);
  emit_kitchen_log(run.app,
                   fmt::format("📦 Arşivlenecek dosya adedi: {}. Çıktılar mühürleniyor...", count));
  run.sealing_seconds = unix_seconds_now();
  const std::string& slug = run.view.slug;
  const std::string& type = run.view.package_type;
  run.package_name = fmt::format("{}_{}_{}.zip", slug, type, run.sealing_seconds);
  run.package_path = local_package_path(run.run_folder, run.package_name);

  PackageArchiveOptions options;
  options.modified = zip_dos_time(unix_seconds_now());
  options.on_file = [&](std::string_view entry) {
    emit_kitchen_log(run.app, fmt::format("  ↪ Arşive ekleniyor: {}", entry));
  };
  if (Status err = write_package_archive(run.output_folder, run.package_path, options);
      !err.empty())
    return fmt::format("Zip hatası: {}", err);

  std::error_code ec;
  const std::uintmax_t size = fs::file_size(run.package_path, ec);
  if (ec) return fmt::format("Zip hatası: {}", file_failure_text(ec, run.package_path));
  run.size_mb = size_in_mib(size);
  emit_kitchen_log(run.app,
                   fmt::format("✓ ZIP Hazır ({:.2f} MB). B2'ye yükleniyor...", run.size_mb));
  run.custom_key = fmt::format("packages/{}/{}_{}.zip", slug, type, run.sealing_seconds);
  return {};
}

fs::path local_package_path(const fs::path& folder, std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  return folder / (plain ? path_from_utf8(name) : fs::path("package.zip"));
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kavrin::mutfak
