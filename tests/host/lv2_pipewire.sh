# Sourced by lv2_programs.sh: Vorlune in PipeWire's filter-chain, in a
# PipeWire of the test's own (its daemon, WirePlumber to link the streams,
# and the filter-chain as a client, each in the test's folder, touching no
# PipeWire of the machine's). pw-cat plays the file into the filter's sink
# and pw-record records its source, in real time on PipeWire's dummy driver
# (1024-frame quanta at 48 kHz). The recording starts in silence (Vorlune
# sleeps, its output exact zeros, until the sound comes) and is compared
# from its first sound on, for the file's length and a second of tail.
#
# The file's sound ends on a quantum and silence follows: pw-cat's last,
# partial quantum reaches the graph late, and must carry only silence.
# Files at other rates than the graph's are left out (PipeWire resamples
# them).

start_pipewire() {
  tail=1
  export XDG_RUNTIME_DIR="$work/run" PIPEWIRE_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
  export XDG_STATE_HOME="$work/state" PIPEWIRE_REMOTE=pipewire-0
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$work/run" "$work/config" "$work/state"
  chmod 700 "$work/run"
  cat > "$work/daemon.conf" <<'CONF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }
]
CONF
  # Each in a process group of its own, which the cleanup ends.
  setsid pipewire -c "$work/daemon.conf" > "$work/daemon.log" 2>&1 < /dev/null &
  daemons="-$!"
  wait_for "the PipeWire daemon" test -S "$work/run/pipewire-0"
  setsid dbus-run-session -- wireplumber > "$work/wireplumber.log" 2>&1 < /dev/null &
  daemons="$daemons -$!"
}

# Waits up to 10 s for a command to succeed.
wait_for() {
  local what="$1" i
  shift
  for i in $(seq 100); do
    "$@" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "$what did not start"
}

render_pipewire() { # IN OUT SETTINGS
  local s controls="" filter recorder
  for s in $3; do controls="$controls \"${s%%=*}\" = ${s#*=}"; done
  cat > "$work/filter.conf" <<CONF
context.properties = { core.daemon = false }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Vorlune"
            filter.graph = {
                nodes = [ { type = lv2 name = vorlune plugin = "$uri" control = { $controls } } ]
            }
            capture.props = { node.name = "vorlune.in" media.class = Audio/Sink audio.position = [ FL FR ] }
            playback.props = { node.name = "vorlune.out" media.class = Audio/Source audio.position = [ FL FR ] }
        }
    }
]
CONF
  pipewire -c "$work/filter.conf" > "$work/filter.log" 2>&1 < /dev/null &
  filter="$!"
  wait_for "the filter-chain with Vorlune" sh -c "pw-link -o | grep -qx vorlune.out:capture_FR"
  pw-record --target vorlune.out --format f32 --rate 48000 --channels 2 "$work/recorded.wav" \
    > "$work/record.log" 2>&1 &
  recorder="$!"
  sleep 0.5
  pw-cat --playback --target vorlune.in "$1" > "$work/play.log" 2>&1 || fail "pw-cat: $(tail -n 3 "$work/play.log")"
  sleep "$((tail + 1))"
  kill -INT "$recorder"
  wait "$recorder" || true
  kill "$filter"
  wait "$filter" || true
  # From the first sound on, as long as the tool's render.
  python3 - "$work/recorded.wav" "$work/tool.wav" "$2" <<'PY'
import struct, sys
def chunks(path):
    b = open(path, 'rb').read()
    at, found = 12, {}
    while at + 8 <= len(b):
        name, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
        found[name] = (at + 8, size)
        at += 8 + size + (size & 1)
    return b, found
recorded, rc = chunks(sys.argv[1])
tool, tc = chunks(sys.argv[2])
start, size = rc[b'data']
frames = size // 8
first = next((i for i in range(frames) if recorded[start + 8 * i:start + 8 * i + 8] != bytes(8)), None)
if first is None:
    sys.exit('the recording is silent')
want = tc[b'data'][1]
body = recorded[start + 8 * first:start + 8 * first + want]
if len(body) < want:
    sys.exit('the recording ends %d bytes short' % (want - len(body)))
fmt_at, fmt_size = tc[b'fmt ']
out = tool[:12] + b'fmt ' + struct.pack('<I', fmt_size) + tool[fmt_at:fmt_at + fmt_size]
out += b'data' + struct.pack('<I', want) + body
out = out[:4] + struct.pack('<I', len(out) - 8) + out[8:]
open(sys.argv[3], 'wb').write(out)
PY
}
