#!/usr/bin/env bash
# Writes the notices of every library linked into quorvane.exe to the file
# $1: its name, version, licence, and the copyright and licence texts of its
# source, as scripts/windows-deps.sh kept them in the prefix, and those of
# the compiler's runtime and zlib from Debian's packages. With the linker's
# map of the program, $2, it first makes sure that every archive the program
# took code from has its entry here, and fails naming any that has none.
set -euo pipefail

prefix=${QRN_WIN_PREFIX:-/opt/quorvane-win}
out=$1
map=${2:-}

# name in the prefix | name shown | the licence under which it is used
libraries=(
  "icu|ICU|Unicode-DFS-2016 (the ICU licence)"
  "freetype|FreeType|FTL (the FreeType licence)"
  "harfbuzz|HarfBuzz|MIT-Modern-Variant (its \"Old MIT\")"
  "cairo|Cairo|MPL-1.1 (of its choice of LGPL-2.1 or MPL-1.1)"
  "pixman|pixman|MIT"
  "libpng|libpng|libpng-2.0"
  "flac|libFLAC|BSD-3-Clause (Xiph.Org)"
  "soxr|SoX Resampler (soxr)|LGPL-2.1-or-later"
  "kissfft|KISS FFT|BSD-3-Clause"
  "curl|libcurl|curl"
  "re2|RE2|BSD-3-Clause"
  "fmt|fmt|MIT"
  "tomlplusplus|toml++|MIT"
  "cli11|CLI11|BSD-3-Clause"
  "nlohmann_json|JSON for Modern C++ (nlohmann_json)|MIT"
  "boost|Boost (headers)|BSL-1.0"
)
# Debian package | name shown | licence
packages=(
  "libz-mingw-w64-dev|zlib|Zlib"
  "mingw-w64-x86-64-dev|mingw-w64 runtime and winpthreads|ZPL-2.1, MIT and others (below)"
  "gcc-mingw-w64-base|GCC runtime (libstdc++, libgcc, libssp)|GPL-3.0-or-later WITH GCC-exception-3.1"
)

# The entry that covers the archive $1 (a full path), or nothing.
entry_of() {
  case "$1" in
    "$prefix"/lib/*)
      case "${1##*/}" in
        libsicuuc.a | libsicudt.a) echo icu ;;
        libfreetype.a) echo freetype ;;
        libharfbuzz.a) echo harfbuzz ;;
        libcairo.a) echo cairo ;;
        libpixman-1.a) echo pixman ;;
        libpng.a | libpng16.a) echo libpng ;;
        libFLAC.a) echo flac ;;
        libsoxr.a) echo soxr ;;
        libkissfft-float.a) echo kissfft ;;
        libcurl.a) echo curl ;;
        libre2.a) echo re2 ;;
        libfmt.a) echo fmt ;;
      esac
      ;;
    */libz.a) echo zlib ;;
    /usr/lib/gcc/x86_64-w64-mingw32/*) echo "GCC runtime" ;;
    # The C runtime, winpthreads and the import libraries of Windows' DLLs.
    /usr/x86_64-w64-mingw32/lib/*) echo "mingw-w64 runtime" ;;
  esac
}

if [ -n "$map" ]; then
  unknown=()
  # GNU ld lists each archive member it took as "archive(member)"; the
  # program's own archives are the relative ones.
  while read -r archive; do
    [ -n "$(entry_of "$archive")" ] || unknown+=("$archive")
  done < <(sed -n 's/^\(\/[^(]*\.a\)(.*/\1/p' "$map" | sort -u | xargs -r realpath -m)
  if ((${#unknown[@]})); then
    printf 'no notice for an archive linked into the program: %s\n' "${unknown[@]}" >&2
    exit 1
  fi
fi

rule() { printf '%s\n' "================================================================================"; }

# The version of a library's origin line as build_library wrote it.
origin_version() {
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]/) { print $i; exit } }' <<< "$1"
}

{
  echo "quorvane.exe holds the following libraries, linked into it statically."
  echo "Each entry gives the library, the version of its source, the licence under"
  echo "which it is used, and the copyright and licence texts of that source."
  echo
  echo "soxr is under the GNU Lesser General Public License 2.1 or later. Its source"
  echo "is Debian's libsoxr source package of the version below. To relink"
  echo "quorvane.exe with a changed soxr, build that soxr as a static library into"
  echo "the library prefix of the quorvane source (scripts/windows-deps.sh,"
  echo "QRN_WIN_PREFIX), then run scripts/windows-build.sh, which links the"
  echo "program anew against it."
  for row in "${libraries[@]}"; do
    IFS='|' read -r name shown licence <<< "$row"
    dir="$prefix/share/notices/$name"
    [ -f "$dir/origin" ] || { echo "no notices of $name in $prefix" >&2; exit 1; }
    origin=$(cat "$dir/origin")
    echo
    rule
    echo "$shown $(origin_version "$origin")"
    echo "Source: $origin"
    echo "Licence: $licence"
    for file in "$dir"/*; do
      [ "${file##*/}" = origin ] && continue
      echo
      echo "--- ${file##*/} ---"
      cat "$file"
    done
  done
  for row in "${packages[@]}"; do
    IFS='|' read -r package shown licence <<< "$row"
    echo
    rule
    echo "$shown $(dpkg-query -W -f='${Version}' "$package")"
    echo "Source: Debian package $package"
    echo "Licence: $licence"
    echo
    echo "--- copyright ---"
    cat "/usr/share/doc/$package/copyright"
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
