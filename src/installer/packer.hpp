// The packer and sealer programs shipped in the resource folder: which one a game needs, and
// running one with its standard output forwarded line by line as "[PACKER] {}" log lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/events.hpp"
#include "core/result.hpp"

namespace kavrin::installer {

inline constexpr std::string_view kGameMakerPacker = "GameMakerKavrin.exe";
inline constexpr std::string_view kUnityPacker = "Kavrin Packer.exe";

enum class GameEngine { GameMaker, Unity, Unknown };

// GameMaker when the folder holds an entry named "data.win"; else Unity when it holds a real
// folder (not a link) whose name ends with "_Data"; else Unknown, also when it cannot be listed.
GameEngine detect_game_engine(const std::filesystem::path& game_folder);

// Runs `program` (resolved through resource_program_spec) with `game_exe_path` as its one
// argument, sending each line of its standard output that is valid UTF-8 as "[PACKER] {}" and
// passing its standard error through; waits for it to end and ignores its exit status. Fails
// only when it could not be started. With a `time_limit`, a program still running after it is
// killed with everything it started, and `*timed_out` is set.
Status run_packer_lines(EventSink& events, const std::filesystem::path& program,
                        const std::string& game_exe_path,
                        std::chrono::milliseconds time_limit = std::chrono::milliseconds(0),
                        bool* timed_out = nullptr);

// The command: picks the packer for the game's engine, logs the choice and starts the runner
// thread. Fails with "Oyun dizini bulunamadı" without a game folder.
Status run_packer(AppHandle& app, std::string_view game_exe_path);

// The runner thread's body: the packer's lines, then `packer-finished` 0; nothing more when the
// packer cannot be started.
void run_packer_process(EventSink& events, const std::filesystem::path& packer,
                        const std::string& game_exe_path);

}  // namespace kavrin::installer
