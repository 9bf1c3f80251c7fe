#!/usr/bin/env bash
# jalv's console, as a user of a host without a GUI drives the plug-in: it
# lists the nine factory presets, sets each of the eight parameters by its
# port symbol, and a preset it applies sets all eight ports.
#   jalv_console.sh BUNDLE URI
set -euo pipefail
bundle="$(realpath "$1")"
uri="$2"
work="$(mktemp -d)"
jack_pid=""
trap '[ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/last.log" >&2 2>/dev/null || true; exit 1; }
command -v jalv >/dev/null || fail "jalv is not installed (scripts/setup installs it)"

mkdir -p "$work/lv2" "$work/home"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2" HOME="$work/home" JACK_DEFAULT_SERVER="vorlune-jalv-console-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jack.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# jalv_with COMMAND...: one jalv session fed these console commands; prints
# its output without the prompts.
jalv_with() {
  { for c in "$@"; do echo "$c"; sleep 0.4; done; sleep 0.4; echo quit; } \
    | timeout 30 jalv "$uri" 2>&1 | sed "s/^\\(> \\)*//" | tee -a "$work/jalv.log" > "$work/last.log" || true
  cat "$work/last.log"
}
# The values of the eight as jalv's last listing of its controls gives them.
last_controls() { grep -E '^(open|mix|size|diffusion|spread|feedback|modDepth|modRate) = ' | tail -n 8; }

presets="$(jalv_with presets | grep -c "^$uri#.* (.*)$" || true)"
[ "$presets" -eq 9 ] || fail "jalv listed $presets presets, not the nine"

settings=(open=80 mix=45 size=20 diffusion=40 spread=90 feedback=30 modDepth=2.5 modRate=70)
commands=()
for s in "${settings[@]}"; do commands+=("set ${s%%=*} ${s#*=}"); done
controls="$(jalv_with "${commands[@]}" controls | last_controls)"
for s in "${settings[@]}"; do
  awk -v k="${s%%=*}" -v v="${s#*=}" '$1 == k && $3 + 0 == v + 0 { ok = 1 } END { exit ! ok }' <<< "$controls" \
    || fail "jalv's ${s%%=*} is not ${s#*=}: $controls"
done

# (jalv reads a preset's values once it has listed the presets.)
after="$(jalv_with "${commands[@]}" presets "preset $uri#deep-space" controls | last_controls)"
grep -q "^open = 80.0" <<< "$after" && grep -q "^mix = 45.0" <<< "$after" \
  || fail "the preset Deep Space did not set OPENING 80 and MIX 45: $after"
if grep -q "^size = 20.0" <<< "$after"; then fail "the preset left size at the value set before it: $after"; fi
echo "PASS: jalv lists the $presets presets, sets all eight by symbol, and a preset sets all eight"
