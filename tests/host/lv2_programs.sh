#!/usr/bin/env bash
# The programs outside DAWs that Linux users host an LV2 in, from Debian's
# own packages, each rendering Vorlune float for float as `vorlune render`
# does with the same settings: ffmpeg's lv2 filter, a GStreamer pipeline,
# ecasound, lilv's lv2apply (these two pass no LV2 feature at all) and
# PipeWire's filter-chain. Each program runs the same cases: the defaults,
# all eight set, OPENING alone, and a mono file at 48, 44.1 and 96 kHz.
#
# usage: lv2_programs.sh PROGRAM BUNDLE URI TOOL
#   PROGRAM: ffmpeg, gstreamer, ecasound, lv2apply or pipewire
set -euo pipefail
program="$1" bundle="$(realpath "$2")" uri="$3" tool="$4"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
cleanup() {
  # A PipeWire daemon of the test's own, if one was started.
  # shellcheck disable=SC2086
  [ -n "${daemons:-}" ] && kill -- $daemons 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$program: FAIL: $*" >&2; exit 1; }
# shellcheck source=../support/wav.sh
source "$here/../support/wav.sh"
# shellcheck source=lv2_pipewire.sh
source "$here/lv2_pipewire.sh"

mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH="$work/lv2" HOME="$work"

# Float files, so that every program reads and writes the very samples the
# tool does (each keeps, or is told, 32-bit float), at a quarter of full
# scale: ecasound limits what it writes to full scale, and a reverb's peaks
# pass it.
wav "$work/stereo16.wav" 48000 2 n45056 s24576
wav "$work/mono48-16.wav" 48000 1 n45056 s24576
wav "$work/mono44-16.wav" 44100 1 n22050 s11025
wav "$work/mono96-16.wav" 96000 1 n48000 s24000
for f in stereo mono48 mono44 mono96; do
  src="$work/$f.wav"
  [ "$f" = stereo ] && src16="$work/stereo16.wav" || src16="$work/$f-16.wav"
  sox "$src16" -e floating-point -b 32 "$src" vol 0.25
done

# The cases: name, input, settings (ID=VALUE, space-separated).
cases=(
  "defaults|stereo|"
  "all-eight|stereo|open=70 mix=60 size=25 diffusion=40 spread=90 feedback=5 modDepth=2.5 modRate=70"
  "opening-alone|stereo|open=80"
  "mono|mono48|"
  "mono-44k|mono44|"
  "mono-96k|mono96|open=20 mix=100"
)

# Every control port's default, in port order, as the bundle states them
# (ecasound takes a value for each, by position, the output latency's too,
# which has none: 0).
defaults() {
  lv2info "$uri" | awk '
    function emit() { if (control) print symbol, (value == "" ? 0 : value) }
    /^\tPort [0-9]+:/ { emit(); control = 0; value = "" }
    /lv2core#ControlPort/ { control = 1 }
    /^\t\tSymbol:/ { symbol = $2 }
    /^\t\tDefault:/ { value = $2 }
    END { emit() }'
}

# The value a case gives a symbol, or nothing.
setting() {
  local s
  for s in $2; do [ "${s%%=*}" = "$1" ] && { echo "${s#*=}"; return; }; done
  return 0
}

render_ffmpeg() { # IN OUT SETTINGS CHANNELS
  local controls="" s filter
  for s in $3; do controls="${controls:+$controls|}$s"; done
  filter="lv2=p=${uri//:/\\\\:}${controls:+:c=$controls}"
  # ffmpeg makes a mono file stereo at -3 dB unless told to copy it.
  [ "$4" = 1 ] && filter="pan=stereo|c0=c0|c1=c0,$filter"
  ffmpeg -nostdin -v error -y -i "$1" -af "$filter" -c:a pcm_f32le "$2"
}

render_gstreamer() {
  local element props=()
  element="$(gst-inspect-1.0 lv2 2>/dev/null | awk -F': ' '/: Vorlune$/ { gsub(/^ +/, "", $1); print $1 }')"
  [ -n "$element" ] || fail "GStreamer lists no Vorlune element: $(gst-inspect-1.0 lv2 2>&1 | tail -n 3)"
  read -r -a props <<< "$3"
  gst-launch-1.0 -q filesrc location="$1" ! wavparse ! audioconvert ! audio/x-raw,format=F32LE,channels=2 \
    ! "$element" "${props[@]}" ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$2"
}

render_ecasound() {
  local values="" symbol value rate
  while read -r symbol value; do
    [ -n "$(setting "$symbol" "$3")" ] && value="$(setting "$symbol" "$3")"
    values="$values,$value"
  done < <(defaults)
  rate="$(soxi -r "$1")"
  # A mono file is copied to both channels.
  local copy=()
  [ "$4" = 1 ] && copy=(-chcopy:1,2)
  # Every control is given: ecasound starts each at 0, not at its default.
  ecasound -q -f:f32_le,"$4","$rate" -i "$1" "${copy[@]}" -f:f32_le,2,"$rate" -o "$2" -elv2:"$uri$values" \
    > "$work/ecasound.log" 2>&1 || fail "ecasound: $(tail -n 3 "$work/ecasound.log")"
}

render_lv2apply() {
  local s args=()
  for s in $3; do args+=(-c "${s%%=*}" "${s#*=}"); done
  lv2apply -i "$1" -o "$2" "${args[@]}" "$uri" > "$work/lv2apply.log" 2>&1 \
    || fail "lv2apply: $(tail -n 3 "$work/lv2apply.log")"
}

case "$program" in
  ffmpeg) need=(ffmpeg) ;;
  gstreamer) need=(gst-launch-1.0 gst-inspect-1.0) ; export GST_REGISTRY="$work/gst-registry.bin" ;;
  ecasound) need=(ecasound lv2info) ;;
  lv2apply) need=(lv2apply) ;;
  pipewire) need=(pipewire pw-cat pw-record pw-link wireplumber dbus-run-session) ;;
  *) fail "unknown program (ffmpeg, gstreamer, ecasound, lv2apply, pipewire)" ;;
esac
for p in "${need[@]}"; do
  command -v "$p" >/dev/null || fail "$p missing (scripts/setup installs it for the tests)"
done
[ "$program" = pipewire ] && start_pipewire

for c in "${cases[@]}"; do
  IFS='|' read -r name input settings <<< "$c"
  options=()
  for s in $settings; do options+=(--set "$s"); done
  "$tool" render "$work/$input.wav" "$work/tool.wav" --tail "${tail:-0}" "${options[@]}" > /dev/null
  channels="$(soxi -c "$work/$input.wav")"
  rm -f "$work/out.wav"
  # PipeWire's graph runs at 48 kHz, and would resample the others.
  [ "$program" = pipewire ] && [ "$(soxi -r "$work/$input.wav")" != 48000 ] && continue
  "render_$program" "$work/$input.wav" "$work/out.wav" "$settings" "$channels" \
    || fail "$name: the program failed"
  python3 "$here/../support/same_floats.py" "$work/tool.wav" "$work/out.wav" "$program, $name"
done
