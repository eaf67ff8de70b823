#include "core/process.hpp"

// Placeholder until the process runner lands.
namespace kavrin {
std::filesystem::path resource_folder() { return "resources"; }
}  // namespace kavrin
