# shellcheck shell=bash disable=SC2154 # prefix, host and apt_packages are the caller's
# Shared by the scripts that build for Windows from Debian's source packages
# (windows-deps.sh, windows-ffmpeg.sh): apt's source lines and signed index,
# fetching and unpacking a source package, the prefix and its keyed builds.
# A script sourcing this sets `prefix`, `jobs`, `host` and `apt_packages`.
# Some of these functions are digested into the build keys (`declare -f`),
# so a change of their text rebuilds what they build.

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Whether apt has downloaded the source index of Debian release $1 (e.g.
# "trixie-security"), which it does only in an update that saw its lines.
has_source_index() {
  compgen -G "/var/lib/apt/lists/*_dists_$1_*source_Sources*" > /dev/null
}

# "package version" for each of the source packages $2... that Debian
# release $1 offers (with its updates and security suites), every version,
# newest first: only that release's, whatever other source lines the
# machine has.
release_versions() {
  local release=$1
  shift
  # Lines "name | version | mirror suite/component Sources".
  apt-cache madison "$@" | awk -F' [|] ' -v r="$release" '
    $3 ~ / Sources$/ && split($3, w, " ") && w[2] ~ "^" r "(-updates|-security)?/" {
      gsub(/ /, "", $1); gsub(/ /, "", $2); print $1, $2
    }' | sort -u | sort_debian_versions
}

# Installs the missing packages of `apt_packages`, and makes apt's source
# index answer for each "release:file" argument, writing the source lines of
# the release (with its updates and security suites) to the file when it is
# not there yet.
install_packages() {
  local missing=() p installed
  # One query for all: it fails for a package it does not know, but still
  # lists the others.
  installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${apt_packages[@]}" 2> /dev/null |
    awk '/ install ok installed$/ { printf "%s ", $1 }' || true)"
  for p in "${apt_packages[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  local need_update=0 entry release file
  for entry in "$@"; do
    release=${entry%%:*}
    file=${entry#*:}
    if [ ! -f "$file" ]; then
      # Only the source lines of the mirror this machine already uses, signed
      # by the same Debian archive key, so apt verifies what it fetches.
      local mirror
      mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2> /dev/null || true)
      mirror=${mirror:-http://deb.debian.org/debian}
      printf '%s\n' "Types: deb-src" "URIs: $mirror" "Suites: $release $release-updates" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" "Types: deb-src" \
        "URIs: ${mirror%/debian}/debian-security" "Suites: $release-security" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | "${sudo_cmd[@]}" tee "$file" > /dev/null
      need_update=1
    fi
    has_source_index "$release" || need_update=1
  done
  if ((need_update)) || ((${#missing[@]})); then
    apt_get update -qq
  fi
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends \
      -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
  fi
}

# apt-get $@, after any other apt of the machine: an update does not wait
# for the lock of the package lists as an install waits for dpkg's, and the
# scripts that build for Windows run side by side.
apt_get() {
  until "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"; do
    pgrep -x 'apt-get|apt|dpkg' > /dev/null || return 1
    sleep 2
  done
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

# Ensures the prefix is ours to write and holds the shared helpers.
prepare_prefix() {
  if [ ! -d "$prefix" ] || [ ! -w "$prefix" ]; then
    "${sudo_cmd[@]}" mkdir -p "$prefix"
    "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$prefix"
  fi
  mkdir -p "$prefix/stamps" "$prefix/logs" "$prefix/work"
  write_helpers
}

# Keys entry $1 ("name:package") by the newest source version $2, the
# toolchain's key $3, its recipe and the keys of what it builds on (`deps`),
# into the caller's `keys`; adds it to the caller's `stale` when its stamp
# holds another key.
# shellcheck disable=SC2004 # `keys` is the caller's associative array
key_entry() {
  local entry=$1 newest=$2 base=$3 name=${1%%:*} pkg=${1#*:} dep
  keys[$name]=$({
    echo "$base $pkg $newest"
    declare -f "build_$name"
    for dep in ${deps[$name]:-}; do echo "${keys[$dep]}"; done
  } | sha256sum | cut -c1-16)
  [ "$(cat "$prefix/stamps/$name" 2> /dev/null)" = "${keys[$name]}" ] || stale+=("$entry")
}

# Builds library $1 from source package $2 (versions $4..., newest first)
# and stamps it with key $3. Its licence files go to share/notices/$1.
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
  (cd "$work" && "build_$name") > "$prefix/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -40 "$prefix/logs/$name.log" >&2
    echo "windows: building $name failed; the whole log is $prefix/logs/$name.log" >&2
    exit 1
  fi
  save_notices "$name" "$pkg" "$work" "$origin"
  rm -rf "$work" "$work.unpack.log"
  printf '%s\t%s\n' "$((SECONDS - t0))" "$origin" > "$prefix/stamps/$name.built"
  echo "$key" > "$prefix/stamps/$name"
  echo "windows: $name built in $((SECONDS - t0)) s"
}

# Keeps what library $1 (package $2, unpacked in $3, described by $4) says
# of its licence: Debian's copyright file, else the installed package's, and
# the upstream licence files at the top of its source.
save_notices() {
  local name=$1 pkg=$2 work=$3 origin=$4 dest="$prefix/share/notices/$1" file
  rm -rf "$dest"
  mkdir -p "$dest"
  echo "$origin" > "$dest/origin"
  if [[ $pkg == @* ]]; then
    cp "/usr/share/doc/${pkg#@}/copyright" "$dest/copyright"
  elif [ -f "$work/debian/copyright" ]; then
    cp "$work/debian/copyright" "$dest/copyright"
  fi
  for file in "$work"/{COPYING,COPYRIGHT,LICENSE,LICENCE,NOTICE,license}*; do
    [ -f "$file" ] && cp "$file" "$dest/"
  done
  for file in "$dest"/*; do
    [ "${file##*/}" = origin ] || return 0
  done
  echo "windows: $name has no licence file" >&2
  return 1
}

# Builds the caller's `stale` entries ("name:package") with `build_entry`,
# side by side, at most $parallel at once; each starts once the stale ones it
# builds on (`deps`) are built. After a failure the running builds finish and
# nothing new starts.
build_stale() {
  local -A state=() name_of=()
  local entry name dep ready pid running=0 failed=0
  for entry in "${stale[@]}"; do state[${entry%%:*}]=waiting; done
  while :; do
    for entry in "${stale[@]}"; do
      name=${entry%%:*}
      ((!failed && running < parallel)) || break
      [ "${state[$name]}" = waiting ] || continue
      ready=1
      for dep in ${deps[$name]:-}; do
        [ "${state[$dep]:-built}" = built ] || ready=0
      done
      ((ready)) || continue
      build_entry "$entry" &
      name_of[$!]=$name
      state[$name]=running
      running=$((running + 1))
    done
    ((running)) || break
    # bash's `wait -n` misses children that ended before it is called; a
    # child's own status stays until `wait` names it.
    sleep 1
    for pid in "${!name_of[@]}"; do
      kill -0 "$pid" 2> /dev/null && continue
      name=${name_of[$pid]}
      unset "name_of[$pid]"
      running=$((running - 1))
      if wait "$pid"; then
        state[$name]=built
      else
        state[$name]=failed
        failed=1
      fi
    done
  done
  ((!failed)) || { echo "windows: a build failed; see above" >&2; return 1; }
  for entry in "${stale[@]}"; do
    [ "${state[${entry%%:*}]}" = built ] || { echo "windows: ${entry%%:*} was not built" >&2; return 1; }
  done
}
