#!/usr/bin/env bash
# Installs the Windows cross toolchain (Debian's mingw-w64, posix threads) and
# Wine, and builds every library the tool needs for Windows as static
# libraries into a prefix outside the checkout, /opt/quorvane-win (or
# $QRN_WIN_PREFIX), from Debian's source packages.
#
# Each library is keyed by a digest of its recipe (the function below that
# builds it), its source version, the toolchain and the keys of the libraries
# it builds on; a library whose key is unchanged is skipped, so a second run
# costs seconds and a changed recipe rebuilds that library and those above it.
#
# Not built here: zlib comes from Debian's own mingw package; the header-only
# libraries of Boost come from Debian's installed headers (the source package
# is one large tarball of all of Boost); SHA-256 and random bytes come from
# Windows itself (BCrypt), so OpenSSL is not needed, and curl speaks TLS
# through Schannel.
#
# Libraries that do not build on each other build side by side,
# $QRN_WIN_PARALLEL at once (half the cores, at least two), each with
# $QRN_WIN_JOBS jobs (every core).
set -euo pipefail

prefix=${QRN_WIN_PREFIX:-/opt/quorvane-win}
jobs=${QRN_WIN_JOBS:-$(nproc)}
parallel=${QRN_WIN_PARALLEL:-$(($(nproc) / 2 > 2 ? $(nproc) / 2 : 2))}
host=x86_64-w64-mingw32
repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$repo/cmake/windows-cross.cmake"
started=$SECONDS

# shellcheck source-path=SCRIPTDIR source=windows-common.sh
source "$repo/scripts/windows-common.sh"

# shellcheck source-path=SCRIPTDIR source=windows-packages.sh
source "$repo/scripts/windows-packages.sh"
apt_packages=("${windows_library_packages[@]}")
src_sources=/etc/apt/sources.list.d/quorvane-src.sources

# Source packages: name of the library here, Debian source package. The
# longest builds and chains come first, so that they start first.
libraries=(
  libpng:libpng1.6
  freetype:freetype
  harfbuzz:harfbuzz
  pixman:pixman
  cairo:cairo
  curl:curl
  icu:icu
  re2:re2
  googletest:googletest
  fmt:fmtlib
  flac:flac
  soxr:libsoxr
  kissfft:kissfft
  cli11:cli11
  nlohmann_json:nlohmann-json3
  tomlplusplus:@libtomlplusplus-dev
  boost:@libboost1.74-dev
  # Independent references that the tests check ours against.
  sndfile:libsndfile
  ebur128:libebur128
)
# Which libraries each one builds on (its key includes theirs).
declare -A deps=(
  [freetype]=libpng [harfbuzz]=freetype [cairo]="pixman libpng"
)

# "package version" for every source package, all versions bookworm's
# index offers, newest first: Debian 13's source lines, which
# windows-ffmpeg.sh adds, must not move these libraries to newer releases.
source_versions() {
  local names=() entry
  for entry in "${libraries[@]}"; do
    [[ ${entry#*:} == @* ]] || names+=("${entry#*:}")
  done
  release_versions bookworm "${names[@]}"
}



cmake_build() {
  local src=$1
  shift
  cmake -S "$src" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build _build -j "$jobs"
  cmake --install _build
}
configure_build() {
  ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@"
}

build_fmt() { cmake_build . -DFMT_TEST=OFF -DFMT_DOC=OFF; }
build_nlohmann_json() { cmake_build . -DJSON_BuildTests=OFF -DJSON_Install=ON; }
# The mirror lacks toml++'s source package. Its headers hold the whole
# library (Debian's Linux build compiles them into a shared library instead),
# so Debian's installed headers serve here, with a CMake package of our own.
build_tomlplusplus() {
  rm -rf "$prefix/include/toml++"
  cp -a /usr/include/toml++ "$prefix/include/toml++"
  mkdir -p "$prefix/lib/cmake/tomlplusplus"
  printf '%s\n' 'if(NOT TARGET tomlplusplus::tomlplusplus)' \
    '  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)' \
    '  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES' \
    '    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")' \
    'endif()' > "$prefix/lib/cmake/tomlplusplus/tomlplusplusConfig.cmake"
  cp /usr/lib/x86_64-linux-gnu/cmake/tomlplusplus/tomlplusplusConfigVersion.cmake "$prefix/lib/cmake/tomlplusplus/"
}
# Boost is used by its headers only; Debian's, as installed, serve Windows
# too (the source package is one tarball of all of Boost).
build_boost() {
  rm -rf "$prefix/include/boost"
  cp -a /usr/include/boost "$prefix/include/boost"
}
build_cli11() { cmake_build . -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF; }
build_googletest() { cmake_build . -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }
build_re2() {
  # Debian's source leaves out the generated Unicode tables; its build makes
  # them from Debian's Unicode data, and so does this one.
  make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  cmake_build . -DRE2_BUILD_TESTING=OFF
  # This release's CMake installs no pkg-config file; the tool finds RE2 by one.
  [ -f "$prefix/lib/pkgconfig/re2.pc" ] ||
    printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: re2' \
      'Description: RE2 is a fast, safe, thread-friendly regular expression engine.' 'Version: 0.0.0' \
      'Cflags: -I${includedir}' 'Libs: -L${libdir} -lre2' 'Libs.private: -pthread' > "$prefix/lib/pkgconfig/re2.pc"
}
# ICU data that the tool reads: the root grapheme-cluster rules. Casing and
# character properties are built into the library itself.
icu_data_items=(brkitr/root.res brkitr/char.brk)
# The common library only (no i18n, io or tools), with a data library that
# holds `icu_data_items` alone. Debian's data tools of the same ICU release
# stand in for the build for this machine that a cross build asks for.
build_icu() {
  local top=$PWD version tool
  version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"$/\1/p' source/common/unicode/uvernum.h)
  [ "$(dpkg-query -W -f='${Version}' icu-devtools | sed 's/-.*//')" = "$version" ] ||
    { echo "Debian's icu-devtools is not ICU $version" >&2; return 1; }
  mkdir -p host/bin host/config cross
  for tool in icupkg pkgdata genccode gencmn; do ln -s "$(command -v "$tool")" "host/bin/$tool"; done
  printf '%s\n' "CROSS_ICU_VERSION=$version" 'TOOLEXEEXT=' "TOOLBINDIR=$top/host/bin" "TOOLLIBDIR=$top/host/lib" \
    'INVOKE=' 'PKGDATA_INVOKE=' > host/config/icucross.mk
  : > host/config/icucross.inc
  local data
  data=$(echo source/data/in/icudt*l.dat)
  icupkg -l "$data" 2> /dev/null | grep -vxF -f <(printf '%s\n' "${icu_data_items[@]}") > remove.txt
  # The items are named after the package's file, so the subset keeps its name.
  mkdir subset
  icupkg --ignore-deps -r remove.txt "$data" "subset/${data##*/}"
  mv "subset/${data##*/}" "$data"
  [ "$(icupkg -l "$data" 2> /dev/null | sort)" = "$(printf '%s\n' "${icu_data_items[@]}" | sort)" ]
  # ICU's own unpacking of the data must not ask for the items left out.
  sed -i 's/icupkg -d \$(BUILDDIR) --list/icupkg --ignore-deps -d $(BUILDDIR) --list/' source/data/Makefile.in
  grep -q 'icupkg --ignore-deps -d' source/data/Makefile.in
  cd "$top/cross"
  ../source/configure --host=$host --prefix="$prefix" --with-cross-build="$top/host" --enable-static \
    --disable-shared --with-data-packaging=static --disable-tests --disable-samples --disable-extras \
    --disable-layoutex --disable-icuio --disable-tools
  mkdir -p lib bin
  for part in stubdata common data; do make -C "$part" -j "$jobs"; done
  make -C common install
  make -C data install
  make install-pkgconfig
  # The data library is put among the programs, without the "lib" of its
  # name.
  mv "$prefix/bin/sicudt.a" "$prefix/lib/libsicudt.a"
  # Static ICU on Windows is named sicu*, which its .pc files do not say,
  # and its headers must know that they are not importing from a DLL.
  sed -i -e 's/-licu/-lsicu/g' -e 's/^Cflags: /Cflags: -DU_STATIC_IMPLEMENTATION /' "$prefix"/lib/pkgconfig/icu-*.pc
}
build_libpng() { configure_build && make -j "$jobs" && make install; }
build_freetype() {
  cmake_build . -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_DISABLE_HARFBUZZ=ON
}
build_harfbuzz() {
  meson setup _build --cross-file "$prefix/share/quorvane/meson-cross.ini" --prefix="$prefix" \
    --libdir=lib --buildtype=release --default-library=static -Dfreetype=enabled -Dglib=disabled \
    -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled -Dgraphite2=disabled -Dgdi=disabled \
    -Ddirectwrite=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
  meson compile -C _build -j "$jobs"
  meson install -C _build
}
build_pixman() {
  configure_build --disable-gtk --disable-libpng --disable-openmp
  make -C pixman -j "$jobs" && make -C pixman install && make install-pkgconfigDATA
}
build_cairo() {
  # A static cairo gets no DllMain to set up its Windows critical sections
  # before they are used; the pthread mutexes it has for other systems
  # start out set up.
  sed -i 's|^#elif defined(_WIN32) /\*\**/$|#elif 0 /* Windows critical sections need a DllMain */|' \
    src/cairo-mutex-impl-private.h
  grep -q 'need a DllMain' src/cairo-mutex-impl-private.h
  # Debian's patches change the build files, so they are made anew, as Debian
  # does; the documentation's macros are in the source already.
  GTKDOCIZE=true autoreconf -fi
  configure_build --disable-xlib --disable-xcb --disable-ft --disable-fc --disable-gobject --disable-trace \
    --disable-interpreter --disable-script --disable-ps --disable-pdf --disable-svg --disable-full-testing \
    --enable-png --enable-win32
  # Debian's patch names the exported symbols a second way, which libtool
  # refuses beside the Windows .def file; a static library exports nothing.
  make -C src -j "$jobs" export_symbols=
  make -C src install export_symbols=
  # Its warning flags turn on source fortification, whose checks mingw-w64
  # keeps in libssp; the pkg-config file does not say so.
  sed -i '/^Libs.private:/ s/$/ -lssp/' "$prefix/lib/pkgconfig/cairo.pc"
}
build_flac() {
  cmake_build . -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF
  # Built with stack protection and source fortification, whose checks
  # mingw-w64 keeps in libssp; the pkg-config file does not say so.
  sed -i '/^Libs.private:/ s/$/ -lssp/' "$prefix/lib/pkgconfig/flac.pc"
}
build_soxr() {
  # Its build writes the pkg-config file everywhere but on Windows; the tool
  # finds soxr by it.
  sed -i 's/^elseif (NOT WIN32)$/else ()/' src/CMakeLists.txt
  cmake_build . -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  [ -f "$prefix/lib/pkgconfig/soxr.pc" ]
}
build_kissfft() {
  # Its build takes the install folders from GNUInstallDirs on Unix only;
  # elsewhere they would be empty and name the root.
  cmake_build . -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include
  [ -f "$prefix/lib/pkgconfig/kissfft-float.pc" ]
}
# HTTP and HTTPS (through Schannel) only, with proxies, and none of the
# features the engine client leaves unused.
build_curl() {
  cmake_build . -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_LIBPSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_COOKIES=ON \
    -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON \
    -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_GETOPTIONS=ON -DENABLE_UNIX_SOCKETS=OFF
}

# WAV only: the tests read and write no other format through it.
build_sndfile() {
  cmake_build . -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
}
build_ebur128() { cmake_build . -DENABLE_INTERNAL_QUEUE_H=ON -DBUILD_STATIC_LIBS=ON; }


toolchain_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      libz-mingw-w64-dev
    cat "$toolchain"
    declare -f cmake_build configure_build write_helpers build_library save_notices
  } | sha256sum | cut -c1-16
}



# Builds one stale entry "name:package" (for build_stale).
build_entry() {
  local name=${1%%:*} pkg=${1#*:}
  if [[ $pkg == @* ]]; then
    build_library "$name" "$pkg" "${keys[$name]}" "$(dpkg-query -W -f='${Version}' "${pkg#@}")"
  else
    # shellcheck disable=SC2086 # the versions are words
    build_library "$name" "$pkg" "${keys[$name]}" ${versions[$pkg]}
  fi
}

main() {
  install_packages "bookworm:$src_sources"
  # Every version the index offers, newest first; the newest is the key's.
  declare -A versions keys
  local pkg v
  while read -r pkg v; do versions[$pkg]+="$v "; done < <(source_versions)
  local base entry name newest stale=()
  base=$(toolchain_key)
  for entry in "${libraries[@]}"; do
    name=${entry%%:*}
    pkg=${entry#*:}
    if [[ $pkg == @* ]]; then
      newest=$(dpkg-query -W -f='${Version}' "${pkg#@}")
    else
      newest=${versions[$pkg]%% *}
    fi
    [ -n "$newest" ] || { echo "windows: no source package $pkg in apt's index" >&2; exit 1; }
    key_entry "$entry" "$newest" "$base"
  done
  # An unchanged prefix is not written to, so any user may run this.
  if ((${#stale[@]} == 0)); then
    echo "windows: libraries ready in $prefix (all up to date)"
    return 0
  fi
  prepare_prefix
  build_stale
  echo "windows: libraries ready in $prefix ($((SECONDS - started)) s)"
}

main "$@"
