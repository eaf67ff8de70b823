// Path rules that come from Windows, as text functions. Names from manifests, archives and the
// service use both '/' and '\' as separators and may carry drives ("C:\x") or device prefixes
// ("\\?\x"); std::filesystem on Linux sees those as plain file names, so the checks live here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// The components of a path text, split at '/' and '\'; empty components (doubled or
// trailing separators) are dropped, "." and ".." are kept as they are.
std::vector<std::string_view> split_components(std::string_view text);

// A root ("/x", "\x", which covers UNC "\\server\share" and the device prefixes "\\?\" and
// "\\.\"), or a drive ("C:", "C:\x", also the drive-relative "C:x").
bool is_absolute_like(std::string_view text);

// True when a name must not be joined to its base at all: absolute-like, holding a NUL, or
// having any ".." component (even one that would stay inside, like "a/../b"). On Windows a
// ':' anywhere as well (normalize_relative refuses it there too).
bool has_unsafe_component(std::string_view text);

// Lexical normalisation of a relative name: '\' becomes '/', empty and "." components go,
// "x/.." cancels out. nullopt for an absolute-like name, a NUL, a name that climbs above its
// start, or one that ends up empty; the result is checked as well, so it is never
// absolute-like ("x/../C:y" is refused, not turned into "C:y").
std::optional<std::string> normalize_relative(std::string_view text);

// `base` joined with the normalised name; nullopt when normalize_relative refuses it. The
// check is lexical: links inside `base` are not followed.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base,
                                               std::string_view relative_text);

// The backup of a game file lies beside it: ".kavrin.bak" appended to its extension, where
// the extension is what follows the name's last '.' unless that '.' is the first character.
// A name without one gets "." first: "Game" -> "Game..kavrin.bak", ".ini" -> ".ini..kavrin.bak",
// "a.b.c" -> "a.b.c.kavrin.bak", "x." -> "x..kavrin.bak". A path without a file name (empty,
// ending in a separator, "." or "..") gives an empty path.
std::filesystem::path backup_path_for(const std::filesystem::path& path);

// A path from UTF-8 text, and a path's UTF-8 text. On Windows std::filesystem takes a plain
// string in the C runtime's code page rather than UTF-8; on Linux both keep the bytes.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);
// The same for a name the system handed us, which need not be valid (bytes on Linux, lone
// surrogates on Windows): what is not valid becomes U+FFFD.
std::string lossy_utf8_of(const std::filesystem::path& path);

// Every '\' replaced by '/'.
std::string to_forward_slashes(std::string_view text);

}  // namespace kavrin
