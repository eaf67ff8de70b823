// The local files the page may reach by URL and through the file-system service: what the
// native side registered at run time (a synced workspace, a picked folder or file) and what
// a source answers when asked (the project folders of the path store). Every check resolves
// the real path first, so a link inside a registered folder cannot lead out of it.
//
// Some folders are never handed to the page whatever is registered: the file-system root,
// the home folder itself and its ancestors, and any folder holding the program's own data,
// configuration or cache; what lies inside those program folders is never admitted.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kavrin::platform {

struct FolderRules {
  std::filesystem::path home;                          // never registered, nor above it
  std::vector<std::filesystem::path> program_folders;  // data, configuration, cache
};

// Why `folder` may not become readable to the page, or "" when it may. Resolves it first.
std::string folder_refusal(const FolderRules& rules, const std::filesystem::path& folder);

class FolderScope {
 public:
  using Source = std::function<std::vector<std::filesystem::path>()>;
  // Reports a refused registration (once per folder): the folder and why.
  using Log = std::function<void(const std::filesystem::path&, const std::string&)>;

  FolderScope() = default;
  explicit FolderScope(FolderRules rules, Log log = {});

  // `path` and, when `recursive`, everything below it; otherwise `path` itself and the
  // entries directly in it. A file admits itself. Returns why it was refused ("" when it was
  // added or already there); a refused path adds nothing.
  std::string allow(const std::filesystem::path& path, bool recursive);
  // Folders (recursive) read again at every check, under the same rules.
  void add_source(Source source);

  // True when the real path of `path` (which must exist) lies within an allowed entry.
  bool admits(const std::filesystem::path& path) const;
  // The same for a path that may not exist yet: its nearest existing ancestor is resolved
  // and the rest must hold no "." or "..".
  bool admits_new(const std::filesystem::path& path) const;

  std::size_t entry_count() const;

 private:
  struct Entry {
    std::filesystem::path path;
    bool recursive;
  };
  bool admits_real(const std::filesystem::path& real) const;
  bool in_program_folder(const std::filesystem::path& real) const;
  void report(const std::filesystem::path& path, const std::string& why) const;

  FolderRules rules_;
  Log log_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<Source> sources_;
  mutable std::set<std::filesystem::path> reported_;
};

// True when `inner` is `outer` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace kavrin::platform
