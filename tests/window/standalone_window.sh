#!/usr/bin/env bash
# The built standalone app in a real X window (its own Xvfb), driven as a user
# drives it: resize by the corner to the smallest and the largest width, open
# and close the advanced panel at each, and check the window's size and a few
# pixels each time. Then the app starts again with a JACK server running and
# JACK chosen as its audio system, and must appear on the server.
#
# usage: standalone_window.sh PATH/TO/Standalone/Vorlune [FOLDER-FOR-SCREENSHOTS]
set -euo pipefail

app="$1"
shots="${2:-}"
work="$(mktemp -d)"
shot=standalone-failure.png
# shellcheck source=../support/window.sh
source "$(dirname "$0")/../support/window.sh"

# Without a display the app says it needs one and ends, instead of waiting
# for ever.
rc=0
env -u DISPLAY timeout 20 "$app" >"$work/nodisplay.log" 2>&1 || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "without a display the app exited with $rc (124: it hung)"
grep -q "needs a display" "$work/nodisplay.log" || fail "without a display the app said: $(cat "$work/nodisplay.log")"
echo "ok: without a display, exit $rc and: $(head -n 1 "$work/nodisplay.log")"

# A display of its own, large enough for the largest window with the panel.
start_display 2400x2000x24
export HOME="$work/home"
mkdir -p "$HOME"

# Design units: the editor is 600 wide; its panel toggle and a point inside
# the panel (left margin, below the sliders).
advanced_x=545 advanced_y=16
panel_x=6 panel_y=488
panel_colour=261A29

win=""
start_app() {
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  win=""
  for _ in $(seq 200); do
    win="$(xdotool search --onlyvisible --name '^Vorlune$' 2>/dev/null | head -n 1 || true)"
    [ -n "$win" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited at start: $(tail -n 3 "$work/app.log")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window appeared"
}

stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}

# The window's place and size (X Y WIDTH HEIGHT), and the editor's size
# inside it: the app's own title and notice bars take `top` pixels above the
# editor and `side` on each other edge, measured once at the known 600 x 400.
geometry() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
editor_size() {
  geometry
  ew=$((WIDTH - 2 * side))
  eh=$((HEIGHT - top - side))
}

# Waits until the editor has the given size; fails with what it has.
expect_editor() {
  local want_w="$1" want_h="$2" what="$3"
  for _ in $(seq 50); do
    editor_size
    [ "$ew" -eq "$want_w" ] && [ "$eh" -eq "$want_h" ] && return 0
    sleep 0.1
  done
  fail "$what: editor ${ew}x${eh}, expected ${want_w}x${want_h}"
}

# Screen position of a design point at the current editor width.
screen_x() { echo $((X + side + ($1 * ew + 300) / 600)); }
screen_y() { echo $((Y + top + ($1 * ew + 300) / 600)); }

pixel() {
  import -window root "$work/shot.png"
  convert "$work/shot.png" -format "%[hex:u.p{$1,$2}]" info:
}

height_for() { # design height, width -> pixels, as the editor rounds it
  awk -v h="$1" -v w="$2" 'BEGIN { printf "%d", int(h * (w / 600.0) + 0.5) }'
}

# Drags the resize corner so that the editor would become `width` wide (the
# limits clamp what lies beyond them).
drag_corner_to() {
  local width="$1"
  editor_size
  local x0=$((X + side + ew - 4)) y0=$((Y + top + eh - 4))
  local x1=$((X + side + width - 4)) y1=$((Y + top + width * 2 / 3 - 4))
  xdotool mousemove "$x0" "$y0" mousedown 1
  for i in 1 2 3 4 5 6; do
    xdotool mousemove $((x0 + (x1 - x0) * i / 6)) $((y0 + (y1 - y0) * i / 6))
    sleep 0.05
  done
  xdotool mouseup 1
}

click_design() {
  xdotool mousemove "$(screen_x "$1")" "$(screen_y "$2")" click 1
}

start_app
geometry
side=$(((WIDTH - 600) / 2))
top=$((HEIGHT - 400 - side))
[ "$side" -ge 0 ] && [ "$top" -ge 0 ] || fail "unexpected first window ${WIDTH}x${HEIGHT}"
expect_editor 600 400 "at start"

for case in "400 450" "1300 1200"; do
  set -- $case
  drag="$1" width="$2"
  drag_corner_to "$drag"
  expect_editor "$width" "$(height_for 400 "$width")" "resized towards $drag"

  click_design "$advanced_x" "$advanced_y"
  expect_editor "$width" "$(height_for 520 "$width")" "panel opened at $width"
  sleep 0.3 # the repaint
  got="$(pixel "$(screen_x $panel_x)" "$(screen_y $panel_y)")"
  [ "$got" = "$panel_colour" ] || fail "panel at $width: pixel $got, expected $panel_colour"

  click_design "$advanced_x" "$advanced_y"
  expect_editor "$width" "$(height_for 400 "$width")" "panel closed at $width"
  echo "ok: width $width, panel opened and closed"
done
stop_app

# SIGTERM (a session logging out, kill) quits as closing the window does: the
# state is saved, and the panel opened before it is open after a restart.
start_app
editor_size
click_design "$advanced_x" "$advanced_y"
expect_editor "$ew" "$(height_for 520 "$ew")" "panel opened before SIGTERM"
kill -TERM "$app_pid"
rc=0
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "after SIGTERM the app exited with $rc, not as a quit"
start_app
sleep 0.5
editor_size
expect_editor "$ew" "$(height_for 520 "$ew")" "the panel after SIGTERM and a restart"
echo "ok: SIGTERM saved the state (the panel is open again after a restart)"
stop_app

# A settings file the app cannot read (a plug-in state whose size is -1, a
# document nested 100,000 deep, a cut one, a window position beyond int)
# stopped it at every start: it is set aside with a note, the app starts
# with its defaults, and starts again after that.
settings="$HOME/.config/Vorlune.settings"
mkdir -p "$HOME/.config"
deep="$(printf '<a>%.0s' $(seq 100000))"
for damage in '<VALUE name="filterState" val="-1."/>' '<VALUE name="filterState" val="4294967295.AAAA"/>' \
  "$deep" '<VALUE name="windowX" val="2147483647"/><VALUE name="windowY" val="0"/>' '<VALUE name="safe'; do
  rm -f "$HOME/.config/Vorlune.settings".unreadable-*
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>%s</PROPERTIES>\n' "$damage" >"$settings"
  original="$(cat "$settings")"
  start_app
  aside=("$settings".unreadable-*)
  [ -f "${aside[0]}" ] || fail "a damaged settings file (${damage:0:40}) was not set aside"
  [ "$(cat "${aside[0]}")" = "$original" ] || fail "the file set aside is not the damaged one"
  grep -q "could not be read" "$work/app.log" || fail "no note of the damaged settings: $(head -n 3 "$work/app.log")"
  stop_app
  start_app
  stop_app
  echo "ok: damaged settings (${damage:0:40}) set aside, the app started twice"
done
rm -f "$settings" "$settings".unreadable-*

# With a JACK server (the dummy driver, no sound card needed) and JACK chosen
# in the app's audio settings, the app must appear among the server's clients.
if command -v jackd >/dev/null && command -v jack_lsp >/dev/null; then
  export JACK_DEFAULT_SERVER="vorlune-window-test-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  jack_lsp >/dev/null 2>&1 || fail "jackd did not start: $(tail -n 3 "$work/jackd.log")"
  mkdir -p "$HOME/.config"
  cat >"$HOME/.config/Vorlune.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
EOF
  start_app
  found=""
  for _ in $(seq 100); do
    found="$(jack_lsp 2>/dev/null | grep -i '^Vorlune:' | head -n 1 || true)"
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "the app did not appear on the JACK server: $(jack_lsp 2>&1 | tr '\n' ' ')"
  echo "ok: started with a JACK server ($found)"
  stop_app
else
  fail "jackd or jack_lsp missing (scripts/setup installs jackd2)"
fi
echo "standalone window: all checks passed"
