# Fetches a Debian source package through a private apt state (the system's
# apt configuration is never touched) and unpacks it with Debian's patches.
# Sourced by the set-up scripts.
#
#   debian_source SUITE PACKAGE VERSION_PREFIX ORIG_TARBALL SHA256 DEST
#
# The archive keeps only the current Debian revision of a package, so the
# newest VERSION_PREFIX* revision is looked up and the upstream tarball,
# which does not change between revisions, is what is pinned. Downloads are
# kept in a per-user cache so that fresh clones reuse them.

# shellcheck source=debian-mirror.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"

debian_source() {
  local suite="$1" package="$2" prefix="$3" orig="$4" sha256="$5" dest="$6"
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/vorlune/debian-src/$suite"
  local aptstate="$cache/apt" download="$cache/download/$package"
  mkdir -p "$aptstate/lists/partial" "$aptstate/cache/archives/partial" "$download"
  local mirror
  mirror="$(debian_mirror)" || return 1
  echo "deb-src $mirror $suite main" > "$aptstate/sources.list"
  local apt_opts=(
    -o "Dir::Etc::sourcelist=$aptstate/sources.list"
    -o "Dir::Etc::sourceparts=/nonexistent"
    -o "Dir::State::Lists=$aptstate/lists"
    -o "Dir::Cache=$aptstate/cache"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=root"
  )
  sha_ok() { [ -f "$1" ] && echo "$sha256  $1" | sha256sum -c --status; }

  (
    cd "$download"
    if ! sha_ok "$orig" || ! ls ./*.dsc >/dev/null 2>&1; then
      echo "setup: fetching the $package source package from Debian ($suite)"
      apt-get "${apt_opts[@]}" -q update >/dev/null
      local version
      version="$(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' \
                 | grep -F "$prefix" | sort -V | tail -n 1)"
      if [ -z "$version" ]; then
        echo "setup: no $package ${prefix}* source package found in $suite" >&2
        exit 1
      fi
      rm -f ./*
      apt-get "${apt_opts[@]}" -q source --download-only "$package=$version" >/dev/null
    fi
    if ! sha_ok "$orig"; then
      echo "setup: $orig does not match the pinned sha256" >&2
      exit 1
    fi
    local dsc
    dsc="$(ls ./*.dsc | sort -V | tail -n 1)"
    if ! grep -q "$sha256" "$dsc"; then
      echo "setup: $dsc does not list the pinned tarball" >&2
      exit 1
    fi
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
  )
}
