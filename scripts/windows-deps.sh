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
# Heavy steps run under `nice -n 19` with at most $QRN_WIN_JOBS (6) jobs.
set -euo pipefail

prefix=${QRN_WIN_PREFIX:-/opt/quorvane-win}
jobs=${QRN_WIN_JOBS:-6}
host=x86_64-w64-mingw32
repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$repo/cmake/windows-cross.cmake"
started=$SECONDS

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

apt_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine64 wine
  cmake ninja-build meson pkg-config autoconf automake libtool make dpkg-dev xz-utils
  g++ python3 perl unicode-data libboost1.74-dev
)
src_sources=/etc/apt/sources.list.d/quorvane-src.sources

# Source packages, in build order: name of the library here, Debian source
# package.
libraries=(
  fmt:fmtlib
  nlohmann_json:nlohmann-json3
  tomlplusplus:@libtomlplusplus-dev
  cli11:cli11
  googletest:googletest
  re2:re2
  icu:icu
  libpng:libpng1.6
  freetype:freetype
  harfbuzz:harfbuzz
  pixman:pixman
  cairo:cairo
  flac:flac
  soxr:libsoxr
  kissfft:kissfft
  curl:curl
  boost:@libboost1.74-dev
  # Independent references that the tests check ours against.
  sndfile:libsndfile
  ebur128:libebur128
)
# Which libraries each one builds on (its key includes theirs).
declare -A deps=(
  [freetype]=libpng [harfbuzz]=freetype [cairo]="pixman libpng"
)

install_packages() {
  local missing=() p installed
  # One query for all: it fails for a package it does not know, but still
  # lists the others.
  installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${apt_packages[@]}" 2> /dev/null |
    awk '/ install ok installed$/ { printf "%s ", $1 }' || true)"
  for p in "${apt_packages[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  local need_update=0
  if [ ! -f "$src_sources" ]; then
    # Only the source lines of the mirror this machine already uses, signed
    # by the same Debian archive key, so apt verifies what it fetches.
    local mirror
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2> /dev/null || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    printf '%s\n' "Types: deb-src" "URIs: $mirror" "Suites: bookworm bookworm-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" "Types: deb-src" \
      "URIs: ${mirror%/debian}/debian-security" "Suites: bookworm-security" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | "${sudo_cmd[@]}" tee "$src_sources" > /dev/null
    need_update=1
  fi
  # The source index answers only after an update that saw the source lines.
  apt-cache showsrc fmtlib 2> /dev/null | grep -q '^Package:' || need_update=1
  if ((need_update)) || ((${#missing[@]})); then
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  fi
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}"
  fi
}

# "package version" for every source package, all versions the index
# offers, newest first.
source_versions() {
  local names=() entry
  for entry in "${libraries[@]}"; do
    [[ ${entry#*:} == @* ]] || names+=("${entry#*:}")
  done
  apt-cache showsrc "${names[@]}" | awk '/^Package:/ { pkg = $2 } /^Version:/ { print pkg, $2 }' | sort -u |
    sort_debian_versions
}
# Sorts "package version" lines newest first, by dpkg's rules (epochs,
# tildes, security suffixes).
sort_debian_versions() {
  local lines=() i j tmp pa va pb vb
  mapfile -t lines
  for ((i = 1; i < ${#lines[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      read -r pa va <<< "${lines[j - 1]}"
      read -r pb vb <<< "${lines[j]}"
      if [[ $pa > $pb ]] || { [ "$pa" = "$pb" ] && dpkg --compare-versions "$va" lt "$vb"; }; then
        tmp=${lines[j - 1]}; lines[j - 1]=${lines[j]}; lines[j]=$tmp
      else
        break
      fi
    done
  done
  ((${#lines[@]} == 0)) || printf '%s\n' "${lines[@]}"
}

# Downloads one file named by `apt-get source --print-uris`; apt's helper
# checks it against the hash of the signed index.
fetch_file() {
  local uri=$1 file=$2 hash=$3 dir=$4
  [ -f "$dir/$file" ] && return 0
  /usr/lib/apt/apt-helper -qq download-file "$uri" "$dir/$file.part" "$hash" > /dev/null 2>&1 || return 1
  mv "$dir/$file.part" "$dir/$file"
}

# Fetches source package $1 at the newest of the versions $2... whose files
# all download, and unpacks it with Debian's patches into $dest. Where no
# version has its Debian part on the mirror, the newest original tarball is
# unpacked alone. Sets `origin` to what was unpacked.
unpack_source() {
  local pkg=$1 dest=$2
  shift 2
  local version uri file hash cache ok orig_dir="" orig_version=""
  rm -rf "$dest"
  for version in "$@"; do
    cache="$prefix/sources/$pkg/$version"
    mkdir -p "$cache"
    ok=1
    local origs=()
    while read -r uri file _ hash; do
      uri=${uri//\'/}
      if fetch_file "$uri" "$file" "$hash" "$cache"; then
        [[ $file == *.orig.tar.* ]] && origs+=("$file")
      else
        ok=0
      fi
    done < <(apt-get source --print-uris -qq "$pkg=$version")
    if ((ok)); then
      dpkg-source --no-copy -x "$cache/${pkg}_${version#*:}.dsc" "$dest" > "$dest.unpack.log" 2>&1 ||
        { cat "$dest.unpack.log" >&2; return 1; }
      origin="Debian source package $pkg $version"
      return 0
    fi
    if [ -z "$orig_dir" ] && ((${#origs[@]})); then
      orig_dir=$cache orig_version=$version
    fi
  done
  [ -n "$orig_dir" ] || { echo "no source of $pkg could be fetched" >&2; return 1; }
  mkdir -p "$dest"
  # The main tarball, not the further ones named *.orig-{part}.tar.*.
  local tarball
  for tarball in "$orig_dir"/*.orig.tar.*; do break; done
  tar -xf "$tarball" -C "$dest" --strip-components=1
  origin="original tarball of Debian's $pkg $orig_version (its Debian part is not on the mirror)"
}

quiet() { nice -n 19 "$@"; }
cmake_build() {
  local src=$1
  shift
  quiet cmake -S "$src" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  quiet cmake --build _build -j "$jobs"
  quiet cmake --install _build
}
configure_build() {
  quiet ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@"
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
  quiet make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  cmake_build . -DRE2_BUILD_TESTING=OFF
  # This release's CMake installs no pkg-config file; the tool finds RE2 by one.
  [ -f "$prefix/lib/pkgconfig/re2.pc" ] ||
    printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: re2' \
      'Description: RE2 is a fast, safe, thread-friendly regular expression engine.' 'Version: 0.0.0' \
      'Cflags: -I${includedir}' 'Libs: -L${libdir} -lre2' 'Libs.private: -pthread' > "$prefix/lib/pkgconfig/re2.pc"
}
build_icu() {
  # ICU builds its data with its own tools, so a build for this machine comes first.
  local top=$PWD
  mkdir native cross
  cd "$top/native"
  quiet ../source/runConfigureICU Linux --disable-tests --disable-samples --disable-extras --disable-layoutex
  quiet make -j "$jobs"
  cd "$top/cross"
  quiet ../source/configure --host=$host --prefix="$prefix" --with-cross-build="$top/native" --enable-static \
    --disable-shared --with-data-packaging=static --disable-tests --disable-samples --disable-extras \
    --disable-layoutex
  # Static ICU on Windows is named sicu*, while its own tools, which make the
  # data library, link icu*.
  mkdir -p lib
  for part in uc in tu dt io test; do ln -sf "libsicu$part.a" "lib/libicu$part.a"; done
  ln -sf libsicudt.a stubdata/libicudt.a
  quiet make -j "$jobs"
  make install
  # The data library is put among the programs, without the "lib" of its
  # name, over which a stub is installed.
  mv "$prefix/bin/sicudt.a" "$prefix/lib/libsicudt.a"
  # Static ICU on Windows is named sicu*, which its .pc files do not say,
  # and its headers must know that they are not importing from a DLL.
  sed -i -e 's/-licu/-lsicu/g' -e 's/^Cflags: /Cflags: -DU_STATIC_IMPLEMENTATION /' "$prefix"/lib/pkgconfig/icu-*.pc
  # The data must be the real one, not the stub that stands in for it.
  [ "$(stat -c %s "$prefix/lib/libsicudt.a")" -gt 1000000 ]
}
build_libpng() { configure_build && quiet make -j "$jobs" && make install; }
build_freetype() {
  cmake_build . -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_DISABLE_HARFBUZZ=ON
}
build_harfbuzz() {
  quiet meson setup _build --cross-file "$prefix/share/quorvane/meson-cross.ini" --prefix="$prefix" \
    --libdir=lib --buildtype=release --default-library=static -Dfreetype=enabled -Dglib=disabled \
    -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled -Dgraphite2=disabled -Dgdi=disabled \
    -Ddirectwrite=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
  quiet meson compile -C _build -j "$jobs"
  meson install -C _build
}
build_pixman() {
  configure_build --disable-gtk --disable-libpng --disable-openmp
  quiet make -C pixman -j "$jobs" && make -C pixman install && make install-pkgconfigDATA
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
  GTKDOCIZE=true quiet autoreconf -fi
  configure_build --disable-xlib --disable-xcb --disable-ft --disable-fc --disable-gobject --disable-trace \
    --disable-interpreter --disable-script --disable-ps --disable-pdf --disable-svg --disable-full-testing \
    --enable-png --enable-win32
  # Debian's patch names the exported symbols a second way, which libtool
  # refuses beside the Windows .def file; a static library exports nothing.
  quiet make -C src -j "$jobs" export_symbols=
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
build_curl() {
  cmake_build . -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF
}

# WAV only: the tests read and write no other format through it.
build_sndfile() {
  cmake_build . -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
}
build_ebur128() { cmake_build . -DENABLE_INTERNAL_QUEUE_H=ON -DBUILD_STATIC_LIBS=ON; }

# Files the recipes share: the pkg-config that sees only the prefix (always
# --static, since every library here is a static one) and meson's cross file.
write_helpers() {
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/share/quorvane"
  cat > "$prefix/bin/$host-pkg-config" << EOF
#!/bin/sh
PKG_CONFIG_LIBDIR='$prefix/lib/pkgconfig:$prefix/share/pkgconfig:/usr/$host/lib/pkgconfig' \\
PKG_CONFIG_SYSROOT_DIR= exec pkg-config --static "\$@"
EOF
  chmod 755 "$prefix/bin/$host-pkg-config"
  cat > "$prefix/share/quorvane/meson-cross.ini" << EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = '$prefix/bin/$host-pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

toolchain_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      libz-mingw-w64-dev
    cat "$toolchain"
    declare -f cmake_build configure_build write_helpers
  } | sha256sum | cut -c1-16
}

# Ensures the prefix is ours to write and holds the shared helpers.
prepare_prefix() {
  if [ ! -d "$prefix" ] || [ ! -w "$prefix" ]; then
    "${sudo_cmd[@]}" mkdir -p "$prefix"
    "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$prefix"
  fi
  mkdir -p "$prefix/stamps" "$prefix/logs" "$prefix/work"
  write_helpers
}

# Builds library $1 from source package $2 (versions $4..., newest first)
# and stamps it with key $3.
build_library() {
  local name=$1 pkg=$2 key=$3 work="$prefix/work/$1" t0=$SECONDS origin
  shift 3
  rm -f "$prefix/stamps/$name"
  if [[ $pkg == @* ]]; then
    rm -rf "$work" && mkdir -p "$work"
    origin="Debian's installed ${pkg#@} $*"
  else
    unpack_source "$pkg" "$work" "$@"
  fi
  echo "windows: building $name from $origin"
  # In the background and waited for, so that `set -e` holds in the recipe
  # (a subshell tested by `if` would run on past a failing step).
  (cd "$work"; "build_$name") > "$prefix/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -40 "$prefix/logs/$name.log" >&2
    echo "windows: building $name failed; the whole log is $prefix/logs/$name.log" >&2
    exit 1
  fi
  rm -rf "$work" "$work.unpack.log"
  printf '%s\t%s\n' "$((SECONDS - t0))" "$origin" > "$prefix/stamps/$name.built"
  echo "$key" > "$prefix/stamps/$name"
  echo "windows: $name built in $((SECONDS - t0)) s"
}

main() {
  install_packages
  # Every version the index offers, newest first; the newest is the key's.
  declare -A versions keys
  local pkg v
  while read -r pkg v; do versions[$pkg]+="$v "; done < <(source_versions)
  local base entry name dep newest stale=()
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
    keys[$name]=$({
      echo "$base $pkg $newest"
      declare -f "build_$name"
      for dep in ${deps[$name]:-}; do echo "${keys[$dep]}"; done
    } | sha256sum | cut -c1-16)
    [ "$(cat "$prefix/stamps/$name" 2> /dev/null)" = "${keys[$name]}" ] || stale+=("$entry")
  done
  # An unchanged prefix is not written to, so any user may run this.
  if ((${#stale[@]} == 0)); then
    echo "windows: libraries ready in $prefix (all up to date)"
    return 0
  fi
  prepare_prefix
  for entry in "${stale[@]}"; do
    name=${entry%%:*}
    pkg=${entry#*:}
    if [[ $pkg == @* ]]; then
      build_library "$name" "$pkg" "${keys[$name]}" "$(dpkg-query -W -f='${Version}' "${pkg#@}")"
    else
      # shellcheck disable=SC2086 # the versions are words
      build_library "$name" "$pkg" "${keys[$name]}" ${versions[$pkg]}
    fi
  done
  echo "windows: libraries ready in $prefix ($((SECONDS - started)) s)"
}

main "$@"
