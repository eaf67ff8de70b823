// Package names and the file names a package leaves in the game folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::installer {

// Stands in modified_files for the packer's changes in the game's data folder.
inline constexpr std::string_view kPackerModified = "__PACKER_MODIFIED__";

// "FULL_TR" -> "Kavrin Dub-Sub", "VOICE_ONLY_TR" -> "Kavrin Dub", "TEXT_ONLY_TR" ->
// "Kavrin Sub", any other code (compared exactly) -> "Kavrin Mod".
std::string package_name_for_mod_type(std::string_view mod_type);

// The three named codes only; nullopt for any other (uninstalling refuses those).
std::optional<std::string> named_package_for_mod_type(std::string_view mod_type);

// "<package>_manifest.json" and "<package>.txt".
std::string manifest_file_name(std::string_view package);
std::string marker_file_name(std::string_view package);

// Whether a name at the top level of the game folder is one of the package records only the
// installer writes: a manifest of the naming scheme ("Kavrin…_manifest.json"), a package's
// marker ("Kavrin Dub-Sub.txt", …) or the temporary twin of either (".<name>.<16 hex>.tmp").
// Compared without regard to letter case, and trailing dots and blanks, as Windows names are.
bool is_record_name(std::string_view name);

// The game folder of a game executable path: its parent folder. nullopt for a path that has
// none: the empty text, a root ("/", "\\") or a bare drive ("C:", "C:\\"). A bare file name
// gives the empty path, which stands for the working folder.
std::optional<std::filesystem::path> game_folder_of(std::string_view game_exe_path);

// Whether Windows would refuse or misread a relative name ('/' or '\\' separated) that Linux
// takes as it is: a component that is a reserved device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with or without an extension, in any letter case), that ends in a dot or a blank, or
// that holds ':' (an alternate data stream), a control character or one of < > " | ? *.
bool windows_refuses_name(std::string_view relative);

// The extraction refuses those names only where they mean something else. Windows volumes
// ignore letter case: two spellings of a path are one file there, so what the package owns is
// compared by path_key.
#ifdef _WIN32
inline constexpr bool kRefuseWindowsNames = true;
inline constexpr bool kCaseInsensitiveNames = true;
#else
inline constexpr bool kRefuseWindowsNames = false;
inline constexpr bool kCaseInsensitiveNames = false;
#endif

// How paths from archives, manifests and the inventory are compared: '\' turned into '/',
// then lower-cased (ICU root locale).
std::string path_key(std::string_view path);

}  // namespace kavrin::installer
