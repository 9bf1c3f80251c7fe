#!/usr/bin/env bash
# Vorlune's CLAP in Qtractor, used as a user uses it, inside a Debian 13 root
# that has Qtractor, JACK and the installed Vorlune (install.sh for the user):
#  1. a session with Vorlune on an audio track, holding eight values in its
#     saved state, is opened; Vorlune's own editor is opened from the track's
#     plug-in list and must be drawn (its background colour in its window);
#  2. the session is exported (Track > Export Tracks > Audio: offline, in
#     freewheel) and the file must equal `vorlune render` with the same eight
#     --set values, after Qtractor's fade-in;
#  3. the session is saved by Qtractor, which quits; reopened, its first
#     playback is recorded from Qtractor's master bus, and must equal the same
#     render after the fade-in: the saved values are in force from the start.
# The display (Xvfb, openbox) and the driving (xdotool) are this machine's;
# JACK runs with its dummy backend (no sound card here) and Qtractor with a
# stand-in for the ALSA sequencer it will not start without. Windows are found
# by their titles; the few clicks are placed inside the window they belong
# to, never at a place on the screen.
#
#   qtractor_session.sh ROOT SEQUENCER_STUB.so SHOTS_DIR
# Run as root (the caller made ROOT and mounted its /proc).
set -euo pipefail

root="${1:?usage: qtractor_session.sh ROOT SEQUENCER_STUB.so SHOTS_DIR}"
stub="${2:?}"
shots="${3:?}"
here="$(cd "$(dirname "$0")" && pwd)"
files="$here/qtractor_files.py"
work="$(mktemp -d /tmp/vorlune-qtractor.XXXXXX)"
shot=qtractor-failure.png
# shellcheck source=../support/window.sh
source "$here/../support/window.sh"

step() { echo "qtractor: $*"; }
# Inside the root: $R/root/qtr is /root/qtr there.
R="$root"
dir=/root/qtr
session="$dir/check.qtr"
messages="$dir/messages.log"
settings=(open=35 mix=100 size=40 diffusion=70 spread=50 feedback=20 modDepth=1 modRate=20)
sound=96000 silence=144000
# Qtractor fades a playback in over its first period: 256 frames in an export,
# JACK's period live.
period=1024 export_fade=256

failure_details() {
  echo "--- Qtractor's messages:"; grep -v XRUN "$R$messages" 2>/dev/null | tail -n 20
  echo "--- Qtractor's output:"; tail -n 20 "$work/qtractor.log" 2>/dev/null
}

unmount_all() {
  for m in "$R/tmp/.X11-unix" "$R/dev/shm"; do
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  return 0
}
trap 'stop_started; unmount_all; rm -rf "$work"' EXIT

in_root() {
  chroot "$R" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR=/tmp "$@"
}
# A program in the root, in the background; its pid (the program's own: the
# subshell, chroot and env exec it) is stopped at the end.
in_root_bg() { # LOG COMMAND...
  local log="$1"
  shift
  (exec chroot "$R" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR=/tmp "$@") > "$log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
}

# --- The display, the window manager, the root's mounts ---------------------
start_display 1600x1000x24
start_window_manager
mkdir -p "$R/tmp/.X11-unix" "$R/dev/shm"
mount --bind /tmp/.X11-unix "$R/tmp/.X11-unix"
cp "$stub" "$R/tmp/sequencer-stub.so"

# --- The session, its audio, the reference render ----------------------------
mkdir -p "$R$dir" "$R/root/.config/rncbc.org"
# Qtractor's settings: its message log in a file (how this script knows a
# session is open and an export done), float WAV for exports.
cat > "$R/root/.config/rncbc.org/Qtractor.conf" << EOF
[Options]
Display\\StdoutCapture=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$messages
Audio\\ExportExt=wav
Audio\\ExportType=65536
Audio\\ExportFormat=3
EOF
python3 "$files" noise "$R$dir/take.wav" "$sound" "$silence"
python3 "$files" session "$R$session" "$dir" "$dir/take.wav" $((sound + silence)) "${settings[@]}"
sets=()
for s in "${settings[@]}"; do sets+=(--set "$s"); done
in_root /root/.local/bin/vorlune render "$dir/take.wav" "$dir/reference.wav" "${sets[@]}" --tail 0 > /dev/null

# --- Qtractor ----------------------------------------------------------------
jack_pid="" qtractor_pid="" main_window=""
start_jack() {
  # A new server for each Qtractor: a client that quit may leave its ports.
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  # and a new /dev/shm: JACK's segments from the last one are not reused.
  mountpoint -q "$R/dev/shm" && umount "$R/dev/shm"
  mount -t tmpfs -o size=512m tmpfs "$R/dev/shm"
  in_root_bg "$work/jackd.log" jackd -d dummy -r 48000 -p "$period"
  jack_pid="$last_pid"
  for _ in $(seq 100); do in_root jack_lsp > /dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the JACK server did not start: $(tail -n 3 "$work/jackd.log")"
}

open_session() {
  start_jack
  rm -f "$R$messages"
  in_root_bg "$work/qtractor.log" env LD_PRELOAD=/tmp/sequencer-stub.so qtractor "$session"
  qtractor_pid="$last_pid"
  main_window=""
  for _ in $(seq 300); do
    if grep -q "Open session: \"$session\"" "$R$messages" 2>/dev/null; then
      main_window="$(xdotool search --onlyvisible --name 'check\.qtr' 2>/dev/null | head -n 1 || true)"
      [ -n "$main_window" ] && break
    fi
    kill -0 "$qtractor_pid" 2>/dev/null || fail "Qtractor exited while opening the session"
    sleep 0.1
  done
  [ -n "$main_window" ] || fail "Qtractor did not open the session"
  sleep 1
}

quit_qtractor() {
  xdotool windowactivate --sync "$main_window" key ctrl+s
  sleep 1
  kill -TERM "$qtractor_pid"
  for _ in $(seq 100); do kill -0 "$qtractor_pid" 2>/dev/null || return 0; sleep 0.1; done
  fail "Qtractor did not quit"
}

window_named() { # REGEX: waits for a visible window with that title
  local w=""
  for _ in $(seq 100); do
    w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

# The share of a window's pixels in the editor's background colour.
background_share() { # WINDOW
  local n w h
  import -window "$1" -depth 8 "$work/window.png" 2>/dev/null || { echo 0; return; }
  n="$(convert "$work/window.png" -format '%c' histogram:info:- | awk '/#1E1420/ { n += $1 } END { print n + 0 }')"
  read -r w h < <(identify -format '%w %h' "$work/window.png")
  echo $((100 * n / (w * h)))
}

# --- 1. After the session opens, Vorlune's editor ----------------------------
step "opening the session"
open_session
# The track's plug-in list (its first item), in the main window's track
# list, then its menu's Edit.
eval "$(xdotool getwindowgeometry --shell "$main_window")"
xdotool mousemove $((X + 183)) $((Y + 160)) click 3
sleep 0.5
xdotool key e
editor="$(window_named '^Vorlune - ')"
[ -n "$editor" ] || fail "no editor window after the plug-in list's Edit"
share=0
for _ in $(seq 50); do
  share="$(background_share "$editor")"
  [ "$share" -ge 30 ] && break
  sleep 0.1
done
step "  the editor's window: ${share}% of its pixels in the editor's background colour"
[ "$share" -ge 30 ] || fail "Vorlune's editor is not drawn in Qtractor's window"
xdotool windowactivate --sync "$editor" key alt+F4

# --- 2. The export --------------------------------------------------------------
step "exporting the session"
export_file="$dir/export.wav"
xdotool windowactivate --sync "$main_window" key alt+t
sleep 0.3
xdotool key x
sleep 0.3
xdotool key a
dialog="$(window_named '^Export Audio Tracks')"
[ -n "$dialog" ] || fail "no export dialog"
xdotool key ctrl+a
xdotool type --delay 10 "$export_file"
# The dialog's only output bus (Master), then OK.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 263)) $((Y + 126)) click 1
sleep 0.3
xdotool mousemove $((X + WIDTH - 143)) $((Y + HEIGHT - 49)) click 1
for _ in $(seq 300); do
  grep -q "export: \"$export_file\" complete" "$R$messages" 2>/dev/null && break
  sleep 0.1
done
grep -q "export: \"$export_file\" complete" "$R$messages" || fail "the export did not complete"
python3 "$files" compare "$R$export_file" "$R$dir/reference.wav" "$export_fade" \
  || fail "the export differs from vorlune render ${settings[*]}"
quit_qtractor

# --- 3. Reopened: the first playback -----------------------------------------
# Qtractor 1.5.4 now and then does not run a CLAP plug-in at all in the first
# playback after a session opens (the track is silent; seen with other
# vendors' CLAP plug-ins as well), and JACK's dummy backend on a busy machine
# may drop a cycle: such a take is no measure of Vorlune, and the session is
# opened again. A take with sound and no dropped cycle must match.
for attempt in $(seq 10); do
  step "reopening the saved session, recording its first playback (attempt $attempt)"
  open_session
  take="$dir/take-$attempt.wav"
  xruns_before="$(grep -c XRUN "$R$messages" || true)"
  ports=()
  mapfile -t ports < <(in_root jack_lsp | grep ':Master/out_[12]$')
  [ "${#ports[@]}" -eq 2 ] || fail "Qtractor's master outputs: ${ports[*]}"
  in_root_bg "$work/jack_rec.log" jack_rec -f "$take" -d 7 -b 32 "${ports[@]}"
  recorder="$last_pid"
  sleep 0.5
  xdotool windowactivate --sync "$main_window" key space
  wait "$recorder" || true
  xdotool windowactivate --sync "$main_window" key space
  xruns="$(($(grep -c XRUN "$R$messages" || true) - xruns_before))"
  quit_qtractor
  if python3 "$files" compare "$R$take" "$R$dir/reference.wav" "$period" --find-start; then
    step "passed"
    exit 0
  fi
  if python3 "$files" silent "$R$take"; then
    step "  the take is silent: Qtractor did not run the plug-in"
  elif [ "$xruns" -gt 0 ]; then
    step "  $xruns cycles dropped while recording"
  else
    fail "the first playback after reopening differs from vorlune render ${settings[*]}"
  fi
done
fail "no fair take of the first playback in 10 attempts"
