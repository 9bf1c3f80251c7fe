#!/usr/bin/env bash
# A host that passes no LV2 feature at all: lilv's lv2apply (ecasound does
# the same). It runs Vorlune at its defaults over a file, and the samples
# equal `vorlune render` of the same file, float for float.
#
# usage: lv2apply.sh BUNDLE URI TOOL
set -euo pipefail
bundle="$(realpath "$1")" uri="$2" tool="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=../support/wav.sh
source "$(dirname "$0")/../support/wav.sh"
command -v lv2apply >/dev/null || { echo "lv2apply missing (scripts/setup installs lilv-utils)" >&2; exit 1; }
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"

# Float in, so that lv2apply writes float out (it keeps the input's format).
wav "$work/in16.wav" 48000 2 n24000 s24000
"$tool" render "$work/in16.wav" "$work/in.wav" --set mix=0 --tail 0 >/dev/null
"$tool" render "$work/in.wav" "$work/tool.wav" --tail 0 >/dev/null
LV2_PATH="$work/lv2" lv2apply -i "$work/in.wav" -o "$work/lv2apply.wav" "$uri" >"$work/lv2apply.log" 2>&1 \
  || { echo "lv2apply failed: $(tail -n 3 "$work/lv2apply.log")" >&2; exit 1; }
python3 - "$work/tool.wav" "$work/lv2apply.wav" <<'PY'
import struct, sys
def data(path):
    b = open(path, 'rb').read()
    at, fmt = 12, None
    while at + 8 <= len(b):
        name, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
        if name == b'fmt ':
            fmt = struct.unpack('<HHIIHH', b[at + 8:at + 24])
        if name == b'data':
            return fmt, b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(path + ': no data chunk')
(tf, t), (lf, l) = data(sys.argv[1]), data(sys.argv[2])
if lf[5] != 32 or len(t) != len(l):
    sys.exit('lv2apply wrote %d bytes of %d-bit samples, the tool %d bytes' % (len(l), lf[5], len(t)))
samples = len(t) // 4
tv, lv = struct.unpack('<%df' % samples, t), struct.unpack('<%df' % samples, l)
diff = [i for i in range(samples) if tv[i] != lv[i]]
if diff:
    sys.exit('%d of %d samples differ, the first at %d: %r != %r' % (len(diff), samples, diff[0], lv[diff[0]], tv[diff[0]]))
print('ok: lv2apply (no features) renders the tool\'s %d samples exactly' % samples)
PY
