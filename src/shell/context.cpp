/*
 * Fills the platform's context with the embedded assets, the program's identity and one window
 * labelled "main", refusing to go on without a start page.
 */
#include "shell/context.hpp"

#include <stdexcept>

#include "core/config.hpp"

namespace kavrin::shell {

platform::AppContext build_context(platform::AssetSet (*assets)()) {
  platform::AppContext context;
  context.assets = assets();
  context.identifier = config::kIdentifier;
  context.window = platform::WindowDescription{};
  context.window.label = "main";
  context.window.title = config::kProductName;
  context.window.page = "index.html";
  // Looks up "/index.html", so a missing page stops start-up in run().
  if (platform::find_asset(context.assets, "/" + context.window.page) == nullptr)
    throw std::runtime_error("the embedded interface has no index.html");
  return context;
}

}  // namespace kavrin::shell
