#!/usr/bin/env bash
# The X server goes away under an open editor (the LV2's, driven by the
# host's idle calls; the CLAP's, on the plug-in's own loop), and a host
# with no X server at all: the host lives on and exits normally, and no
# X connection is made without an editor.
#
# usage: display_loss.sh HOST LV2-BINARY LV2-BUNDLE LV2-URI CLAP-BINARY VST3-TESTS
set -euo pipefail
host="$1" lv2="$2" bundle="$3" uri="$4" clap="$5" vst3_tests="$6"
work="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "display loss: $*" >&2
  exit 1
}

for mode in lv2 clap; do
  display=":$((200 + RANDOM % 500))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  if [ "$mode" = lv2 ]; then args=(lv2 "$lv2" "$bundle" "$uri"); else args=(clap "$clap"); fi
  DISPLAY="$display" timeout 60 "$host" "${args[@]}" >"$work/$mode.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q "editor open" "$work/$mode.log" && break; sleep 0.1; done
  grep -q "editor open" "$work/$mode.log" || fail "$mode: no editor: $(tail -n 3 "$work/$mode.log")"
  sleep 1
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$mode: the host ended with $rc when the X server went away: $(tail -n 3 "$work/$mode.log")"
  grep -q "host done" "$work/$mode.log" || fail "$mode: the host did not finish: $(tail -n 3 "$work/$mode.log")"
  if [ "$mode" = lv2 ]; then
    grep -q "editor closed" "$work/$mode.log" || fail "lv2: the editor did not say it had closed"
  fi
  echo "ok: $mode: the X server went away under the editor; the host lived on"
done

# No editor, no X: nothing connects to a display, whatever DISPLAY says.
if command -v strace >/dev/null; then
  DISPLAY=":999" strace -f -e trace=connect -o "$work/connect.log" "$host" none-lv2 "$lv2" "$bundle" "$uri" >/dev/null
  ! grep -q "X11-unix\|htons(6999)" "$work/connect.log" || fail "an LV2 instance without an editor connected to X"
  # The VST3, set up and processing in our own VST3 host.
  DISPLAY=":999" strace -f -e trace=connect -o "$work/connect-vst3.log" "$vst3_tests" \
    --gtest_filter='Vst3Host.SetUp*' >/dev/null
  ! grep -q "X11-unix\|htons(6999)" "$work/connect-vst3.log" || fail "a VST3 instance without an editor connected to X"
  echo "ok: no editor, no X connection (LV2, VST3)"
else
  fail "strace missing (scripts/setup installs it)"
fi
