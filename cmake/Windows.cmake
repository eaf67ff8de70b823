# The Windows build, cross-compiled with Debian's mingw-w64 (cmake/mingw-w64.cmake). Debian has
# no mingw-w64 builds of libcurl, libzip, libzstd, liblzma, libsodium or Brotli:
# tools/windows-libs.sh builds them from Debian's sources (KAVRIN_WINDOWS_LIBS names its prefix).
# This build holds the Win32 half of the platform layer, the core's text, JSON, decoders, paths,
# files and processes, the installer's names and manifest, the game path store, the sync
# records, and their tests as Windows executables run under Wine, with the libraries' own test.
# {fmt} and nlohmann-json are used header-only from the build machine; there is no ICU (the
# system lower-cases) and no WebView2 SDK.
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

# The C libraries cross-compiled from Debian's sources by tools/windows-libs.sh (its prefix,
# outside the clone). Each is static, so its headers are told not to expect a DLL.
set(KAVRIN_WINDOWS_LIBS "" CACHE PATH "Prefix of tools/windows-libs.sh (its last line)")
if(KAVRIN_WINDOWS_LIBS)
  if(NOT EXISTS ${KAVRIN_WINDOWS_LIBS}/.complete)
    message(FATAL_ERROR "KAVRIN_WINDOWS_LIBS (${KAVRIN_WINDOWS_LIBS}) is not a finished prefix "
      "of tools/windows-libs.sh: run the script and pass the folder it prints")
  endif()
  function(kavrin_win_lib name file)
    cmake_parse_arguments(L "" "" "DEFINES;LIBS" ${ARGN})
    add_library(win::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(win::${name} PROPERTIES
      IMPORTED_LOCATION ${KAVRIN_WINDOWS_LIBS}/lib/${file}
      INTERFACE_INCLUDE_DIRECTORIES ${KAVRIN_WINDOWS_LIBS}/include
      INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}"
      INTERFACE_LINK_LIBRARIES "${L_LIBS}")
  endfunction()
  # Debian's mingw-w64 zlib, the static one (its import library sits beside it).
  add_library(win::z STATIC IMPORTED GLOBAL)
  set_target_properties(win::z PROPERTIES IMPORTED_LOCATION /usr/x86_64-w64-mingw32/lib/libz.a)
  kavrin_win_lib(bz2 libbz2.a)
  kavrin_win_lib(lzma liblzma.a DEFINES LZMA_API_STATIC)
  kavrin_win_lib(zstd libzstd.a)
  kavrin_win_lib(zip libzip.a DEFINES ZIP_STATIC LIBS "win::bz2;win::lzma;win::z;bcrypt;advapi32")
  kavrin_win_lib(curl libcurl.a DEFINES CURL_STATICLIB
    LIBS "win::z;ws2_32;crypt32;bcrypt;advapi32;secur32")
  kavrin_win_lib(sodium libsodium.a DEFINES SODIUM_STATIC LIBS advapi32)
  kavrin_win_lib(brotlicommon libbrotlicommon-static.a)
  kavrin_win_lib(brotlidec libbrotlidec-static.a LIBS win::brotlicommon)
  kavrin_win_lib(brotlienc libbrotlienc-static.a LIBS win::brotlicommon)
endif()

# The core's ZIP reader and writer and its check of stored names, on the libraries above.
if(KAVRIN_WINDOWS_LIBS)
  add_library(kavrin_win_zip STATIC src/core/zip.cpp src/core/archive_names.cpp
    src/platform/win/archive_files.cpp)
  target_link_libraries(kavrin_win_zip PUBLIC kavrin_win_core win::zip win::zstd win::lzma)
endif()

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
