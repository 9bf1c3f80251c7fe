#!/usr/bin/env bash
# The arm64 build renders the same samples as the x86-64 build: the tool of
# each renders a set of short cases (settings, channel counts, rates, block
# sizes, a sleep and a wake), the arm64 one under qemu-aarch64, and the files
# must be equal byte for byte; so must a fixed signal through each build's LV2
# bundle in the lilv host of its own architecture.
#
#   same_samples.sh X86_64_BUILD_DIR ARM64_BUILD_DIR
set -euo pipefail
native="$(cd "${1:?usage: same_samples.sh X86_64_BUILD_DIR ARM64_BUILD_DIR}" && pwd)"
arm="$(cd "${2:?}" && pwd)"

work="$(mktemp -d /tmp/vorlune-samples.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"
fail() { echo "same-samples: FAIL: $*" >&2; exit 1; }
command -v qemu-aarch64 >/dev/null || fail "qemu-aarch64 missing (scripts/setup installs qemu-user)"

# shellcheck source=../support/wav.sh
source "$(dirname "$0")/../support/wav.sh"
wav "$work/stereo48.wav" 48000 2 n12000
wav "$work/mono48.wav" 48000 1 n12000
wav "$work/stereo44.wav" 44100 2 n11025
wav "$work/stereo96.wav" 96000 2 n24000
# A burst, a silence in which a short tail dies and the engine falls asleep,
# and a burst that wakes it.
wav "$work/sleep.wav" 48000 2 n4800 s288000 n4800

maxima=(--set size=100 --set diffusion=100 --set spread=100 --set feedback=99 --set modDepth=5 --set modRate=100)
cases=(
  "defaults|stereo48.wav|"
  "opening-0-maxima|stereo48.wav|--set open=0 ${maxima[*]}"
  "opening-100-maxima|stereo48.wav|--set open=100 ${maxima[*]}"
  "mono|mono48.wav|--set open=70"
  "44k1|stereo44.wav|--set open=70"
  "96k|stereo96.wav|--set open=70"
  "block-1|stereo48.wav|--set open=70 --block 1"
  "block-37|stereo48.wav|--set open=70 --block 37"
  "block-4096|stereo48.wav|--set open=70 --block 4096"
  "sleep-and-wake|sleep.wav|--set open=0 --set size=0 --set diffusion=0 --set feedback=0 --tail 0.5"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name input options <<< "$c"
  [[ "$options" == *--tail* ]] || options="$options --tail 0.25"
  # shellcheck disable=SC2086 # the options are words
  "$native/vorlune" render "$work/$input" "$work/$name.x86_64.wav" $options > "$work/log" 2>&1 \
    || fail "$name: the x86-64 render: $(tail -n 3 "$work/log")"
  # shellcheck disable=SC2086
  qemu-aarch64 "$arm/vorlune" render "$work/$input" "$work/$name.aarch64.wav" $options > "$work/log" 2>&1 \
    || fail "$name: the arm64 render: $(tail -n 3 "$work/log")"
  cmp -s "$work/$name.x86_64.wav" "$work/$name.aarch64.wav" || fail "$name: the arm64 render differs from the x86-64 one"
  echo "same-samples: $name: identical"
done

# The sleep case slept: between the bursts, the output holds at least a
# second of exact zeros (32-bit float WAV: 8 zero bytes a frame).
zeros="$(od -An -v -tx1 -w8 "$work/sleep-and-wake.x86_64.wav" | awk '
  $0 == " 00 00 00 00 00 00 00 00" { if (++run > best) best = run; next } { run = 0 } END { print best + 0 }')"
[ "$zeros" -ge 48000 ] || fail "sleep-and-wake: no second of silence between the bursts ($zeros frames): the engine never slept"

uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$native/Vorlune_artefacts/Release/LV2/Vorlune.lv2/manifest.ttl" | head -n 1)"
"$native/tests/vorlune_lv2_render" "$native/Vorlune_artefacts/Release/LV2/Vorlune.lv2" "$uri" "$work/lv2.x86_64.f32" \
  || fail "the x86-64 LV2 render"
qemu-aarch64 "$arm/tests/vorlune_lv2_render" "$arm/Vorlune_artefacts/Release/LV2/Vorlune.lv2" "$uri" "$work/lv2.aarch64.f32" \
  || fail "the arm64 LV2 render"
cmp -s "$work/lv2.x86_64.f32" "$work/lv2.aarch64.f32" || fail "the arm64 LV2 renders differently from the x86-64 one"
echo "same-samples: the arm64 LV2 in an arm64 lilv host: identical"
