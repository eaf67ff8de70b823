# The Windows build, cross-compiled with Debian's mingw-w64 (cmake/mingw-w64.cmake). Debian has
# no mingw-w64 builds of libcurl, libzip, libzstd, liblzma, libsodium or Brotli:
# tools/windows-libs.sh builds them from Debian's sources (KAVRIN_WINDOWS_LIBS names its prefix).
# This build holds the Win32 half of the platform layer, the whole core, the installer, game
# library, sync and kitchen, the command table and kavrin-invoke.exe, and tests as Windows
# executables run under Wine, with the libraries' own test.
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
foreach(_lib nlohmann fmt asio asio.hpp)
  if(NOT EXISTS ${_host_include}/${_lib})
    file(CREATE_LINK /usr/include/${_lib} ${_host_include}/${_lib} SYMBOLIC)
  endif()
endforeach()

# The C libraries cross-compiled from Debian's sources by tools/windows-libs.sh (its prefix,
# outside the clone). Each is static, so its headers are told not to expect a DLL.
set(KAVRIN_WINDOWS_LIBS "" CACHE PATH "Prefix of tools/windows-libs.sh (its last line)")
if(NOT KAVRIN_WINDOWS_LIBS OR NOT EXISTS ${KAVRIN_WINDOWS_LIBS}/.complete)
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

# The whole core, with the Win32 halves of its OS helpers (the POSIX ones are platform/posix).
file(GLOB _win_core_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp)
# The static libcurl and libzip are linked as they are; the loaders that open them late are
# Linux's.
list(FILTER _win_core_srcs EXCLUDE REGEX "/(curl|zip|library)_loader\\.cpp$")
add_library(kavrin_win_core STATIC ${_win_core_srcs}
  src/platform/win/app_data.cpp src/platform/win/archive_files.cpp src/platform/win/claim.cpp
  src/platform/win/files.cpp src/platform/win/process.cpp src/platform/win/win_text.cpp
  src/platform/win/desktop.cpp src/platform/win/owner.cpp src/platform/win/workdir.cpp)
target_include_directories(kavrin_win_core PUBLIC ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_BINARY_DIR}/generated)
target_include_directories(kavrin_win_core SYSTEM PUBLIC ${_host_include})
target_compile_definitions(kavrin_win_core PUBLIC KAVRIN_TEST_BUILD=1
  KAVRIN_VERSION="${PROJECT_VERSION}" ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kavrin_win_core PUBLIC win::curl win::zip win::zstd win::lzma win::z
  shell32 ole32 user32 advapi32 version ws2_32 mswsock)

# The rooms, each whole, by folder as in the Linux build.
function(kavrin_win_room name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
kavrin_win_room(kavrin_win_installer src/installer kavrin_win_core)
kavrin_win_room(kavrin_win_games src/games kavrin_win_core)
kavrin_win_room(kavrin_win_sync src/sync kavrin_win_core)
kavrin_win_room(kavrin_win_mutfak src/mutfak_engine kavrin_win_core)

# The Win32 half of the platform layer.
add_library(kavrin_win_platform STATIC src/platform/win/process_table.cpp
  src/platform/win/foreground.cpp src/platform/win/single_instance.cpp
  src/platform/win/system_processes.cpp)
target_link_libraries(kavrin_win_platform PUBLIC kavrin_win_core)

# The command table (no window here) with this system's process table, and kavrin-invoke,
# which runs its commands through the real dispatcher.
kavrin_win_room(kavrin_win_commands src/shell/commands kavrin_win_installer kavrin_win_games
  kavrin_win_sync kavrin_win_mutfak kavrin_win_platform)
add_executable(kavrin-invoke tools/kavrin-invoke/main.cpp)
target_link_libraries(kavrin-invoke PRIVATE kavrin_win_commands)
target_link_options(kavrin-invoke PRIVATE -municode)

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
