// The desktop commands of the Windows host: forcing a window to the front, showing a folder
// in Explorer, and the user's known folders.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace kavrin::win {

// Brings `window` to the front past focus-stealing prevention: joins the input of the thread
// that owns the foreground window while it raises the window (topmost, shown, foreground).
// Call it on the window's own thread. The calls' results are not looked at.
void force_focus(HWND window);

// Starts "explorer" (found through the search path) with `path` as its one argument and does
// not wait for it. Empty, or the system's message text when it cannot be started.
Status open_in_explorer(std::string_view path);

// "home", "document", "download", "desktop", "picture", "audio", "video", "temp",
// "appData" (roaming), "appLocalData" (local); nullopt for any other name or when the system
// has no such folder.
std::optional<std::filesystem::path> user_folder(std::string_view kind);

}  // namespace kavrin::win
