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

}  // namespace

bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

void FolderScope::allow(const fs::path& path, bool recursive) {
  std::lock_guard lock(mu_);
  entries_.push_back({path, recursive});
}

void FolderScope::add_source(Source source) {
  std::lock_guard lock(mu_);
  sources_.push_back(std::move(source));
}

bool FolderScope::admits_real(const fs::path& real) const {
  std::vector<Entry> entries;
  std::vector<Source> sources;
  {
    std::lock_guard lock(mu_);
    entries = entries_;
    sources = sources_;
  }
  for (const auto& source : sources)
    for (auto& folder : source()) entries.push_back({std::move(folder), true});
  for (const auto& entry : entries) {
    // Entries are resolved at check time: a folder registered before it existed counts once
    // it does, and a registered link counts for where it points now.
    auto root = real_path(entry.path);
    if (!root) continue;
    if (real == *root) return true;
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
