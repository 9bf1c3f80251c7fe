# Sourced by the real-window tests. Each sets `work` (a temporary folder),
# `shots` (a folder for screenshots, or empty) and `shot` (the failure
# screenshot's name) first, and may define `failure_details` to print more
# when it fails. Gives:
#   pids                the processes the test started (stop_started stops them)
#   fail MESSAGE        prints it, keeps a screenshot in $shots, exits 1
#   start_display WxHxD a private Xvfb of that size, as DISPLAY
#   start_window_manager openbox on it, returning once it is up
pids=()
stop_started() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}
trap 'stop_started; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/$shot" 2>/dev/null || true
    echo "screenshot: $shots/$shot" >&2
  fi
  if declare -F failure_details >/dev/null; then failure_details >&2; fi
  exit 1
}

start_display() {
  : > "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
  # The display Xvfb names is not always open to clients yet: wait until one
  # connects.
  for _ in $(seq 100); do xprop -root -len 0 _NET_SUPPORTED >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "Xvfb took no client on $DISPLAY"
}

start_window_manager() {
  # Window activation and the work area need it up: it is once it names
  # itself on the root window. Just after a display starts, openbox now and
  # then cannot open it yet and exits: it is started again.
  local wm="" starts=0
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
      [ "$starts" -lt 5 ] || break
      openbox >/dev/null 2>&1 &
      wm=$!
      pids+=("$wm")
      starts=$((starts + 1))
    fi
    sleep 0.1
  done
  fail "openbox did not start ($starts tries)"
}
