#!/usr/bin/env bash
# The Windows build's C libraries, cross-compiled as static libraries for x86_64-w64-mingw32 from
# Debian's own source packages (apt-get source), into a prefix outside the clone:
#   tools/windows-libs.sh            build what is missing, print the prefix on the last line
#   tools/windows-libs.sh --key      print the prefix it would use, build nothing
# The prefix is keyed by the source versions, this script and the compiler, so a second run on the
# same machine reuses it. zlib is Debian's mingw-w64 build (libz-mingw-w64-dev); libcurl uses
# Windows' own TLS (Schannel). Progress goes to stderr, each build's output to its log file.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCRIPT="$ROOT/tools/windows-libs.sh"
TRIPLE=x86_64-w64-mingw32
CC_WIN=$TRIPLE-gcc-posix
JOBS=${JOBS:-2}
CACHE=${KAVRIN_WINDOWS_LIBS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavrin/windows-libs}
SOURCES=(bzip2 xz-utils libzstd brotli libzip curl libsodium)

say() { echo "== windows-libs: $*" >&2; }
fail() {
  echo "== windows-libs: $*" >&2
  exit 1
}

command -v "$CC_WIN" >/dev/null || fail "$CC_WIN is missing: ./dev installs it (g++-mingw-w64-x86-64-posix)"
[ -f /usr/$TRIPLE/lib/libz.a ] || fail "Debian's mingw-w64 zlib is missing: ./dev installs it (libz-mingw-w64-dev)"
for tool in autoreconf libtoolize dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing: ./dev installs it (autoconf, automake, libtool, dpkg-dev, cmake, ninja-build)"
done

# The versions apt would fetch, from its local lists (no network): name_version.dsc per package.
# Asked in an empty folder, so that files fetched before do not change the answer.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
dscs=()
for pkg in "${SOURCES[@]}"; do
  line=$(cd "$empty" && apt-get source -q --print-uris "$pkg" 2>/dev/null | grep -o "[^ ']*\.dsc " | head -n 1) ||
    fail "Debian's source package $pkg is not in apt's lists: add a deb-src entry for the archive and run apt-get update (./dev does both)"
  dscs+=("${line% }")
done
key=$(
  {
    printf '%s\n' "${dscs[@]}"
    dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev
    "$CC_WIN" -dumpfullversion
    sha256sum <"$SCRIPT"
  } | sha256sum | cut -c1-16
)
PREFIX="$CACHE/$key"
if [ "${1:-}" = --key ]; then
  echo "$PREFIX"
  exit 0
fi
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE"
# One build at a time per machine: a second caller waits for the first and then reuses it.
exec 9>"$CACHE/.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

WORK="$CACHE/work-$key"
STAGE="$CACHE/$key.partial"
rm -rf "$WORK" "$STAGE"
mkdir -p "$WORK" "$STAGE/include" "$STAGE/lib"
start=$SECONDS

say "fetching Debian's sources: ${dscs[*]}"
# Bounded, so an archive that cannot be reached fails in about a minute instead of hanging.
if ! (cd "$WORK" && apt-get source -q --download-only -o Acquire::http::Timeout=20 \
  -o Acquire::https::Timeout=20 -o Acquire::Retries=1 "${SOURCES[@]}" >"$WORK/fetch.log" 2>&1); then
  tail -n 5 "$WORK/fetch.log" >&2
  fail "Debian's source packages could not be fetched (apt-get source ${SOURCES[*]}): is the archive reachable from this machine? the lines above say why"
fi
for dsc in "${dscs[@]}"; do
  (cd "$WORK" && dpkg-source -q -x "$dsc" >>"$WORK/extract.log" 2>&1) ||
    fail "$dsc could not be unpacked (dpkg-source -x): see $WORK/extract.log"
done
src() { find "$WORK" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

built() { say "$1 built ($((SECONDS - start)) s so far)"; }
run() {
  local name=$1
  shift
  "$@" >>"$WORK/$name.log" 2>&1 || {
    tail -n 20 "$WORK/$name.log" >&2
    fail "$name did not build: the lines above and $WORK/$name.log say why"
  }
}
cmake_lib() {
  local name=$1 dir=$2
  shift 2
  # The project's toolchain file; no emulator, nothing of the libraries is run.
  run "$name" cmake -S "$dir" -B "$WORK/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DCMAKE_FIND_ROOT_PATH="$STAGE;/usr/$TRIPLE" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include "$@"
}

build_bzip2() {
  local dir
  dir=$(src bzip2)
  run bzip2 make -C "$dir" -j "$JOBS" CC="$CC_WIN" AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib \
    CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" libbz2.a
  cp "$dir/bzlib.h" "$STAGE/include/"
  cp "$dir/libbz2.a" "$STAGE/lib/"
  built bzip2
}

# Only liblzma: the xz programs are not needed.
build_xz() {
  local dir
  dir=$(src xz-utils)
  cmake_lib xz "$dir"
  run xz cmake --build "$WORK/build-xz" -j "$JOBS" --target liblzma
  cp -r "$dir/src/liblzma/api/lzma" "$dir/src/liblzma/api/lzma.h" "$STAGE/include/"
  cp "$WORK/build-xz/liblzma.a" "$STAGE/lib/"
  built liblzma
}

build_zstd() {
  local dir
  dir=$(src libzstd)
  cmake_lib zstd "$dir/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF
  run zstd cmake --build "$WORK/build-zstd" -j "$JOBS"
  run zstd cmake --install "$WORK/build-zstd"
  built libzstd
}

# Brotli's own build makes both kinds; the static ones end in -static.
build_brotli() {
  local dir
  dir=$(src brotli)
  cmake_lib brotli "$dir" -DBROTLI_DISABLE_TESTS=ON
  for lib in brotlicommon-static brotlidec-static brotlienc-static; do
    run brotli cmake --build "$WORK/build-brotli" -j "$JOBS" --target $lib
    cp "$WORK/build-brotli/lib$lib.a" "$STAGE/lib/"
  done
  cp -r "$dir/c/include/brotli" "$STAGE/include/"
  built brotli
}

# lzma.h declares its functions as DLL imports unless told the library is static.
build_libzip() {
  local dir
  dir=$(src libzip)
  cmake_lib libzip "$dir" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=ON -DENABLE_LZMA=ON \
    -DBZIP2_LIBRARY_RELEASE="$STAGE/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$STAGE/include" \
    -DLIBLZMA_LIBRARY_RELEASE="$STAGE/lib/liblzma.a" -DLIBLZMA_LIBRARY="$STAGE/lib/liblzma.a" \
    -DLIBLZMA_INCLUDE_DIR="$STAGE/include" -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  run libzip cmake --build "$WORK/build-libzip" -j "$JOBS"
  run libzip cmake --install "$WORK/build-libzip"
  built libzip
}

# HTTP and HTTPS only, TLS through Schannel, nothing else linked in.
build_curl() {
  local dir
  dir=$(src curl)
  cmake_lib curl "$dir" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DENABLE_UNICODE=ON
  run curl cmake --build "$WORK/build-curl" -j "$JOBS"
  run curl cmake --install "$WORK/build-curl"
  built curl
}

# libsodium builds with autotools only; its release files are regenerated as Debian does.
build_libsodium() {
  local dir
  dir=$(src libsodium)
  (
    cd "$dir"
    run libsodium autoreconf -fi
    run libsodium ./configure --host=$TRIPLE CC="$CC_WIN" --prefix="$STAGE" --disable-shared \
      --enable-static --disable-ssp
    run libsodium make -j "$JOBS"
    run libsodium make install
  )
  built libsodium
}

# The libraries build side by side, each configure being mostly one process: libzip needs bzip2
# and liblzma first, the others need nothing of each other. A lane that fails stops the script.
lane() {
  local lib
  for lib in "$@"; do build_$lib; done
}
lanes=()
lane bzip2 xz libzip &
lanes+=($!)
lane curl &
lanes+=($!)
lane libsodium zstd brotli &
lanes+=($!)
failed=0
for pid in "${lanes[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || fail "a library did not build: the lines above say which"

rm -f "$STAGE"/lib/*.la
printf '%s\n' "${dscs[@]}" >"$STAGE/sources.txt"
touch "$STAGE/.complete"
mv "$STAGE" "$PREFIX"
rm -rf "$WORK"
say "done in $((SECONDS - start)) s: $PREFIX"
echo "$PREFIX"
