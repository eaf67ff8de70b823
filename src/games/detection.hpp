// Game detection: a watcher thread that, for about a minute, reports every program started
// after it that holds the foreground window; and the confirmation that turns a reported
// process into its executable's path and ends it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/system_processes.hpp"

namespace kavrin::games {

inline constexpr std::string_view kGameDetectedEvent = "possible-game-detected";
inline constexpr int kWatchRounds = 60;
inline constexpr std::chrono::milliseconds kWatchPause{1000};
// The program's own install folder on Windows; the watcher never reports what runs from it.
inline constexpr std::string_view kSelfExclusion = "kavrin hub";

struct GameDetectedPayload {
  std::string name;
  std::string path;
  std::uint32_t pid = 0;
};
json to_json(const GameDetectedPayload& payload);  // members in the order name, path, pid

// What a watcher sees of the system; tests put fakes here.
struct WatchDeps {
  std::function<std::vector<ProcessRecord>()> list_processes;
  std::function<std::optional<ProcessRecord>(std::uint32_t)> read_process;
  std::function<std::optional<std::uint32_t>()> foreground_pid;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Broadcasts one report; false when it could not be sent, which ends the watcher.
  std::function<bool(const GameDetectedPayload&)> report;
  // The program's own process, never reported whatever folder it runs from.
  std::uint32_t self_pid = 0;
};

// The watcher's body: a start snapshot, then kWatchRounds rounds, each after a pause. Every
// report is remembered for confirm_game_process before it is sent.
void watch_foreground_game(const WatchDeps& deps);

// Starts one detached watcher over the system's process table and foreground window,
// reporting through `app`. Never fails; a thread that cannot start reports nothing.
// `system` outlives the watcher (the program's one instance).
void start_game_listener(AppHandle& app, const SystemProcesses& system);

// The executable path of a process that a watcher of this run reported, which is then ended
// (SIGKILL through a pidfd, waited for). "Not found" for any other id, for the program
// itself, for ids 0 and 1, for a process that has ended, and for an id now held by another
// executable; "Path error" when the system no longer gives its executable.
Result<std::string> confirm_game_process(const SystemProcesses& system, std::uint32_t pid);

}  // namespace kavrin::games
