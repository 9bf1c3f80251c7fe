#!/usr/bin/env bash
# `make` for a machine that may not have it yet (a fresh Debian with only
# git): installs the make package alone if it is missing, then runs make with
# the arguments given.
#   ./make.sh demo    ./make.sh test    (then plain `make ...` works too)
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  echo "make.sh: installing make"
  if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends make
fi
exec make "$@"
