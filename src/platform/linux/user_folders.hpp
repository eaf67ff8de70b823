// The user's folders as the desktop names them (XDG user directories), with the usual
// fallbacks under the home folder when none is configured.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavrin::platform::linux_host {

// "home", "document", "download", "desktop", "picture", "audio", "video", "temp";
// nullopt for any other name.
std::optional<std::filesystem::path> user_folder(std::string_view kind);

}  // namespace kavrin::platform::linux_host
