#include "core/ffmpeg.hpp"

#include <unistd.h>

#include <string_view>
#include <system_error>

#include "core/process.hpp"

namespace kavrin {
namespace {

bool is_executable_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_program(const std::filesystem::path& resource_dir,
                                                  std::string_view windows_name) {
  const std::string name = platform_program_name(windows_name);
  std::error_code ec;
  if (!resource_dir.empty()) {
    auto shipped = std::filesystem::absolute(resource_dir / name, ec);
    if (!ec && is_executable_file(shipped)) return shipped.lexically_normal();
  }
  auto found = find_in_path(name);
  if (!found) return std::nullopt;
  // Callers start it by this path, so a relative PATH entry must not depend on a later cwd.
  auto absolute = std::filesystem::absolute(*found, ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal();
}

}  // namespace

std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& resource_dir) {
  return find_program(resource_dir, "ffmpeg.exe");
}

std::optional<std::filesystem::path> find_ffprobe(const std::filesystem::path& resource_dir) {
  return find_program(resource_dir, "ffprobe.exe");
}

}  // namespace kavrin
