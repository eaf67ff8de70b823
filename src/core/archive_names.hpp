// The entry names of an archive as its central directory stores them. libzip replaces a NUL
// inside a stored name with a blank while it reads the directory (also with ZIP_FL_ENC_RAW),
// so "evil.dll\0.txt" would reach us as "evil.dll .txt" and be placed under that name; the
// installer and the kitchen read the stored bytes here to see the NUL and skip the entry.
#pragma once

#include <filesystem>
#include <vector>

#include "core/result.hpp"

namespace kavrin {

// For each entry, in the central directory's order (libzip's index order): whether its stored
// name, or the name of its Info-ZIP Unicode path field (0x7075), holds a NUL byte. Fails when
// the end record or the directory cannot be read.
Result<std::vector<bool>> names_with_nul(const std::filesystem::path& archive);

}  // namespace kavrin
