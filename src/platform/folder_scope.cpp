/*
 * Decides which folders may be opened up and whether a given path lies in one of them. allow and
 * add_source collect folders; admits and admits_new turn a path into its real form and hand it to
 * admits_real, which resolves the folders again and applies the same rules as allow. An empty
 * refusal text means the folder is acceptable. mu_ guards entries_, sources_ and reported_, and is
 * released before the log or a source is called.
 */
#include "platform/folder_scope.hpp"

#include <optional>
#include <system_error>

namespace kavrin::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> real_path(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return real;
}

// A program folder that does not exist yet still counts, by its plain form.
fs::path resolved_or_plain(const fs::path& p) {
  if (auto real = real_path(p)) return *real;
  return p.lexically_normal();
}

// Expects a resolved path. Program folders are tested both ways but home only one way: with home
// at /home/u, /home is refused and /home/u/docs is not.
std::string refusal_of_real(const FolderRules& rules, const fs::path& real) {
  if (real == real.root_path()) return "dosya sisteminin kökü";
  if (!rules.home.empty()) {
    fs::path home = resolved_or_plain(rules.home);
    if (real == home) return "ev klasörünün kendisi";
    if (path_within(home, real)) return "ev klasörünü içeriyor";
  }
  for (const auto& folder : rules.program_folders) {
    if (folder.empty()) continue;
    fs::path own = resolved_or_plain(folder);
    if (path_within(own, real)) return "programın kendi klasörünü içeriyor: " + own.string();
    if (path_within(real, own)) return "programın kendi klasörünün içinde: " + own.string();
  }
  return "";
}

}  // namespace

// Compares whole components, so /data/ab is not within /data/a, and a path is within itself.
// Nothing is resolved here, so links and ".." must be gone beforehand.
bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string folder_refusal(const FolderRules& rules, const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return "tam bir yol değil";
  auto real = real_path(folder);
  if (!real) return "böyle bir klasör yok";
  return refusal_of_real(rules, *real);
}

FolderScope::FolderScope(FolderRules rules, Log log)
    : rules_(std::move(rules)), log_(std::move(log)) {}

void FolderScope::report(const fs::path& path, const std::string& why) const {
  {
    std::lock_guard lock(mu_);
    // At most one message per path for the life of the object, however often it is refused.
    if (!reported_.insert(path).second) return;
  }
  if (log_) log_(path, why);
}

std::string FolderScope::allow(const fs::path& path, bool recursive) {
  // The rules run before the lock is taken because report locks mu_ itself.
  std::string why = folder_refusal(rules_, path);
  if (!why.empty()) {
    report(path, why);
    return why;
  }
  std::lock_guard lock(mu_);
  // A folder synced again, or picked twice, is one entry.
  for (auto& entry : entries_) {
    if (entry.path != path) continue;
    entry.recursive = entry.recursive || recursive;
    return "";
  }
  entries_.push_back({path, recursive});
  return "";
}

void FolderScope::add_source(Source source) {
  std::lock_guard lock(mu_);
  sources_.push_back(std::move(source));
}

std::size_t FolderScope::entry_count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

bool FolderScope::in_program_folder(const fs::path& real) const {
  for (const auto& folder : rules_.program_folders)
    if (!folder.empty() && path_within(real, resolved_or_plain(folder))) return true;
  return false;
}

bool FolderScope::admits_real(const fs::path& real) const {
  if (in_program_folder(real)) return false;
  std::vector<Entry> entries;
  std::vector<Source> sources;
  {
    // Copies are taken so that the sources run, and report locks, without mu_ held.
    std::lock_guard lock(mu_);
    entries = entries_;
    sources = sources_;
  }
  const std::size_t registered = entries.size();
  for (const auto& source : sources)
    for (auto& folder : source()) entries.push_back({std::move(folder), true});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    // Entries are resolved at check time: a registered link counts for where it points
    // now, and must still pass the rules there.
    auto root = real_path(entry.path);
    if (!root) continue;
    if (std::string why = refusal_of_real(rules_, *root); !why.empty()) {
      // Registered folders were judged by allow when they were added; those from a source are
      // first judged here, so only they are reported.
      if (i >= registered) report(entry.path, why);
      continue;
    }
    if (real == *root) return true;
    // Without recursion only direct children count: with /data registered, /data/a.txt passes and
    // /data/sub/a.txt does not.
    if (entry.recursive ? path_within(real, *root) : real.parent_path() == *root) return true;
  }
  return false;
}

bool FolderScope::admits(const fs::path& path) const {
  auto real = real_path(path);
  return real && admits_real(*real);
}

bool FolderScope::admits_new(const fs::path& path) const {
  if (path.empty() || !path.is_absolute()) return false;
  fs::path existing = path;
  fs::path rest;
  std::error_code ec;
  // Climbs to the nearest existing ancestor: if only /data exists, /data/new/a.txt splits into
  // /data and new/a.txt. symlink_status makes a dangling link stop the climb, and real_path then
  // fails on it, so the path is refused.
  while (!fs::exists(fs::symlink_status(existing, ec))) {
    if (!existing.has_relative_path()) return false;
    fs::path name = existing.filename();
    if (name == "." || name == "..") return false;
    rest = rest.empty() ? name : name / rest;
    existing = existing.parent_path();
  }
  for (const auto& part : rest)
    if (part == "." || part == "..") return false;
  auto real = real_path(existing);
  if (!real) return false;
  return admits_real(rest.empty() ? *real : *real / rest);
}

}  // namespace kavrin::platform
