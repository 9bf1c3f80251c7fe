#!/usr/bin/env bash
# The built plug-in binaries export their entry points and nothing else.
#   exported_symbols.sh LV2_SO VST3_SO [CLAP]
set -euo pipefail
# shellcheck source=../../scripts/lib/arch.sh
source "$(dirname "$0")/../../scripts/lib/arch.sh"
fail=0
check() {
  local binary=$1 expected=$2 actual
  binary_arch "$binary"
  actual=$("${tools}nm" -D --defined-only "$binary" | awk '{ print $3 }' | sort | tr '\n' ' ')
  if [ "$actual" = "$expected" ]; then
    echo "ok: $(basename "$binary") exports $actual"
  else
    echo "FAIL: $binary exports: $actual"
    echo "      expected:       $expected"
    fail=1
  fi
}
check "$1" "lv2_descriptor lv2ui_descriptor "
check "$2" "GetPluginFactory ModuleEntry ModuleExit "
[ $# -lt 3 ] || check "$3" "clap_entry "
exit $fail
