# Sourced by the tests that read the shipped binaries' ELF tables: the binary
# tools (nm, objdump) and the dynamic loader of a binary's own architecture.
#   elf_tool TOOL BINARY     e.g. $(elf_tool objdump libVorlune.so) -T ...
#   elf_loader BINARY        the loader's file name (ld-linux-...)
elf_machine() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }
elf_tool() {
  case "$(elf_machine "$2")" in
    *AArch64*) echo "aarch64-linux-gnu-$1" ;;
    *) echo "$1" ;;
  esac
}
elf_loader() {
  case "$(elf_machine "$1")" in
    *X86-64*) echo ld-linux-x86-64.so.2 ;;
    *AArch64*) echo ld-linux-aarch64.so.1 ;;
    *) echo "unknown-architecture" ;;
  esac
}
