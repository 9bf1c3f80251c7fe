# Cross-building for 64-bit ARM Linux on a Debian x86-64 machine with Debian's
# cross compiler (g++-aarch64-linux-gnu) and the arm64 development packages
# installed beside the native ones (multiarch; scripts/setup installs both).
# Pass it as -DCMAKE_TOOLCHAIN_FILE: as an environment variable it would
# reach JUCE's nested build of its native helper (juceaide) too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers: the arm64 ones (/usr/lib/aarch64-linux-gnu), found
# through the arm64 pkg-config; programs are the build machine's.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# JUCE's post-build helpers (the LV2 .ttl and VST3 moduleinfo writers) load
# the arm64 plug-in: run them under emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
