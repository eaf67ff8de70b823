#include "games/launch.hpp"

#include <filesystem>
#include <string>

#include "core/paths.hpp"
#include "core/process.hpp"

namespace kavrin::games {
namespace {

// The path without its last component, trailing separators ignored; empty when there is no
// such folder.
std::string parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};  // a bare name: no folder given
  if (path == "/") return {};                      // the root has no parent
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? std::string_view("/") : parent);
}

}  // namespace

Status launch_game(std::string_view game_exe_path) {
  std::string folder = parent_folder(game_exe_path);
  if (folder.empty()) return "Invalid path";
  ProcessSpec spec;
  spec.program = path_from_utf8(game_exe_path);
  spec.cwd = path_from_utf8(folder);
  return spawn_detached(spec);
}

}  // namespace kavrin::games
