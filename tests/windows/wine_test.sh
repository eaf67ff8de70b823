#!/usr/bin/env bash
# The Windows build's steps for the Linux build's ctest (label windows):
#   wine_test.sh build  <source> <build folder>   cross-compile with mingw-w64 (and the libraries)
#   wine_test.sh prefix <prefix>                  a fresh, headless Wine prefix
#   wine_test.sh run    <prefix> <exe> [--display] one test executable under Wine
#   wine_test.sh stop   <prefix>                  end its wineserver and remove it
set -euo pipefail
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko downloads, no dialogs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

need() {
  command -v "$1" >/dev/null || { echo "$1 is missing: ./dev installs it ($2)" >&2; exit 1; }
}

case "$1" in
  build)
    need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    # The libraries' prefix, built by the windows_libs step before this one (reused here).
    libs=$(bash "$2/tools/windows-libs.sh" | tail -n 1)
    # The product's optimisation without its debug information, which nobody reads under Wine
    # here and which costs a quarter of this build.
    cmake -S "$2" -B "$3" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2/cmake/mingw-w64.cmake" \
      -DKAVRIN_WINDOWS_LIBS="$libs" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
    # Two jobs: the machine's other builds keep theirs.
    cmake --build "$3" -j 2
    ;;
  prefix)
    need wine wine
    rm -rf "$2"
    mkdir -p "$2"
    WINEPREFIX="$2" DISPLAY= wineboot -i >/dev/null 2>&1
    WINEPREFIX="$2" wineserver -w
    ;;
  run)
    export WINEPREFIX="$2"
    exe=$3
    if [ "${4:-}" = --display ]; then
      # Windows of their own: a private X server for this run.
      exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$exe"
    fi
    DISPLAY= exec wine "$exe"
    ;;
  stop)
    WINEPREFIX="$2" wineserver -k 2>/dev/null || true
    rm -rf "$2"
    ;;
  *)
    echo "usage: $0 build|prefix|run|stop …" >&2
    exit 2
    ;;
esac
