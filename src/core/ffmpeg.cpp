/*
 * Finds the media programs, in the resource folder first and then on the search path, and reads an
 * audio channel count out of ffprobe's JSON. Both public finders share one lookup and differ only
 * in the program name. The probe runs the path it is given and turns each failure along its way
 * into nullopt.
 */
#include "core/ffmpeg.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/process_os.hpp"

namespace kavrin {
namespace {

std::optional<std::filesystem::path> find_program(const std::filesystem::path& resource_dir,
                                                  std::string_view windows_name) {
  const std::string name = platform_program_name(windows_name);
  std::error_code ec;
  // An empty folder is skipped, since joining it would leave the bare name and search the current
  // directory.
  if (!resource_dir.empty()) {
    auto shipped = std::filesystem::absolute(resource_dir / name, ec);
    // A path error or no program file here falls through to the PATH search instead of ending the
    // lookup.
    if (!ec && detail::is_program_file(shipped)) return shipped.lexically_normal();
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

std::optional<int> probe_audio_channels(const std::filesystem::path& ffprobe,
                                        const std::filesystem::path& file) {
  ProcessSpec spec;
  spec.program = ffprobe;
  spec.args = {"-v",  "quiet",      "-print_format", "json", "-show_streams", "-select_streams",
               "a:0", utf8_of(file)};
  auto run = run_capture(spec);
  if (!run) return std::nullopt;
  // The false turns exceptions off: malformed text gives a discarded value, tested next.
  const auto doc = nlohmann::json::parse(run->out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array() || streams->empty()) return std::nullopt;
  const auto& first = (*streams)[0];
  if (!first.is_object()) return std::nullopt;
  auto channels = first.find("channels");
  if (channels == first.end() || !channels->is_number_integer()) return std::nullopt;
  // An unsigned count is capped before the cast: 18446744073709551615 would otherwise wrap to -1
  // and pass the int check below, while the capped value is still too large and gives nullopt.
  const std::int64_t n =
      channels->is_number_unsigned()
          ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                channels->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
          : channels->get<std::int64_t>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace kavrin
