#!/usr/bin/env bash
# The built tool on CPUs without AVX-512 (Haswell: AVX2) and without AVX
# (Nehalem: SSE4.2 only), emulated by qemu-user: the engine must pick a unit
# the CPU has, and every unit renders bit-identically to the native run.
#
# usage: other_cpus.sh PATH/TO/vorlune
set -euo pipefail

tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

if ! command -v qemu-x86_64 >/dev/null; then
  echo "FAIL: qemu-x86_64 missing (scripts/setup installs qemu-user)" >&2
  exit 1
fi

# A quarter second of 16-bit stereo noise at 48 kHz.
# shellcheck source=../support/wav.sh
source "$(dirname "$0")/../support/wav.sh"
wav "$work/in.wav" 48000 2 n12000

render() { # runner..., output
  local out="${*: -1}"
  "${@:1:$#-1}" render "$work/in.wav" "$out" --set open=60 --tail 0.25 >"$work/log" 2>&1 \
    || { echo "FAIL: render with ${*:1:$#-1}: $(tail -n 3 "$work/log")" >&2; exit 1; }
}

render "$tool" "$work/native.wav"
for cpu in Haswell Nehalem; do
  render qemu-x86_64 -cpu "$cpu" "$tool" "$work/$cpu.wav"
  if ! cmp -s "$work/native.wav" "$work/$cpu.wav"; then
    echo "FAIL: the render on $cpu differs from the native one" >&2
    exit 1
  fi
  echo "ok: $cpu renders bit-identically to this CPU"
done
