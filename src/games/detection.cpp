#include "games/detection.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace kavrin::games {
namespace {

constexpr std::string_view kNotFound = "Not found";
constexpr std::string_view kPathError = "Path error";
// How long confirmation waits for a killed process to end before answering anyway.
constexpr std::chrono::milliseconds kKillWait{5000};

// The processes watchers of this run have reported: only these may be ended. The start time
// tells a reported process from a later one that got the same id.
struct Reported {
  std::filesystem::path exe;
  std::uint64_t start_time = 0;
};

struct ReportedTable {
  std::mutex mu;
  std::map<std::uint32_t, Reported> by_pid;
};

ReportedTable& reported() {
  static ReportedTable table;
  return table;
}

// True when the process was not remembered before.
bool remember(const ProcessRecord& rec) {
  auto& t = reported();
  std::lock_guard lock(t.mu);
  auto [it, added] = t.by_pid.insert_or_assign(rec.pid, Reported{rec.exe, rec.start_time});
  return added;
}

void forget(std::uint32_t pid) {
  auto& t = reported();
  std::lock_guard lock(t.mu);
  t.by_pid.erase(pid);
}

std::optional<Reported> find_reported(std::uint32_t pid) {
  auto& t = reported();
  std::lock_guard lock(t.mu);
  auto it = t.by_pid.find(pid);
  if (it == t.by_pid.end()) return std::nullopt;
  return it->second;
}

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace

json to_json(const GameDetectedPayload& payload) {
  json out = json::object();
  out["name"] = payload.name;
  out["path"] = payload.path;
  out["pid"] = payload.pid;
  return out;
}

void watch_foreground_game(const WatchDeps& deps) {
  std::vector<std::uint32_t> snapshot;
  for (const auto& rec : deps.list_processes()) snapshot.push_back(rec.pid);

  for (int round = 0; round < kWatchRounds; ++round) {
    deps.sleep(kWatchPause);
    auto pid = deps.foreground_pid();
    if (!pid || *pid == 0 || *pid == deps.self_pid) continue;
    if (std::find(snapshot.begin(), snapshot.end(), *pid) != snapshot.end()) continue;
    auto rec = deps.read_process(*pid);
    if (!rec || rec->exe.empty()) continue;
    std::string path = lossy_utf8_of(rec->exe);
    if (path.empty()) continue;
    if (lower_case(path).find(kSelfExclusion) != std::string::npos) continue;

    // Remembered before it is sent, so a confirmation that follows the event finds it.
    bool added = remember(*rec);
    if (!deps.report({lossy_utf8(rec->name), path, rec->pid})) {
      if (added) forget(rec->pid);
      return;
    }
  }
}

void start_game_listener(AppHandle& app, const SystemProcesses& system) {
  try {
    std::thread([&app, &system] {
      WatchDeps deps;
      deps.list_processes = [&system] { return system.list(); };
      deps.read_process = [&system](std::uint32_t pid) { return system.read(pid); };
      // The probe lives on this thread: its connection is used by no other.
      deps.foreground_pid = system.foreground_probe();
      deps.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
      deps.report = [&app](const GameDetectedPayload& p) {
        try {
          app.emit(kGameDetectedEvent, to_json(p));
          return true;
        } catch (const std::exception&) {
          return false;
        }
      };
      deps.self_pid = own_pid();
      try {
        watch_foreground_game(deps);
      } catch (const std::exception&) {
        // Out of memory at worst; a watcher that stops early only reports less.
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread, no detection; the command still answers null.
  }
}

Result<std::string> confirm_game_process(const SystemProcesses& system, std::uint32_t pid) {
  using Answer = Result<std::string>;
  auto not_found = [] { return Answer::fail(std::string(kNotFound)); };
  if (pid == 0 || pid == 1 || pid == own_pid()) return not_found();
  auto seen = find_reported(pid);
  if (!seen) return not_found();

  auto handle = system.pin(pid);
  if (!handle) {
    forget(pid);
    return not_found();
  }
  auto now = handle->read();
  if (!now) {  // ended, or a zombie waiting for its parent
    forget(pid);
    return not_found();
  }
  if (now->exe.empty()) return Answer::fail(std::string(kPathError));
  if (now->start_time != seen->start_time || now->exe != seen->exe) {
    forget(pid);  // the id now belongs to another program
    return not_found();
  }
  std::string path = lossy_utf8_of(now->exe);
  (void)handle->kill_and_wait(kKillWait);  // the path is answered whether or not it ended
  forget(pid);
  return path;
}

}  // namespace kavrin::games
