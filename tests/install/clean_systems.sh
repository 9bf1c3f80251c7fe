#!/usr/bin/env bash
# Installs what `make package` made on clean Debian systems and checks it
# there as a user would meet it:
#  - the .deb in a minimal Debian 12 root: `apt-get install ./vorlune_….deb`
#    pulls exactly its declared dependencies (and those are only glibc,
#    libfreetype, libfontconfig and libasound), then `purge` leaves no file;
#  - the portable archive in a minimal Debian 13 root holding nothing but
#    libfreetype6, libfontconfig1 and libasound2t64 beyond the base system:
#    install.sh for the user and with --system, each --uninstall restoring
#    exactly what was there.
# In both, the binaries find every library, `vorlune render` writes the same
# file as the build tree's tool, the installed VST3 and LV2 load in the
# project's hosting test program and render the same samples there as the
# build tree's bundles do here, and lv2ls finds the plug-in. On x86-64, a
# Debian 13 root with Qtractor reads the installed CLAP with Qtractor's
# scanner, then runs it in a Qtractor session (qtractor_session.sh: editor,
# export, saved and reopened session).
#
# For an arm64 build the roots are arm64 systems, whose programs run under
# qemu-aarch64 through binfmt_misc; what they render must equal the x86-64
# build's renders (REFERENCE_BUILD_DIR), and the LV2 is loaded by the arm64
# lilv render program (CHECK_PROGRAM) instead of JUCE's hosting.
#
# Roots are made with debootstrap --variant=minbase once and kept as tarballs
# in ~/.cache/vorlune/roots; each run unpacks a fresh copy. Needs root (it
# re-runs itself with sudo) and Debian's package archive.
#
#   clean_systems.sh BUILD_DIR DIST_DIR HOST_TEST_PROGRAM                  (x86-64)
#   clean_systems.sh BUILD_DIR DIST_DIR LV2_RENDER_PROGRAM REFERENCE_BUILD_DIR  (arm64)
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=HOME,XDG_CACHE_HOME bash "$0" "$@"
fi

build="$(cd "${1:?usage: clean_systems.sh BUILD_DIR DIST_DIR CHECK_PROGRAM [REFERENCE_BUILD_DIR]}" && pwd)"
dist="$(cd "${2:?}" && pwd)"
check_program="${3:?}"
artefacts="$build/Vorlune_artefacts/Release"
uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$artefacts/LV2/Vorlune.lv2/manifest.ttl" | head -n 1)"
roots="${XDG_CACHE_HOME:-$HOME/.cache}/vorlune/roots"
# shellcheck source=../../scripts/lib/debian-mirror.sh
source "$(dirname "$0")/../../scripts/lib/debian-mirror.sh"
mirror="$(debian_mirror)" || exit 1

work="$(mktemp -d /tmp/vorlune-clean.XXXXXX)"
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  # Never delete through a mount that is still there.
  if ! grep -q " $work/" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

step() { echo "clean-systems: $*"; }
fail() { echo "clean-systems: FAIL: $*" >&2; exit 1; }

# The build's architecture, and the build whose renders the installed copies
# must match (its own, or the x86-64 one for arm64).
# shellcheck source=../../scripts/lib/arch.sh
source "$(dirname "$0")/../../scripts/lib/arch.sh"
binary_arch "$build/vorlune" || fail "no check for this architecture"
reference="$build"
if [ "$debarch" = arm64 ]; then
  reference="$(cd "${4:?an arm64 check needs the x86-64 build to compare with}" && pwd)"
  # Foreign programs in the roots run under qemu through binfmt_misc.
  [ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || update-binfmts --enable qemu-aarch64
  grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 \
    || fail "qemu-aarch64 is not registered with binfmt_misc (scripts/setup installs qemu-user-static and binfmt-support)"
fi
vst3so="Contents/$machine-linux/Vorlune.so"

# apt in the roots retries a download that the mirror drops.
apt_get=(apt-get -o Acquire::Retries=3)

# Runs a command inside a root, with a clean environment.
in_root() { # DIR COMMAND...
  local dir="$1"; shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# A fresh minimal root of SUITE in DIR, from the cached tarball; with
# PACKAGES, a root that has them installed too (cached apart).
make_root() { # SUITE DIR [PACKAGES...]
  local suite="$1" dir="$2" tarball="$roots/$1-minbase.tar"
  [ "$debarch" = amd64 ] || tarball="$roots/$1-$debarch-minbase.tar"
  shift 2
  if [ $# -gt 0 ]; then
    # The minimal root, with the packages installed in it.
    local with="${tarball%.tar}+$(IFS=+; echo "$*").tar"
    if [ ! -f "$with" ]; then
      step "adding $* to a $suite $debarch root (once; kept in $with)"
      rm -rf "$work/with"
      make_root "$suite" "$work/with"
      in_root "$work/with" "${apt_get[@]}" update -q > "$work/apt.log" 2>&1 \
        && in_root "$work/with" "${apt_get[@]}" install -y -q --no-install-recommends "$@" >> "$work/apt.log" 2>&1 \
        || { tail -n 20 "$work/apt.log" >&2; fail "installing $* in the $suite root"; }
      in_root "$work/with" apt-get clean
      umount "$work/with/proc"
      rm -rf "$work/with/tmp/check"
      tar --numeric-owner -C "$work/with" -cf "$with.tmp" .
      mv "$with.tmp" "$with"
      rm -rf "$work/with"
    fi
    tarball="$with"
  elif [ ! -f "$tarball" ]; then
    step "making a minimal $suite $debarch root (once; kept in $tarball)"
    mkdir -p "$roots"
    rm -rf "$work/debootstrap"
    debootstrap --arch="$debarch" --variant=minbase "$suite" "$work/debootstrap" "$mirror" > "$work/debootstrap.log" 2>&1 \
      || { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap $suite"; }
    # The packages debootstrap downloaded are installed: only their copies go.
    rm -f "$work/debootstrap"/var/cache/apt/archives/*.deb
    tar --numeric-owner -C "$work/debootstrap" -cf "$tarball.tmp" .
    mv "$tarball.tmp" "$tarball"
    rm -rf "$work/debootstrap"
  fi
  mkdir -p "$dir"
  tar --numeric-owner -C "$dir" -xf "$tarball"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  mount -t proc proc "$dir/proc"
  mounted+=("$dir/proc")
  mkdir -p "$dir/tmp/check"
}

installed_packages() { in_root "$1" dpkg-query -W -f='${Package}\n' | sort; }

# The files a check brings into a root: the render's input and expected
# output, and the hosting test program.
stage_check_files() { # DIR
  local check="$1/tmp/check"
  cp "$work/input.wav" "$work/expected.wav" "$work/adpcm.wav" "$check/"
  cp "$check_program" "$check/host-tests"
  cp "$clap_render" "$check/clap-render"
}

# The factory presets where VST3 hosts look, byte for byte the build's.
check_presets() { # DIR PRESETS_DIR
  local dir="$1" presets="$2" built="$build/Vorlune_artefacts/Release/VST3/presets"
  diff -r "$built" "$dir$presets" >&2 || fail "the VST3 presets in $presets are not the build's"
  [ "$(find "$dir$presets" -name '*.vstpreset' | wc -l)" -eq 9 ] || fail "not nine VST3 presets in $presets"
  step "  the nine VST3 presets in $presets"
}

# What a user meets after installing: every library found, the same render,
# both plug-ins loading and rendering as the build tree's, the menu entry.
check_installed() { # DIR LV2_BUNDLE VST3_BUNDLE CLAP_FILE BIN_DIR DESKTOP_FILE
  local dir="$1" lv2="$2" vst3="$3" clap="$4" bin="$5" desktop="$6"
  for f in "$bin/vorlune" "$bin/vorlune-standalone" "$lv2/libVorlune.so" "$vst3/$vst3so" "$clap"; do
    [ -f "$dir$f" ] || fail "$f is not installed"
    local libraries
    libraries="$(in_root "$dir" ldd "$f")"
    ! grep -q "not found" <<< "$libraries" || fail "$f: a library is missing: $libraries"
  done
  step "  every library found"

  in_root "$dir" "$bin/vorlune" render /tmp/check/input.wav /tmp/check/out.wav --set open=70 >/dev/null
  cmp "$dir/tmp/check/out.wav" "$work/expected.wav" || fail "the installed vorlune renders differently"
  step "  vorlune render: the same file as the x86-64 build tree's"

  # The installed bundle through the LV2 validator (the build machine's).
  bash "$(dirname "$0")/../host/lv2_validate.sh" "$dir$lv2" > "$work/validate.log" 2>&1 \
    || { cat "$work/validate.log" >&2; fail "lv2_validate on the installed $lv2"; }
  step "  lv2_validate: the installed bundle has no error"

  # An encoding only libsndfile reads: the tool opens it at run time, and
  # without it names the package to install.
  local said
  if compgen -G "$dir/usr/lib/*/libsndfile.so.1" > /dev/null; then
    in_root "$dir" "$bin/vorlune" render /tmp/check/adpcm.wav /tmp/check/adpcm-out.wav --tail 0 >/dev/null \
      || fail "the installed vorlune does not read an MS ADPCM WAV through the root's libsndfile"
    step "  an MS ADPCM WAV is read through the root's libsndfile"
  else
    ! said="$(in_root "$dir" "$bin/vorlune" render /tmp/check/adpcm.wav /tmp/check/adpcm-out.wav 2>&1)" \
      || fail "the installed vorlune rendered an MS ADPCM WAV without libsndfile"
    grep -q "install it (the libsndfile1 package)" <<< "$said" || fail "the refusal without libsndfile: $said"
    step "  without libsndfile, an MS ADPCM WAV is refused with the package to install"
  fi

  if [ "$debarch" != amd64 ]; then
    # The arm64 LV2 in the arm64 lilv render program (lilv from the root's apt).
    in_root "$dir" "${apt_get[@]}" install -y -q --no-install-recommends liblilv-0-0 > "$work/lilv.log" 2>&1 \
      || { cat "$work/lilv.log" >&2; fail "installing liblilv-0-0"; }
    in_root "$dir" /tmp/check/host-tests "$lv2" "$uri" /tmp/check/lv2.f32 > "$work/host-tests.log" 2>&1 \
      || { cat "$work/host-tests.log" >&2; fail "the LV2 render program"; }
    cmp "$dir/tmp/check/lv2.f32" "$work/render/LV2.f32" || fail "the installed LV2 renders differently from the x86-64 build's"
    step "  the LV2 loads in an arm64 lilv host and renders the same samples as the x86-64 build's"
  else
    rm -rf "$dir/tmp/check/render" && mkdir -p "$dir/tmp/check/render"
    in_root "$dir" env VORLUNE_VST3_BUNDLE="$vst3" VORLUNE_LV2_BUNDLE="$lv2" VORLUNE_RENDER_DIR=/tmp/check/render \
      /tmp/check/host-tests --gtest_brief=1 --gtest_filter="$host_checks" \
      > "$work/host-tests.log" 2>&1 || { cat "$work/host-tests.log" >&2; fail "the hosting test program"; }
    grep -q "PASSED.* 8 tests" "$work/host-tests.log" || { cat "$work/host-tests.log" >&2; fail "not all eight hosting checks ran"; }
    for format in VST3 LV2; do
      cmp "$dir/tmp/check/render/$format.f32" "$work/render/$format.f32" \
        || fail "the installed $format renders differently from the build tree's"
    done
    step "  VST3 and LV2 load in JUCE's hosting and render the same samples as the build tree's"
  fi

  # The CLAP in our CLAP host (a program that needs only the C and C++
  # runtimes), against the reference build's CLAP.
  in_root "$dir" /tmp/check/clap-render "$clap" /tmp/check/clap.f32 > "$work/clap.log" 2>&1 \
    || { cat "$work/clap.log" >&2; fail "the CLAP render program"; }
  cmp "$dir/tmp/check/clap.f32" "$work/render/CLAP.f32" || fail "the installed CLAP renders differently from the reference build's"
  step "  the CLAP loads in our CLAP host and renders the same samples as the reference build's"

  [ -f "$dir$desktop" ] || fail "no menu entry $desktop"
  local exec
  exec="$(sed -n 's/^Exec=//p' "$dir$desktop")"
  case "$exec" in
    /*) [ -x "$dir$exec" ] || fail "the menu entry starts $exec, which is not there" ;;
    *) in_root "$dir" sh -c "command -v $exec" >/dev/null || fail "the menu entry's $exec is not on PATH" ;;
  esac
  step "  the menu entry starts $exec"
}

check_lv2ls() { # DIR
  in_root "$1" "${apt_get[@]}" install -y -q --no-install-recommends lilv-utils > "$work/lilv.log" 2>&1 \
    || { cat "$work/lilv.log" >&2; fail "installing lilv-utils"; }
  local listed
  listed="$(in_root "$1" lv2ls)"
  grep -qxF "$uri" <<< "$listed" || fail "lv2ls does not list $uri (it lists: $listed)"
  step "  lv2ls lists $uri"
  # The factory presets, by name, as the root's lilv lists them.
  local presets
  presets="$(in_root "$1" lv2info "$uri" | sed -n '/^\tPresets:/,/^$/p' | sed -n 's/^\t *//p' | grep -v '^Presets:' | sort)"
  [ "$(wc -l <<< "$presets")" -eq 9 ] && grep -qxF "Deep Space" <<< "$presets" && grep -qxF "Default" <<< "$presets" \
    || fail "lv2info lists these presets: $presets"
  step "  lv2info lists the nine factory presets by name"
}

# Everything under the given folders, for before/after comparisons. User
# settings the checks' programs write (~/.config) are the user's, not
# installed files.
listing() { # DIR PATH...
  local dir="$1"; shift
  (cd "$dir" && for p in "$@"; do find ".$p" -path ./root/.config -prune -o -print; done) | sort
}

# What make package wrote (it leaves one of each in DIST).
debs=("$dist"/vorlune_*_"$debarch".deb)
archives=("$dist"/Vorlune-*-linux-"$machine".tar.gz)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] && [ "${#archives[@]}" -eq 1 ] && [ -f "${archives[0]}" ] \
  || fail "run make package first: one package and one archive in $dist"
deb="${debs[0]}"
archive="${archives[0]}"
archive_name="$(basename "$archive" .tar.gz)"

# The render's input: half a second of full-scale noise (any sound will do;
# both renders read the same file), as 16-bit stereo WAV.
# shellcheck source=../support/wav.sh
source "$(dirname "$0")/../support/wav.sh"
wav "$work/input.wav" 48000 2 n24000
sox -V1 "$work/input.wav" -e ms-adpcm "$work/adpcm.wav"   # -V1: no word on dither clipping full-scale noise
"$reference/vorlune" render "$work/input.wav" "$work/expected.wav" --set open=70 >/dev/null
mkdir -p "$work/render"
clap_render="$build/tests/vorlune_clap_render"
[ -x "$clap_render" ] || fail "no $clap_render (the CLAP render program of this build)"
"$reference/tests/vorlune_clap_render" "$reference/Vorlune_artefacts/Release/CLAP/Vorlune.clap" "$work/render/CLAP.f32" \
  > "$work/clap.log" 2>&1 || { cat "$work/clap.log" >&2; fail "the reference CLAP render"; }
if [ "$debarch" = amd64 ]; then
  # The hosting checks run in the roots, and the build tree's render of the
  # check signal through both formats.
  host_checks='*DescribesItself*:*ProcessesAtCommonRates*:*StateRoundTrip*:*RendersTheCheckSignal*'
  VORLUNE_RENDER_DIR="$work/render" "$check_program" --gtest_brief=1 --gtest_filter='*RendersTheCheckSignal*' \
    > "$work/host-tests.log" 2>&1 || { cat "$work/host-tests.log" >&2; fail "the build tree's check render"; }
else
  # The x86-64 build's LV2 through the x86-64 render program.
  "$reference/tests/vorlune_lv2_render" "$reference/Vorlune_artefacts/Release/LV2/Vorlune.lv2" "$uri" \
    "$work/render/LV2.f32" > "$work/host-tests.log" 2>&1 || { cat "$work/host-tests.log" >&2; fail "the x86-64 LV2 render"; }
fi

if [ "$debarch" = amd64 ]; then
  # Every check of the project's CLAP host, on the stripped .clap the package
  # holds (a private display for the editor's, a private home).
  step "the packaged CLAP in the project's CLAP test host"
  clap_tests="$build/tests/vorlune_clap_tests"
  [ -x "$clap_tests" ] || fail "no $clap_tests (the CLAP tests of this build)"
  dpkg-deb -x "$deb" "$work/deb"
  mkdir -p "$work/home"
  HOME="$work/home" VORLUNE_CLAP_FILE="$work/deb/usr/lib/clap/Vorlune.clap" \
    xvfb-run -a --server-args="-screen 0 1280x1024x24" "$clap_tests" --gtest_brief=1 > "$work/clap-tests.log" 2>&1 \
    || { cat "$work/clap-tests.log" >&2; fail "the CLAP tests on the packaged Vorlune.clap"; }
  step "  passed: $(sed -n 's/.*PASSED *\] *//p' "$work/clap-tests.log")"
fi

# ---------------------------------------------------------------------------
step "Debian 12 (bookworm) $debarch, the package"
R="$work/bookworm"
make_root bookworm "$R"
stage_check_files "$R"
cp "$deb" "$R/tmp/check/"
in_root "$R" "${apt_get[@]}" update -q > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }

declared="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | sort)"
for p in $declared; do
  case " libc6 libfreetype6 libfontconfig1 libasound2 " in
    *" $p "*) ;;
    *) fail "the package depends on $p" ;;
  esac
done
# What apt installs for the declared dependencies alone, then what installing
# the package really adds: the same, plus the package.
expected="$( (in_root "$R" "${apt_get[@]}" install -s -q --no-install-recommends $declared \
              | sed -n 's/^Inst \([^ ]*\) .*/\1/p'; echo vorlune) | sort)"
before="$(installed_packages "$R")"
before_files="$(listing "$R" /usr /etc /opt)"
in_root "$R" "${apt_get[@]}" install -y -q --no-install-recommends "/tmp/check/$(basename "$deb")" > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install ./$(basename "$deb")"; }
added="$(comm -13 <(echo "$before") <(installed_packages "$R"))"
[ "$added" = "$expected" ] || fail "installing pulled: $(echo $added); expected: $(echo $expected)"
step "  apt-get install pulled exactly: $(echo $added)"

check_installed "$R" /usr/lib/lv2/Vorlune.lv2 /usr/lib/vst3/Vorlune.vst3 /usr/lib/clap/Vorlune.clap /usr/bin \
  /usr/share/applications/vorlune.desktop
check_presets "$R" /usr/share/vst3/presets
[ -f "$R/usr/share/man/man1/vorlune.1.gz" ] || fail "no manual page"
check_lv2ls "$R"

package_files="$(in_root "$R" dpkg -L vorlune)"
in_root "$R" "${apt_get[@]}" purge -y -q vorlune > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
while IFS= read -r f; do
  [ "$f" = "/." ] && continue
  if [ -e "$R$f" ] && ! grep -qxF ".$f" <<< "$before_files"; then
    fail "$f is left after purging"
  fi
done <<< "$package_files"
left="$(cd "$R" && find . -xdev \( -path ./tmp -o -path ./proc -o -path ./root \) -prune -o -iname '*vorlune*' -print)"
[ -z "$left" ] || fail "left after purging: $left"
step "  apt-get purge left no file behind"
umount "$R/proc" && mounted=()

# ---------------------------------------------------------------------------
step "Debian 13 (trixie) $debarch, the portable archive"
R="$work/trixie"
make_root trixie "$R"
stage_check_files "$R"
tar -C "$R/tmp/check" -xzf "$archive"
in_root "$R" "${apt_get[@]}" update -q > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
in_root "$R" "${apt_get[@]}" install -y -q --no-install-recommends libfreetype6 libfontconfig1 libasound2t64 \
  > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "installing the three libraries"; }

# Someone else's files where the installer writes: they must survive.
mkdir -p "$R/root/.lv2/Other.lv2" "$R/root/.local/bin" "$R/usr/local/lib/vst3/Other.vst3"
echo "# another plug-in's bundle" > "$R/root/.lv2/Other.lv2/manifest.ttl"
echo other > "$R/root/.local/bin/other-tool"
echo other > "$R/usr/local/lib/vst3/Other.vst3/other"
before_files="$(listing "$R" /root /usr/local)"
installer="/tmp/check/$archive_name/install.sh"

in_root "$R" sh "$installer" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh"; }
step "  install.sh (for the user)"
check_installed "$R" /root/.lv2/Vorlune.lv2 /root/.vst3/Vorlune.vst3 /root/.clap/Vorlune.clap /root/.local/bin \
  /root/.local/share/applications/vorlune.desktop
check_presets "$R" /root/.vst3/presets
check_lv2ls "$R"
in_root "$R" sh "$installer" --uninstall > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh --uninstall"; }
diff <(echo "$before_files") <(listing "$R" /root /usr/local) >&2 || fail "install.sh --uninstall did not restore the user's folders"
step "  install.sh --uninstall removed exactly what it installed"

in_root "$R" sh "$installer" --system > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh --system"; }
check_installed "$R" /usr/local/lib/lv2/Vorlune.lv2 /usr/local/lib/vst3/Vorlune.vst3 /usr/local/lib/clap/Vorlune.clap \
  /usr/local/bin \
  /usr/local/share/applications/vorlune.desktop
check_presets "$R" /usr/local/share/vst3/presets
in_root "$R" sh "$installer" --system --uninstall > "$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "install.sh --system --uninstall"; }
diff <(echo "$before_files") <(listing "$R" /root /usr/local) >&2 || fail "install.sh --system --uninstall did not restore /usr/local"
step "  install.sh --system and --system --uninstall: the same"
umount "$R/proc" && mounted=()

if [ "$debarch" = amd64 ]; then
  # Qtractor's scanner, the program it runs on every plug-in file it finds,
  # loads the CLAP installed by install.sh and reads its description: the
  # name, two audio inputs and outputs, no MIDI, eight parameters, an editor.
  # Then Qtractor itself, with JACK, runs a session with the CLAP in it.
  step "Debian 13 (trixie) $debarch, Qtractor's plug-in scan"
  R="$work/qtractor"
  make_root trixie "$R" qtractor jackd2 jack-example-tools fonts-dejavu-core
  tar -C "$R/tmp/check" -xzf "$archive"
  in_root "$R" sh "$installer" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh"; }
  scanner="$(in_root "$R" dpkg -L qtractor | grep '/qtractor_plugin_scan$')" || fail "no qtractor_plugin_scan in Qtractor"
  scan="$(echo "CLAP:/root/.clap/Vorlune.clap" | in_root "$R" "$scanner" 2>"$work/scan.log")" \
    || { cat "$work/scan.log" >&2; fail "Qtractor's scan of the CLAP"; }
  case "$scan" in
    "CLAP|Vorlune|2:2|0:0|8:0|GUI"*"|/root/.clap/Vorlune.clap|0|"*) ;;
    *) cat "$work/scan.log" >&2; fail "Qtractor's scan read: '$scan'" ;;
  esac
  step "  $(in_root "$R" dpkg-query -W -f='Qtractor ${Version}' qtractor) reads: $scan"
  step "Debian 13 (trixie) $debarch, a session in Qtractor"
  bash "$(dirname "$0")/qtractor_session.sh" "$R" "$build/tests/sequencer-stub.so" "$build/test-shots" \
    || fail "Vorlune's CLAP in a Qtractor session"
  umount "$R/proc" && mounted=()

  # A fresh Debian 12 machine with only git: the set-up of the README's first
  # command installs make and what the demo's build needs, and nothing of the
  # test rig: no foreign architecture, no cross compiler, emulator, window
  # tools or hosts. (The build itself is the one `make demo` ran here.)
  # Downloads are kept between runs: the packages apt fetches, and the
  # sources and codecs the set-up fetches and builds.
  step "Debian 12 (bookworm) $debarch, a machine with only git: the demo's set-up"
  R="$work/fresh"
  make_root bookworm "$R" git ca-certificates
  # (as root, from a clone that may be another user's)
  git -c safe.directory='*' clone --quiet "$(cd "$(dirname "$0")/../.." && pwd)" "$R/root/vorlune"
  debs="$roots/../apt-archives-bookworm"
  mkdir -p "$debs" "$R/root/.cache/vorlune"
  mount --bind "$debs" "$R/var/cache/apt/archives" && mounted+=("$R/var/cache/apt/archives")
  mount --bind "$roots/.." "$R/root/.cache/vorlune" && mounted+=("$R/root/.cache/vorlune")
  before="$(installed_packages "$R")"
  in_root "$R" bash -c 'cd /root/vorlune && ./make.sh setup-demo' > "$work/fresh.log" 2>&1 \
    || { tail -n 30 "$work/fresh.log" >&2; fail "./make.sh setup-demo on a machine with only git"; }
  added="$(comm -13 <(echo "$before") <(installed_packages "$R") | wc -l)"
  foreign="$(in_root "$R" dpkg --print-foreign-architectures)"
  [ -z "$foreign" ] || fail "the demo's set-up added the architectures: $foreign"
  for rig in g++-aarch64-linux-gnu qemu-user qemu-user-static binfmt-support debootstrap lintian clang \
    libgtest-dev libbenchmark-dev liblilv-dev xvfb xdotool imagemagick openbox jalv jackd2 clang-format; do
    if in_root "$R" dpkg-query -W -f='${Status}' "$rig" 2>/dev/null | grep -q "install ok installed"; then
      fail "the demo's set-up installed $rig, which only the tests need"
    fi
  done
  [ -f "$R/root/vorlune/deps/juce/.vorlune-unpacked" ] && [ -f "$R/root/vorlune/deps/codecs/.vorlune-built" ] \
    || fail "the demo's set-up left no JUCE or codecs in deps/"
  [ ! -e "$R/root/vorlune/deps/codecs-aarch64" ] || fail "the demo's set-up built the arm64 codecs"
  step "  ./make.sh setup-demo installed make and $added packages in all, no foreign architecture, none of the test rig"
  for m in "$R/root/.cache/vorlune" "$R/var/cache/apt/archives" "$R/proc"; do umount "$m"; done
  mounted=()
fi
step "passed"
