// Starting other programs: argument vectors only (never a shell), close-on-exec everywhere,
// stdin from /dev/null, both pipes drained while waiting.
#pragma once

#include <chrono>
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
  // A path, or a bare name looked up in PATH (the PATH of `env` when it sets one). A relative
  // path is taken from this process's working folder, not from `cwd`.
  std::filesystem::path program;
  std::vector<std::string> args;                         // arguments after the program name
  std::filesystem::path cwd;                             // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;  // added to / replacing the environment
  // Zero: no limit. Otherwise, once the limit has passed, the program's whole process group
  // is killed (SIGKILL) and its output no longer read.
  std::chrono::milliseconds time_limit{0};
  // spawn_detached only: standard output and error stay ours instead of /dev/null.
  bool keep_output = false;
};

struct ProcessExit {
  int code = -1;           // exit status, or -1 when ended by a signal
  int signal = 0;          // the ending signal, 0 when it exited
  bool timed_out = false;  // ended by the spec's time limit
  bool ok() const { return signal == 0 && code == 0; }
};

enum class Stream { Out, Err };

// A program we wait for runs in a process group of its own and ends with this program: the
// groups still running are killed when it exits, and on Linux the kernel kills the child when
// this program dies any other way (its parent-death signal).
//
// Runs to completion. Each line of output goes to `on_line` as it arrives, on the calling
// thread: a line ends at "\n", and a "\r" just before it is not part of the line; a final
// line without a newline is delivered too. Lines are bytes as the program wrote them (not
// necessarily UTF-8). `on_line` must not throw. Fails with the OS's message when the program
// cannot be started (a missing program gives the text of ENOENT).
Result<ProcessExit> run_process(const ProcessSpec& spec,
                                const std::function<void(Stream, std::string_view)>& on_line = {});

struct CapturedRun {
  ProcessExit exit;
  std::string out;
  std::string err;
};
// Runs to completion and keeps both outputs whole.
Result<CapturedRun> run_capture(const ProcessSpec& spec);

// Starts without waiting, in a session of its own, with all three standard streams on
// /dev/null (a game must not keep our output pipe open). A reaper thread collects its exit,
// so it is never left as a zombie.
Status spawn_detached(const ProcessSpec& spec);

// An executable regular file found through PATH, or nullopt. Empty PATH entries are skipped
// (they would mean the working folder). A name with a '/' is not searched: it is returned
// when it names an executable file.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

// The folder of bundled resources ("resources/…"): "<folder of the executable>/resources"
// when it exists, else "<folder of the executable>/../share/kavrin/resources". Test builds
// honour KAVRIN_RESOURCE_DIR.
std::filesystem::path resource_folder();

// This platform's program for a Windows executable name the program uses; the one place
// where such names are mapped:
//   "ffmpeg.exe" -> "ffmpeg", "ffprobe.exe" -> "ffprobe", "explorer"/"explorer.exe" ->
//   "xdg-open", any other "<name>.exe" -> "<name>", anything else unchanged.
// ".exe" is matched without regard to ASCII letter case. The packer and sealer in the
// resource folder are not mapped through here: they keep their file names.
std::string platform_program_name(std::string_view windows_name);

// How a program shipped in the resource folder starts on this platform. The packer and sealer
// keep their Windows file names ("Kavrin Packer.exe"): a native executable of that name runs as
// it is; a Windows image (a file that begins with "MZ") runs through Wine when "wine" is found
// in PATH. Fails with a Turkish text when a Windows image cannot be started here.
Result<ProcessSpec> resource_program_spec(const std::filesystem::path& file,
                                          std::vector<std::string> args);

}  // namespace kavrin
