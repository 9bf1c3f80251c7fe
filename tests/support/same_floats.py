"""Whether two float WAVs hold the same samples, bit for bit.

usage: same_floats.py EXPECTED ACTUAL LABEL
Exits 0 and prints a line if they do; otherwise says where they part.
"""
import struct
import sys


def samples(path):
    data = open(path, 'rb').read()
    at, fmt = 12, None
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if name == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[at + 8:at + 24])
        if name == b'data':
            body = data[at + 8:at + 8 + size]
            if fmt is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
                sys.exit('%s: not 32-bit float samples (format %r)' % (path, fmt))
            return fmt[1], fmt[2], struct.unpack('<%df' % (len(body) // 4), body)
        at += 8 + size + (size & 1)
    sys.exit(path + ': no data chunk')


expected, actual, label = sys.argv[1:4]
(ec, er, e), (ac, ar, a) = samples(expected), samples(actual)
if (ec, er) != (ac, ar):
    sys.exit('%s: %d channels at %d Hz, the tool %d at %d Hz' % (label, ac, ar, ec, er))
if len(a) != len(e):
    sys.exit('%s: %d samples, the tool %d' % (label, len(a), len(e)))
differ = [i for i in range(len(e)) if e[i] != a[i]]
if differ:
    worst = max(abs(e[i] - a[i]) for i in differ)
    sys.exit('%s: %d of %d samples differ, the first at %d (%r, the tool %r), by up to %g'
             % (label, len(differ), len(e), differ[0], a[differ[0]], e[differ[0]], worst))
print('ok: %s: the tool\'s %d samples exactly' % (label, len(e)))
