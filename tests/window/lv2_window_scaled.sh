#!/usr/bin/env bash
# The LV2 editor in a real host's window: jalv (GTK 3, through suil) on an X
# desktop at scale 1 and at scale 2 (its own Xvfb, a window manager, the
# desktop's settings through xsettingsd), ten times more at scale 2 with every
# core busy, and a host that does not scale on a desktop at scale 2. Each
# time the plug-in's window must fill the area the host gives it (within a
# pixel) at the size the desktop's scale makes of the editor's 600 x 400, show
# the editor's background, and fill the area again once the advanced panel
# is open. At scale 1, a drag of OPENING in the editor
# must also reach the host's ports: OPENING's, and size's, which the curve moves.
#
# usage: lv2_window_scaled.sh BUNDLE URI [FOLDER-FOR-SCREENSHOTS]
set -euo pipefail

bundle="$(realpath "$1")"
uri="$2"
shots="${3:-}"
work="$(mktemp -d)"
shot=lv2-window-failure.png
failure_details() { if [ -f "$work/jalv.log" ]; then tail -n 5 "$work/jalv.log"; fi; }
# shellcheck source=../support/window.sh
source "$(dirname "$0")/../support/window.sh"

# Only this bundle, whatever is installed.
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH="$work/lv2"
export HOME="$work/home"
mkdir -p "$HOME"

# The window of the plug-in (the deepest in the host's tree) and the window
# the host gave it as parent: "WIDTHxHEIGHT" of each, and the plug-in's
# position on the screen.
plugin_window=""
read_windows() {
  xwininfo -id "$1" -tree | awk '
    /^ +0x/ {
      depth = match($0, /0x/)
      if (depth > deepest) { deepest = depth; parent = size[depth - 3]; child = $0 }
      for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "+"); size[depth] = g[1] }
    }
    END {
      for (i = 1; i <= split(child, f, " "); ++i) {
        if (f[i] ~ /^[0-9]+x[0-9]+\+/) { split(f[i], g, "+"); own = g[1] }
        if (f[i] ~ /^\+-?[0-9]+\+-?[0-9]+$/) at = f[i]
      }
      print own, parent, at, f[1]
    }'
}

# size_within_a_pixel A B: two WIDTHxHEIGHT sizes differ by at most 1 each way.
size_within_a_pixel() {
  local aw="${1%x*}" ah="${1#*x}" bw="${2%x*}" bh="${2#*x}"
  (( aw - bw <= 1 && bw - aw <= 1 && ah - bh <= 1 && bh - ah <= 1 ))
}

colour_at() { # x y: the screen's pixel as RRGGBB
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n 1 | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

check_fills() { # label expected-size
  local label="$1" want="$2" own parent at id
  for _ in $(seq 40); do
    read -r own parent at id < <(read_windows "$host_window")
    [ "$own" = "$want" ] && size_within_a_pixel "$own" "$parent" && break
    sleep 0.1
  done
  echo "$label: the plug-in's window $own in the host's area $parent"
  [ "$own" = "$want" ] || fail "$label: the plug-in's window is $own, expected $want"
  size_within_a_pixel "$own" "$parent" || fail "$label: the plug-in's window $own does not fill the host's area $parent"
  plugin_window="$id"
  local x="${at#+}" y
  y="${x#*+}" x="${x%+*}"
  plugin_x="$x" plugin_y="$y"
  # The editor's background just inside its top left corner.
  local c
  for _ in $(seq 30); do
    c="$(colour_at $((x + 3)) $((y + 3)))"
    [ "$c" = "1E1420" ] && break
    sleep 0.1
  done
  [ "$c" = "1E1420" ] || fail "$label: the editor's corner is #$c, not its background"
}

run_case() { # label GDK_SCALE desktop-scale
  local label="$1" gdk="$2" desktop="$3"
  start_display 2600x1800x24
  # JUCE reads the desktop's scale from XSETTINGS once a window manager
  # has set the work area; GTK reads the same setting.
  start_window_manager
  echo "Xft.dpi: $((96 * desktop))" | xrdb -merge
  printf 'Gdk/WindowScalingFactor %s\nXft/DPI %s\n' "$desktop" $((98304 * desktop)) > "$work/xsettings"
  xsettingsd -c "$work/xsettings" >/dev/null 2>&1 &
  pids+=($!)
  export JACK_DEFAULT_SERVER="vorlune-lv2-window-$$"
  jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

  GDK_SCALE="$gdk" jalv.gtk3 "$uri" >"$work/jalv.log" 2>&1 &
  pids+=($!)
  host_window="$(visible_window '^Vorlune$' 100)"
  [ -n "$host_window" ] || fail "$label: jalv showed no window"

  local scale=$desktop
  check_fills "$label" "$((600 * scale))x$((400 * scale))"
  [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/lv2-window-$label.png"
  # The advanced panel's toggle (design point 545, 16).
  xdotool mousemove $((plugin_x + 545 * scale)) $((plugin_y + 16 * scale)) click 1
  check_fills "$label, advanced panel open" "$((600 * scale))x$((520 * scale))"
  [ "$label" = scale-1 ] && check_port_written
  stop_started
}

# The first visible window whose name matches PATTERN, waited for up to
# TENTHS tenths of a second; nothing if none shows.
visible_window() { # PATTERN TENTHS
  local id="" _
  for _ in $(seq "$2"); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# A drag of OPENING in the editor reaches the host's port: jalv saves the
# port's value with its state (File > Save, Ctrl+S).
check_port_written() {
  local cx=$((plugin_x + 300)) cy=$((plugin_y + 201)) saved="$work/saved"
  xdotool mousemove "$cx" "$cy" mousedown 1
  for i in 1 2 3 4 5 6; do xdotool mousemove "$cx" $((cy - 10 * i)); sleep 0.05; done
  xdotool mouseup 1
  sleep 0.5
  xdotool windowactivate --sync "$host_window" key ctrl+s
  # The save dialog, however long a busy machine takes to show it, before
  # anything is typed into it.
  local dialog
  dialog="$(visible_window 'Save' 150)"
  [ -n "$dialog" ] || fail "jalv showed no save dialog"
  sleep 0.5
  xdotool windowactivate --sync "$dialog" type --delay 20 "$saved"
  sleep 0.5
  xdotool key Return
  for _ in $(seq 150); do [ -s "$saved/state.ttl" ] && break; sleep 0.1; done
  [ -s "$saved/state.ttl" ] || fail "jalv saved no state"
  local value
  value="$(awk '/lv2:symbol "open"/ { getline; print $2 }' "$saved/state.ttl")"
  echo "scale-1: after a drag in the editor, jalv's OPENING port holds $value"
  [ -n "$value" ] && [ "${value%%.*}" -gt 35 ] || fail "the editor's drag did not reach jalv's OPENING port ($value)"
  # OPENING's curve moved the six, and the editor wrote their ports too.
  local size
  size="$(awk '/lv2:symbol "size"/ { getline; print $2 }' "$saved/state.ttl")"
  echo "scale-1: after it, jalv's size port holds $size (53.2 at the default OPENING)"
  [ -n "$size" ] && [ "${size%%.*}" -gt 54 ] || fail "the curve's move of size did not reach jalv's port ($size)"
}

for tool in jalv.gtk3 openbox xprop; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
run_case scale-1 1 1
run_case scale-2 2 2
# The size is settled by rules, not by how fast the host follows: the same
# at scale 2 every time with every core held busy.
# (Not this shell's children, which stop_started waits for; each stops by itself
# after four minutes should this script be killed.)
for _ in $(seq "$(nproc)"); do ( timeout 240 sh -c "while :; do :; done" & echo $! >> "$work/busy" ); done
stop_busy() { xargs kill < "$work/busy" 2>/dev/null || true; : > "$work/busy"; }
trap 'stop_busy; stop_started; rm -rf "$work"' EXIT
for i in $(seq 10); do run_case "scale-2-busy-$i" 2 2; done
stop_busy
# A host that does not scale (GDK_SCALE=1 holds GTK at 1) on a desktop at 2.
run_case unscaled-host-scale-2 1 2
echo "PASS: the LV2 editor fills jalv's area at every scale"
