# The Windows build, cross-compiled with Debian's mingw-w64 (cmake/mingw-w64.cmake). Debian has
# no mingw-w64 builds of libcurl, libzip, libzstd, liblzma, ICU, libsodium, Brotli or {fmt}, nor
# the WebView2 SDK, so this build holds what needs none of them: the Win32 half of the platform
# layer, the core's text, JSON, decoders, paths, files and processes, the installer's names and
# manifest, the game path store, the sync records, and their tests as Windows executables run
# under Wine. {fmt} and nlohmann-json are used header-only from the build machine.
include_guard(GLOBAL)

set(KAVRIN_PRODUCT_NAME kavrin)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Wide Win32 calls only, Windows 10 and later, no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  WINVER=0x0A00 FMT_HEADER_ONLY)
# One self-contained executable each: no mingw runtime DLLs to carry beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# The header-only libraries of the build machine, without the rest of /usr/include.
set(_host_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_host_include})
foreach(_lib nlohmann fmt)
  if(NOT EXISTS ${_host_include}/${_lib})
    file(CREATE_LINK /usr/include/${_lib} ${_host_include}/${_lib} SYMBOLIC)
  endif()
endforeach()

add_library(kavrin_win_core STATIC
  src/core/app.cpp src/core/decode.cpp src/core/events.cpp src/core/files.cpp src/core/json.cpp
  src/core/paths.cpp src/core/process.cpp src/core/text.cpp
  src/platform/win/app_data.cpp src/platform/win/files.cpp src/platform/win/process.cpp
  src/platform/win/win_text.cpp src/platform/win/desktop.cpp)
target_include_directories(kavrin_win_core PUBLIC ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_BINARY_DIR}/generated)
target_include_directories(kavrin_win_core SYSTEM PUBLIC ${_host_include})
target_compile_definitions(kavrin_win_core PUBLIC KAVRIN_TEST_BUILD=1
  KAVRIN_VERSION="${PROJECT_VERSION}")
target_link_libraries(kavrin_win_core PUBLIC shell32 ole32 user32 version)

add_library(kavrin_win_installer STATIC src/installer/names.cpp src/installer/payload.cpp
  src/installer/manifest.cpp)
target_link_libraries(kavrin_win_installer PUBLIC kavrin_win_core)
add_library(kavrin_win_games STATIC src/games/path_store.cpp)
target_link_libraries(kavrin_win_games PUBLIC kavrin_win_core)
add_library(kavrin_win_sync STATIC src/sync/records.cpp src/sync/pending.cpp)
target_link_libraries(kavrin_win_sync PUBLIC kavrin_win_core)

# The Win32 half of the platform layer.
add_library(kavrin_win_platform STATIC src/platform/win/process_table.cpp
  src/platform/win/foreground.cpp src/platform/win/single_instance.cpp)
target_link_libraries(kavrin_win_platform PUBLIC kavrin_win_core)

# The executable's resources from the configuration: version, icon group 32512, manifest.
set(KAVRIN_ICON_FILE ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(KAVRIN_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/src/platform/win/kavrin.manifest)
configure_file(src/platform/win/kavrin.rc.in ${CMAKE_BINARY_DIR}/generated/kavrin.rc @ONLY)
add_library(kavrin_win_resources OBJECT ${CMAKE_BINARY_DIR}/generated/kavrin.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/kavrin.rc PROPERTIES
  OBJECT_DEPENDS "${KAVRIN_ICON_FILE};${KAVRIN_MANIFEST_FILE}")

if(KAVRIN_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
