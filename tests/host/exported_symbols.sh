#!/usr/bin/env bash
# The built plug-in binaries export their entry points and nothing else.
#   exported_symbols.sh LV2_SO VST3_SO
set -euo pipefail
# shellcheck source=elf_tools.sh
source "$(dirname "$0")/elf_tools.sh"
fail=0
check() {
  local binary=$1 expected=$2 actual
  actual=$("$(elf_tool nm "$binary")" -D --defined-only "$binary" | awk '{ print $3 }' | sort | tr '\n' ' ')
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
exit $fail
