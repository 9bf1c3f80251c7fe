# Sourced by the shell tests that feed the tool or the plug-ins a file: a
# 16-bit PCM WAV written by hand, from segments of noise (/dev/urandom: any
# sound will do, every render of a test reads the same file) and silence.
#   wav OUT RATE CHANNELS SEGMENT...   SEGMENT: nFRAMES of noise, sFRAMES of silence
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
wav() {
  local out="$1" rate="$2" channels="$3" frames=0 s
  shift 3
  for s in "$@"; do frames=$((frames + ${s:1})); done
  local bytes=$((frames * channels * 2))
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '
    le32 16; le16 1; le16 "$channels"; le32 "$rate"; le32 $((rate * channels * 2)); le16 $((channels * 2)); le16 16
    printf 'data'; le32 "$bytes"
    for s in "$@"; do
      case "$s" in
        n*) head -c $((${s:1} * channels * 2)) /dev/urandom ;;
        s*) head -c $((${s:1} * channels * 2)) /dev/zero ;;
      esac
    done
  } > "$out"
}
