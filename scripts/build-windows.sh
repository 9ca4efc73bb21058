#!/usr/bin/env bash
# Cross-builds skupix-cli.exe and skupix.exe for 64-bit Windows with
# Debian's mingw-w64 and packs dist/skupix-<version>-windows-x64.zip.
#
# The third-party libraries come as Debian source packages (apt-get source
# through a source list of this build's own; the system's apt setup stays
# as it is) and are cross-built static into build/win-deps/prefix once;
# later runs reuse them. Only the Debian archive is contacted.
#
#   bash scripts/build-windows.sh          # install, libraries, programs, zip
#   SKUPIX_WIN_JOBS=4 bash scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${SKUPIX_WIN_JOBS:-6}
deps=$root/build/win-deps
prefix=$deps/prefix
build=$root/build/win
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32

elapsed() { echo "$(($(date +%s) - $1)) s"; }
# A failed step shows the end of its log.
log=""
trap '[ -n "$log" ] && [ -f "$log" ] && tail -30 "$log"' ERR

# --- tools -------------------------------------------------------------
packages=(nlohmann-json3-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 dpkg-dev cmake make perl zip unzip
  xvfb x11-apps imagemagick fonts-noto-cjk fonts-wine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- third-party sources from the Debian archive -----------------------
mkdir -p "$deps/apt/lists/partial" "$deps/src" "$prefix"
# The source list takes the archive this machine's apt already uses: the
# first URI of the system's Debian sources that serves the release itself.
archive=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v -- '-security' | head -1)
if [ -z "$archive" ] && [ -f /etc/apt/sources.list ]; then
  archive=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' /etc/apt/sources.list)
fi
[ -n "$archive" ] || { echo "build-windows: no Debian archive in this machine's apt sources" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive bookworm main" >"$deps/apt/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$deps/apt/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache" -o "APT::Sandbox::User=root")
sources=(pcre2 curl googletest zlib libpng1.6 libjpeg-turbo openssl cpp-httplib)

# source_dir PACKAGE: the unpacked source folder of a Debian source package.
source_dir() {
  local d
  d=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$1-[0-9]*" | sort | tail -1)
  [ -n "$d" ] || { echo "no source for $1" >&2; exit 1; }
  echo "$d"
}

need_fetch=()
for s in "${sources[@]}"; do
  name=$s
  if ! find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$name-[0-9]*" | grep -q .; then
    need_fetch+=("$s")
  fi
done
if [ ${#need_fetch[@]} -gt 0 ]; then
  t=$(date +%s)
  mkdir -p "$deps/apt/cache/archives/partial"
  apt-get "${apt_opts[@]}" update -qq
  (cd "$deps/src" && apt-get "${apt_opts[@]}" source -qq "${need_fetch[@]}" >/dev/null)
  echo "== windows: sources fetched (${need_fetch[*]}) in $(elapsed "$t")"
fi

cmake_dep() {  # cmake_dep NAME SOURCE-DIR cmake-options...
  local name=$1 src=$2
  shift 2
  local t
  t=$(date +%s)
  log=$deps/$name.log
  cmake -S "$src" -B "$deps/build/$name" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSKUPIX_WIN_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$deps/$name.log" 2>&1
  cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/$name.log" 2>&1
  cmake --install "$deps/build/$name" >>"$deps/$name.log" 2>&1
  touch "$prefix/.built-$name"
  echo "== windows: $name built in $(elapsed "$t")"
}

built() { [ -f "$prefix/.built-$1" ]; }

# The HTTP server of the sample shop and the tests, header-only as its
# source ships it.
mkdir -p "$prefix/include"
cp "$(source_dir cpp-httplib)/httplib.h" "$prefix/include/httplib.h"
# JSON for the description documents, header-only: Debian's
# nlohmann-json3-dev as installed, with its CMake package.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

if ! built zlib; then
  t=$(date +%s)
  log=$deps/zlib.log
  rm -rf "$deps/build/zlib"
  mkdir -p "$deps/build"
  cp -a "$(source_dir zlib)" "$deps/build/zlib"
  # Debian's source leaves out the Windows makefiles; the library is small.
  (cd "$deps/build/zlib" && { [ -f zconf.h ] || cp zconf.h.included zconf.h; } &&
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
      uncompr zutil; do
      $host-gcc-posix -O2 -c "$f.c" -o "$f.o" || exit 1
    done && $host-ar rcs libz.a ./*.o) >"$deps/zlib.log" 2>&1
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$deps/build/zlib/zlib.h" "$deps/build/zlib/zconf.h" "$prefix/include/"
  cp "$deps/build/zlib/libz.a" "$prefix/lib/"
  touch "$prefix/.built-zlib"
  echo "== windows: zlib built in $(elapsed "$t")"
fi

built libpng || cmake_dep libpng "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"

built libjpeg-turbo || cmake_dep libjpeg-turbo "$(source_dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON

built pcre2 || cmake_dep pcre2 "$(source_dir pcre2)" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=ON \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF

built googletest || cmake_dep googletest "$(source_dir googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
  -Dgtest_force_shared_crt=ON

# curl on Schannel: Windows' own TLS and certificate store.
built curl || cmake_dep curl "$(source_dir curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
  -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF

# OpenSSL only for the local HTTPS servers of the sample shop and the tests
# (httplib's server); the programs' own HTTPS goes through Schannel.
if ! built openssl; then
  t=$(date +%s)
  src=$(source_dir openssl)
  log=$deps/openssl.log
  rm -rf "$deps/build/openssl"
  mkdir -p "$deps/build/openssl"
  (cd "$deps/build/openssl" &&
    "$src/Configure" mingw64 no-shared no-tests no-module no-engine \
      --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" &&
    make -j "$jobs" build_libs && make install_dev) >"$deps/openssl.log" 2>&1
  touch "$prefix/.built-openssl"
  echo "== windows: openssl built in $(elapsed "$t")"
fi

# --- skupix ---------------------------------------------------------------
t=$(date +%s)
log=$build/build.log
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSKUPIX_WIN_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DSKUPIX_WERROR=ON -DSKUPIX_BUILD_GUI=ON -DSKUPIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
echo "== windows: skupix built in $(elapsed "$t")"

# No C++20 waiting primitive may be in a Windows program (scripts/
# check-waits.sh looks at the sources): libstdc++ builds them for mingw-w64
# on a shared waiter pool that can lose a wake-up, and that pool is what
# they leave in a binary.
while IFS= read -r exe; do
  if $host-nm -C "$exe" | grep -q '__waiter_pool_base'; then
    echo "build-windows: $exe uses a C++20 waiting primitive (atomic wait, latch, barrier or semaphore)" >&2
    exit 1
  fi
done < <(find "$build" -path "$build/package" -prune -o -name '*.exe' -print)

# --- the zip --------------------------------------------------------------
# The programs stripped; their debug information stays outside the zip, in
# build/win/package/<name>-debug, linked from each program (gdb finds it).
version=$(sed -n 's/^project(skupix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=skupix-$version-windows-x64
stage=$build/package/$name
debug=$build/package/$name-debug
rm -rf "$stage" "$debug"
mkdir -p "$stage" "$debug" "$root/dist"
for exe in "$build/src/cli/skupix-cli.exe" "$build/src/window-win32/skupix.exe"; do
  base=$(basename "$exe")
  $host-objcopy --only-keep-debug "$exe" "$debug/$base.debug"
  $host-strip --strip-all -o "$stage/$base" "$exe"
  (cd "$debug" && $host-objcopy --add-gnu-debuglink="$base.debug" "$stage/$base")
done
cp "$root/src/window/help/help.html" "$stage/"

# The licence notices of everything linked into the programs: skupix's
# own, those of the libraries built above from their Debian sources (the
# test framework is linked into the tests only) and those of the compiler's
# runtime, from the installed mingw-w64 packages.
mkdir -p "$stage/LICENSES"
notices=()
notice() {  # notice FILE NAME VERSION LICENCE SOURCE-FILE...
  local file=$1 name=$2 version=$3 licence=$4
  shift 4
  local f
  for f in "$@"; do
    [ -s "$f" ] || { echo "build-windows: no licence notice $f" >&2; exit 1; }
  done
  { [ "$name" = skupix ] || printf '%s %s\n\n' "$name" "$version"; } >"$stage/LICENSES/$file"
  for f in "$@"; do
    cat "$f" >>"$stage/LICENSES/$file"
    printf '\n' >>"$stage/LICENSES/$file"
  done
  sed -i 's/\r*$/\r/' "$stage/LICENSES/$file"
  notices+=("$(printf '  %-28s %-32s LICENSES\\%s' "$name $version" "$licence" "$file")")
}
# upstream NAME: the upstream version of an unpacked Debian source package.
upstream() { basename "$(source_dir "$1")" | sed "s/^$1-//; s/\.dfsg\$//; s/+ds\$//"; }
notice skupix.txt skupix "$version" "MIT" "$root/LICENSE"
notice curl.txt curl "$(upstream curl)" "curl licence (MIT-style)" "$(source_dir curl)/COPYING"
notice pcre2.txt PCRE2 "$(upstream pcre2)" "BSD-3-Clause with exception" "$(source_dir pcre2)/LICENCE"
notice libpng.txt libpng "$(upstream libpng1.6)" "PNG Reference Library v2" "$(source_dir libpng1.6)/LICENSE"
notice libjpeg-turbo.txt libjpeg-turbo "$(upstream libjpeg-turbo)" "IJG, BSD-3-Clause and Zlib" \
  "$(source_dir libjpeg-turbo)/LICENSE.md" "$(source_dir libjpeg-turbo)/README.ijg"
notice zlib.txt zlib "$(upstream zlib)" "Zlib" "$(source_dir zlib)/LICENSE"
notice openssl.txt OpenSSL "$(upstream openssl)" "Apache-2.0" "$(source_dir openssl)/LICENSE.txt"
notice cpp-httplib.txt cpp-httplib "$(upstream cpp-httplib)" "MIT" "$(source_dir cpp-httplib)/LICENSE"
notice nlohmann-json.txt "JSON for Modern C++" "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-[^-]*$//')" \
  "MIT" /usr/share/doc/nlohmann-json3-dev/copyright
notice mingw-w64-runtime.txt "mingw-w64 runtime" \
  "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev | sed 's/-[^-]*$//')" "ZPL-2.1, MIT and others" \
  /usr/share/doc/mingw-w64-x86-64-dev/copyright
notice gcc-runtime.txt "GCC runtime" "$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix | sed 's/-.*//')" \
  "GPL-3+ with runtime exception" /usr/share/doc/gcc-mingw-w64-base/copyright

cat >"$stage/README.txt" <<TEXT
skupix $version for 64-bit Windows

skupix.exe (the window) and skupix-cli.exe (the command line) download the
product images of online-shop product pages. Settings (配置.ini) and
patterns (正则文本.txt) live beside the programs; both programs share them.

Start skupix.exe, paste product page addresses into the Home page, pick a
save folder with 选择 and press 一键下载. From the command line:

  skupix-cli.exe -o C:\\Pictures https://item.jd.com/100001.html
  skupix-cli.exe --demo C:\\skupix-demo
  skupix-cli.exe --help

help.html explains the settings and the patterns; skupix.exe shows it on
its 论坛 page too.

skupix is under the MIT licence. The programs contain these libraries,
each under its own licence; the folder LICENSES holds every notice:

$(printf '%s\n' "${notices[@]:1}")

OpenSSL, libpng, libjpeg-turbo, zlib and cpp-httplib are in skupix-cli.exe
only, for its built-in sample shop.
TEXT
sed -i 's/$/\r/' "$stage/README.txt"
rm -f "$root/dist/$name.zip"
(cd "$build/package" && zip -qr -X "$root/dist/$name.zip" "$name")
echo "== windows: dist/$name.zip, $(stat -c %s "$root/dist/$name.zip") bytes (debug information in $debug)"
