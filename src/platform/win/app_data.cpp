// The per-user data folder on Windows: the local application-data folder joined with the
// application identifier (the path store lives there).
#include "core/app.hpp"
#include "core/config.hpp"
#include "platform/win/desktop.hpp"

namespace kavrin {

std::filesystem::path default_app_data_dir() {
  auto local = win::user_folder("appLocalData");
  if (!local) return {};
  return *local / config::kIdentifier;
}

}  // namespace kavrin
