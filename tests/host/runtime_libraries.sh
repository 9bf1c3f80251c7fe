#!/usr/bin/env bash
# The shipped binaries need at run time only glibc, libfreetype, libfontconfig
# and, for the standalone app, libasound: the C++ runtime and the codecs are
# inside them, and X11 and JACK are opened at run time. None needs a glibc
# newer than 2.35 (Ubuntu 22.04); prints the highest version each needs.
#   runtime_libraries.sh BINARY...
set -euo pipefail
# shellcheck source=../../scripts/lib/arch.sh
source "$(dirname "$0")/../../scripts/lib/arch.sh"
libraries=" libc.so.6 libm.so.6 libfreetype.so.6 libfontconfig.so.1 libasound.so.2 "
fail=0
for binary in "$@"; do
  binary_arch "$binary" || { fail=1; continue; }
  allowed="$libraries $loader "
  objdump="${tools}objdump"
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  glibc=$($objdump -T "$binary" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
  for lib in $needed; do
    case "$allowed" in
      *" $lib "*) ;;
      *) echo "FAIL: $(basename "$binary") needs $lib"; fail=1 ;;
    esac
  done
  if $objdump -T "$binary" | grep -q 'GLIBCXX_\|CXXABI_'; then
    echo "FAIL: $(basename "$binary") binds the system's C++ runtime"
    fail=1
  fi
  if [ "$(printf '%s\n' "$glibc" GLIBC_2.35 | sort -V | tail -n 1)" != GLIBC_2.35 ]; then
    echo "FAIL: $(basename "$binary") needs $glibc:"
    $objdump -T "$binary" | grep "$glibc"
    fail=1
  fi
  echo "$(basename "$binary"): needs $needed(highest $glibc)"
done
exit $fail
