// The local files the page may reach by URL and through the file-system service: what the
// native side registered at run time (a synced workspace, a picked folder or file) and what
// a source answers when asked (the project folders of the path store). Every check resolves
// the real path first, so a link inside a registered folder cannot lead out of it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrin::platform {

class FolderScope {
 public:
  using Source = std::function<std::vector<std::filesystem::path>()>;

  // `path` and, when `recursive`, everything below it; otherwise `path` itself and the
  // entries directly in it. A file admits itself.
  void allow(const std::filesystem::path& path, bool recursive);
  // Folders (recursive) read again at every check.
  void add_source(Source source);

  // True when the real path of `path` (which must exist) lies within an allowed entry.
  bool admits(const std::filesystem::path& path) const;
  // The same for a path that may not exist yet: its nearest existing ancestor is resolved
  // and the rest must hold no "." or "..".
  bool admits_new(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::filesystem::path path;
    bool recursive;
  };
  bool admits_real(const std::filesystem::path& real) const;

  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<Source> sources_;
};

// True when `inner` is `outer` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace kavrin::platform
