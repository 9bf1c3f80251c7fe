#!/usr/bin/env python3
"""The files of the Qtractor session check, and its comparisons.

  qtractor_files.py noise OUT.wav SOUND SILENCE
      a 48 kHz stereo 16-bit WAV: SOUND frames of noise at -20 dBFS peak
      (the host's recorder clips above full scale, and Vorlune at MIX 100
      on full-scale noise goes above it), then SILENCE frames of silence;
      the same samples every time.
  qtractor_files.py session OUT.qtr DIRECTORY AUDIO.wav FRAMES ID=VALUE...
      a Qtractor session in DIRECTORY (as the host will see it): one stereo
      audio track playing AUDIO.wav (FRAMES long, at 48 kHz) from the start, through Vorlune's CLAP holding the
      given values, as Qtractor keeps a plug-in: its saved state, compressed
      and in base64.
  qtractor_files.py compare TAKE.wav REFERENCE.wav SKIP [--find-start]
      TAKE (what Qtractor exported or played) against REFERENCE (the tool's
      render), after the first SKIP frames of the reference: the host fades
      its first frames in. With --find-start the take's first frame is found
      first (a recording starts before the playback does). Prints the largest
      difference and fails above 1e-6.
  qtractor_files.py silent TAKE.wav
      succeeds if TAKE holds nothing but silence.

No module beyond Python's own: the machines that run it have no numpy.
"""
import array
import base64
import random
import struct
import sys
import wave
import zlib

RATE = 48000
TOLERANCE = 1e-6


def write_noise(out, sound, silence):
    noise = random.Random(36)
    samples = array.array("h", (noise.randint(-3276, 3276) for _ in range(2 * sound)))
    samples.extend([0] * (2 * silence))
    with wave.open(out, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(samples.tobytes())


def vorlune_state(values):
    # The plug-in's state block: JUCE's binary wrapping of its XML document.
    params = "".join('<PARAM id="%s" value="%s"/>' % (k, v) for k, v in values)
    xml = ('<?xml version="1.0" encoding="UTF-8"?> <PARAMS advancedVisible="0" safeMode="0">%s</PARAMS>'
           % params).encode()
    return b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0"


def qtractor_blob(data):
    # How Qtractor keeps a plug-in's state: qCompress (the length, big-endian,
    # then zlib), in base64.
    return base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode()


SESSION = """<!DOCTYPE qtractorSession>
<session name="check" version="Qtractor 1.5.4">
 <properties>
  <directory>{directory}</directory>
  <sample-rate>{rate}</sample-rate>
 </properties>
 <devices>
  <audio-engine>
   <audio-bus mode="duplex" name="Master">
    <channels>2</channels>
    <auto-connect>0</auto-connect>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="take" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <clips>
    <clip name="take">
     <properties>
      <name>take</name>
      <start>0</start>
      <offset>0</offset>
      <length>{frames}</length>
     </properties>
     <audio-clip>
      <filename>{audio}</filename>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="CLAP">
     <filename>/root/.clap/Vorlune.clap</filename>
     <index>0</index>
     <label>Vorlune</label>
     <activated>1</activated>
     <configs>
      <config key="state">{state}</config>
     </configs>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
"""


def write_session(out, directory, audio, frames, settings):
    values = [s.split("=", 1) for s in settings]
    with open(out, "w") as f:
        f.write(SESSION.format(directory=directory, rate=RATE, frames=int(frames), audio=audio,
                               state=qtractor_blob(vorlune_state(values))))


def read_wav(path):
    """Interleaved stereo samples as floats: 32-bit float, or 16/24/32-bit PCM."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            samples = body
        at += 8 + size + (size & 1)
    tag, channels = struct.unpack("<HH", fmt[:4])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if channels != 2:
        sys.exit("%s: %d channels, not 2" % (path, channels))
    if tag == 3 and bits == 32:
        out = array.array("f")
        out.frombytes(samples[:len(samples) // 4 * 4])
        return out
    if tag == 1 and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        return [int.from_bytes(samples[i:i + width], "little", signed=True) / scale
                for i in range(0, len(samples) - width + 1, width)]
    sys.exit("%s: sample format %d/%d bits not read here" % (path, tag, bits))


def first_sounding(x, level=1e-4):
    for i in range(0, len(x), 2):
        if abs(x[i]) > level or abs(x[i + 1]) > level:
            return i // 2
    return None


def compare(take_path, reference_path, skip, find_start):
    take, reference = read_wav(take_path), read_wav(reference_path)
    start = 0
    if find_start:
        # The recording's frame that matches the reference's first sounding
        # one: near where the take starts to sound (the fade-in may hide a
        # few frames), the offset that matches the following frames best.
        at_take, at_reference = first_sounding(take), first_sounding(reference)
        if at_take is None or at_reference is None:
            print("  %s: silent" % take_path)
            return 1
        span = range(2 * (at_reference + skip), 2 * (at_reference + skip + 4096))

        def mismatch(offset):
            return sum(abs(take[i + 2 * offset] - reference[i]) for i in span if i + 2 * offset < len(take))

        start = min(range(max(0, at_take - at_reference - 64), at_take - at_reference + 65), key=mismatch)
    frames = min(len(take) // 2 - start, len(reference) // 2)
    if frames <= skip:
        print("  %s: %d frames, too short" % (take_path, frames))
        return 1
    worst, where = 0.0, skip
    for i in range(2 * skip, 2 * frames):
        d = abs(take[i + 2 * start] - reference[i])
        if d > worst:
            worst, where = d, i // 2
    print("  %s from its frame %d against %s: %d frames after the first %d, largest difference %.3g (frame %d, %.3f s)"
          % (take_path, start, reference_path, frames - skip, skip, worst, where, where / RATE))
    return 0 if worst <= TOLERANCE else 1


def main(argv):
    if len(argv) == 5 and argv[1] == "noise":
        write_noise(argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) >= 6 and argv[1] == "session":
        write_session(argv[2], argv[3], argv[4], argv[5], argv[6:])
        return 0
    if len(argv) == 3 and argv[1] == "silent":
        return 0 if first_sounding(read_wav(argv[2]), 0.0) is None else 1
    if len(argv) in (5, 6) and argv[1] == "compare":
        return compare(argv[2], argv[3], int(argv[4]), argv[5:] == ["--find-start"])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
