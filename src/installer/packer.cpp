/*
 * Chooses a packer from what lies in the game folder and runs it on a detached thread, turning its
 * output into log events. run_packer returns once the thread is started, so its Status covers only
 * a missing game folder or a thread that could not be created. A packer that fails to start shows
 * only by the absence of "packer-finished". run_packer_lines blocks until the program ends and can
 * be used without the thread.
 */
#include "installer/packer.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "installer/log.hpp"
#include "installer/names.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

// A bare executable name gives an empty game folder, which cannot be listed as it stands; "."
// names the same working folder.
fs::path listing_path(const fs::path& folder) {
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

GameEngine detect_game_engine(const fs::path& game_folder) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link named "data.win" counts. The
  // type none means the lookup itself failed.
  auto data_win = fs::symlink_status(game_folder / "data.win", ec).type();
  if (data_win != fs::file_type::not_found && data_win != fs::file_type::none)
    return GameEngine::GameMaker;
  for (const FolderEntry& entry : list_folder(listing_path(game_folder), ec)) {
    if (entry.type != fs::file_type::directory) continue;
    if (lossy_utf8_of(entry.name).ends_with("_Data")) return GameEngine::Unity;
  }
  return GameEngine::Unknown;
}

Status run_packer_lines(EventSink& events, const fs::path& program,
                        const std::string& game_exe_path, std::chrono::milliseconds time_limit,
                        bool* timed_out) {
  auto spec = resource_program_spec(program, {game_exe_path});
  if (!spec) return spec.error();
  spec->time_limit = time_limit;
  auto ran = run_process(*spec, [&](Stream stream, std::string_view line) {
    if (stream == Stream::Err) {
      // Standard error stays the program's: pass it through to ours.
      std::string text = std::string(line) + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      return;
    }
    if (!is_valid_utf8(line)) return;  // a line that cannot be read is skipped whole
    log_line(events, fmt::format("[PACKER] {}", line));
  });
  if (!ran) return ran.error();
  // A run stopped by the time limit still returns success, and timed_out is the only sign of it.
  // When the start fails the flag keeps the caller's value.
  if (timed_out != nullptr) *timed_out = ran->timed_out;
  return {};
}

void run_packer_process(EventSink& events, const fs::path& packer,
                        const std::string& game_exe_path) {
  // An empty Status is success, so this returns on a failed start.
  if (!run_packer_lines(events, packer, game_exe_path).empty()) return;
  events.emit("packer-finished", json(0));
}

Status run_packer(AppHandle& app, std::string_view game_exe_path) {
  auto folder = game_folder_of(game_exe_path);
  if (!folder) return "Oyun dizini bulunamadı";
  // Serves Unity and Unknown alike; only the GameMaker case replaces it.
  std::string_view packer = kUnityPacker;
  switch (detect_game_engine(*folder)) {
    case GameEngine::GameMaker:
      packer = kGameMakerPacker;
      log_line(app, "[SİSTEM] GameMaker motoru algılandı, GameMakerKavrin kullanılıyor...");
      break;
    case GameEngine::Unity:
      log_line(app, "[SİSTEM] Unity motoru algılandı, Kavrin Packer kullanılıyor...");
      break;
    case GameEngine::Unknown:
      log_line(app, "[SİSTEM] Özel bir motor yapısı algılanamadı, varsayılan Packer deneniyor...");
      break;
  }
  fs::path program = app.resource_dir() / std::string(packer);
  try {
    // The path and the executable name are copied because the thread outlives this call and the
    // view's text may be gone by then. app is held by reference and has to outlive the thread.
    std::thread([&app, program, exe = std::string(game_exe_path)] {
      run_packer_process(app, program, exe);
    }).detach();
  } catch (const std::system_error& e) {
    return fmt::format("Packer başlatılamadı: {}", e.what());
  }
  return {};
}

}  // namespace kavrin::installer
