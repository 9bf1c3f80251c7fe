# The architecture a binary is built for, read from its ELF header, in the
# names each tool wants. Sourced by the packaging script and by the tests that
# read or install the shipped binaries.
#   binary_arch BINARY   sets debarch (Debian's: amd64, arm64), machine
#                        (x86_64, aarch64: archive names, the VST3 folder),
#                        tools (the binary tools' prefix) and loader (the
#                        dynamic loader's file name); fails on other machines.
binary_arch() {
  case "$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*) debarch=amd64 machine=x86_64 tools="" loader=ld-linux-x86-64.so.2 ;;
    *AArch64*) debarch=arm64 machine=aarch64 tools=aarch64-linux-gnu- loader=ld-linux-aarch64.so.1 ;;
    *) echo "$1 is built for an architecture Vorlune does not know" >&2; return 1 ;;
  esac
}
