#!/usr/bin/env bash
# Builds what the Windows program links against, for x86_64-w64-mingw32, from
# Debian's own source packages: Qt 6.4.2 (qtbase: Core, Gui, Widgets, Network
# with Schannel; Qt Svg), libsodium and libqrencode, into a cache folder outside
# the checkout. Each finished step leaves a stamp, so a machine that has the
# cache pays nothing; the folder's name carries the versions and this recipe's
# revision, so a change of either builds a fresh one.
#
#   tools/windows-qt/build-deps.sh [--print-root]
#
# QX_WINDOWS_SDK moves the cache; JOBS (default: all cores) sets the parallelism.
# Debian's mirror has no source for qt6-svg: Qt Svg is Debian's qtsvg 5.15.8
# ported to the 6.4 API by qtsvg-port.patch (beside this script).
set -euo pipefail

HERE=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
REVISION=2
ROOT=${QX_WINDOWS_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvex/windows-sdk-qt6.4.2-r$REVISION}
if [ "${1:-}" = "--print-root" ]; then echo "$ROOT"; exit 0; fi

JOBS=${JOBS:-$(nproc)}
TRIPLE=x86_64-w64-mingw32
SRC=$ROOT/src
BLD=$ROOT/build
PREFIX=$ROOT/qt6
DEPS=$ROOT/deps
STAMPS=$ROOT/stamps
LOGS=$ROOT/logs
TC=$ROOT/toolchain.cmake
HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
HOST_QT_INC=/usr/include/x86_64-linux-gnu/qt6

mkdir -p "$SRC" "$BLD" "$STAMPS" "$LOGS"
log() { printf 'windows-deps [%s] %s\n' "$(date +%H:%M:%S)" "$*"; }
die() { log "error: $*"; exit 1; }

step() {
  local name=$1 t0
  if [ -e "$STAMPS/$name" ]; then return 0; fi
  log "$name: start (log: $LOGS/$name.log)"
  t0=$(date +%s)
  # Not inside an `if`: there the shell ignores the step's own `set -e`, and a
  # failed command in the middle of a step would go unnoticed.
  local rc=0
  set +e
  ( set -e; "step_$name" ) >"$LOGS/$name.log" 2>&1
  rc=$?
  set -e
  if [ "$rc" != 0 ]; then
    tail -30 "$LOGS/$name.log"
    die "$name failed after $(( $(date +%s) - t0 )) s"
  fi
  touch "$STAMPS/$name"
  log "$name: done in $(( $(date +%s) - t0 )) s"
}

# apt-get source needs a deb-src entry for the archive the packages come from.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 0; fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q '^Types: deb$' "$f" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/quorvex-src-$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/quorvex-src.list
  fi
  apt-get update -qq
}

# fetch PKG DIR: unpack Debian's source package PKG (with its patches) into $SRC/DIR.
fetch() {
  local pkg=$1 dir=$2 dsc
  [ -d "$SRC/$dir" ] && return 0
  ( cd "$SRC" && apt-get source --download-only "$pkg" )
  dsc=$(ls -t "$SRC/${pkg}"_*.dsc | head -1)
  ( cd "$SRC" && dpkg-source -x "$dsc" "$dir" )
}

step_sources() {
  ensure_deb_src
  fetch qt6-base qtbase
  fetch qtsvg-opensource-src qtsvg5
  fetch libsodium libsodium
  # qrencode's Debian part is missing from the mirror; its original tarball is all we use.
  if [ ! -d "$SRC/qrencode" ]; then
    ( cd "$SRC" && apt-get source --download-only qrencode ) || true
    local tb; tb=$(ls "$SRC"/qrencode_*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$tb" ] || die "no qrencode source"
    mkdir -p "$SRC/qrencode" && tar -xf "$tb" -C "$SRC/qrencode" --strip-components=1
  fi
}

step_toolchain() {
  cat >"$TC" <<EOF
# Debian's mingw-w64 (posix threads) for Windows x64, with the libraries of $ROOT.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER   /usr/bin/$TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/$TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/$TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE $PREFIX $DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

step_qtbase() {
  local b=$BLD/qtbase
  mkdir -p "$b"
  if [ ! -e "$b/build.ninja" ]; then
    ( cd "$b" && "$SRC/qtbase/configure" -prefix "$PREFIX" -release -xplatform win32-g++ \
        -qt-host-path /usr -nomake examples -nomake tests \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
        -schannel -no-openssl -no-icu -no-dbus \
        -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-testlib \
        -no-feature-tabletevent \
        -no-opengl -no-feature-vulkan -no-feature-xml \
        -- -DCMAKE_TOOLCHAIN_FILE="$TC" -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" )
  fi
  # Debian's tarball has no wintab (hence no tablet events). The program draws with the
  # raster engine and reads no XML document: OpenGL, Vulkan and QtXml stay out (Direct2D
  # stays: Qt 6.4 builds its DirectWrite font database only with it).
  # Progress every 100 steps.
  ( cd "$b" && nice -n 5 cmake --build . --parallel "$JOBS" ) | awk '/^\[[0-9]+\/[0-9]+\]/ && ++n % 100 == 0 { print; fflush() }' >&3
  ( cd "$b" && cmake --install . )
}

step_qtsvg() {
  local p=$SRC/qtsvg-port b=$BLD/qtsvg-port
  rm -rf "$p" "$b"; mkdir -p "$p/include"
  cp -r "$SRC/qtsvg5/src/svg" "$SRC/qtsvg5/src/plugins" "$p/"
  rm -f "$p"/svg/{qsvgrenderer,qsvggenerator,qtsvgglobal,qsvgwidget,qgraphicssvgitem}.h
  patch -s -d "$p" -p1 <"$HERE/qtsvg-port.patch"
  cp -r "$HOST_QT_INC/QtSvg" "$HOST_QT_INC/QtSvgWidgets" "$p/include/"
  cp "$HOST_QT_INC"/QtSvg/*.h "$HOST_QT_INC"/QtSvgWidgets/*.h "$p/svg/"
  cp "$HERE/QtSvgPort.cmake" "$p/CMakeLists.txt"
  "$PREFIX/bin/qt-cmake" -G Ninja -S "$p" -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX"
  cmake --build "$b" --parallel "$JOBS"
  cmake --install "$b"
}

step_sodium() {
  local b=$BLD/libsodium
  [ -x "$SRC/libsodium/configure" ] || ( cd "$SRC/libsodium" && autoreconf -fi )
  rm -rf "$b"; mkdir -p "$b"
  cd "$b"
  "$SRC/libsodium/configure" --host=$TRIPLE --prefix="$DEPS" --disable-shared --enable-static \
    --disable-dependency-tracking CC=$TRIPLE-gcc-posix CFLAGS=-O2
  make -j"$JOBS" && make install
}

step_qrencode() {
  local b=$BLD/qrencode
  rm -rf "$b"; mkdir -p "$b"
  cd "$b"
  "$SRC/qrencode/configure" --host=$TRIPLE --prefix="$DEPS" --disable-shared --enable-static \
    --without-tools --disable-dependency-tracking CC=$TRIPLE-gcc-posix CFLAGS=-O2
  make -j"$JOBS" && make install
}

exec 3>&1
t_all=$(date +%s)
for s in sources toolchain qtbase qtsvg sodium qrencode; do step "$s"; done
[ -e "$STAMPS/all" ] || { touch "$STAMPS/all"; log "Windows libraries ready in $(( $(date +%s) - t_all )) s: $ROOT"; }
