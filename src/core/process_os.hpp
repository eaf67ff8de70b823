// What each OS half of the process helpers (platform/posix, platform/win) gives the shared part.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/process.hpp"

namespace kavrin::detail {

// Runs the program and hands every chunk of its two outputs to `on_chunk` as it arrives, on
// the calling thread; both outputs are drained together, so neither pipe fills up and blocks it.
Result<ProcessExit> run_streams(const ProcessSpec& spec,
                                const std::function<void(Stream, std::string_view)>& on_chunk);

// How a program of the resource folder starts on this system: `spec` names it by its absolute
// path; a program this system cannot run itself is put behind its loader. A Turkish text when
// it cannot be started here.
Status resource_program_loader(ProcessSpec& spec);

// A regular file this system would start as a program (on POSIX: one we may execute).
bool is_program_file(const std::filesystem::path& path);

}  // namespace kavrin::detail
