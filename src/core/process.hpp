// Starting other programs: argument vectors only (never a shell), close-on-exec everywhere,
// stdin from /dev/null, both pipes drained while waiting.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kavrin {

struct ProcessSpec {
  std::filesystem::path program;  // a path, or a bare name looked up in PATH
  std::vector<std::string> args;  // arguments after the program name
  std::filesystem::path cwd;      // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;  // added to / replacing the environment
};

struct ProcessExit {
  int code = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;      // the ending signal, 0 when it exited
  bool ok() const { return signal == 0 && code == 0; }
};

enum class Stream { Out, Err };

// Runs to completion. Each line of output (without its line ending) goes to `on_line` as it
// arrives; a final line without a newline is delivered too. Fails with the OS's message
// when the program cannot be started.
Result<ProcessExit> run_process(const ProcessSpec& spec,
                                const std::function<void(Stream, std::string_view)>& on_line = {});

struct CapturedRun {
  ProcessExit exit;
  std::string out;
  std::string err;
};
// Runs to completion and keeps both outputs whole.
Result<CapturedRun> run_capture(const ProcessSpec& spec);

// Starts without waiting; the child is reaped by the system, never left as a zombie.
Status spawn_detached(const ProcessSpec& spec);

// A program found through PATH, or nullopt.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

// The folder of bundled resources ("resources/…"): beside the executable, or the installed
// share folder.
std::filesystem::path resource_folder();

// This platform's program for one of the Windows executable names the program uses
// ("ffmpeg.exe", "ffprobe.exe", "explorer"): the one place where such names are mapped.
std::string platform_program_name(std::string_view windows_name);

}  // namespace kavrin
