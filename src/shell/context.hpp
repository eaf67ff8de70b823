// The application context: the compiled configuration and the embedded interface, built once
// on the context thread before the window opens.
#pragma once

#include "platform/host.hpp"

namespace kavrin::shell {

// Throws when the asset set cannot serve the page shell.
platform::AppContext build_context(platform::AssetSet (*assets)());

}  // namespace kavrin::shell
