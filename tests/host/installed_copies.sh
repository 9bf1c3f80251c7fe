#!/usr/bin/env bash
# The hosting tests check the bundles they were given, whatever other copies
# of Vorlune are installed. Copies of both bundles are put where hosts look: a
# home with ~/.lv2 and ~/.vst3 (whole, working copies: only a check of which
# binary got loaded tells them apart) and a system-like LV2 folder on
# LV2_PATH (a copy whose binary is not a shared object, so loading it fails).
# The JUCE hosting tests and the lilv host's tests must still load and render
# the build tree's bundles; and with the hosting program told to keep the
# caller's search path, the same checks must fail, naming the bundle asked for
# (this shows that the copies are where a host finds them).
#
#   installed_copies.sh HOST_TESTS LV2_TESTS LV2_BUNDLE VST3_BUNDLE
set -euo pipefail
host_tests="${1:?usage: installed_copies.sh HOST_TESTS LV2_TESTS LV2_BUNDLE VST3_BUNDLE}"
lv2_tests="${2:?}"
lv2="${3:?}"
vst3="${4:?}"

work="$(mktemp -d /tmp/vorlune-copies.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "installed-copies: FAIL: $*" >&2; exit 1; }

home="$work/home"
system="$work/usr/lib/lv2"
mkdir -p "$home/.lv2" "$home/.vst3" "$system"
cp -R "$lv2" "$home/.lv2/"
cp -R "$vst3" "$home/.vst3/"
cp -R "$lv2" "$system/"
for so in "$system/Vorlune.lv2/"*.so; do echo "not a shared object" > "$so"; done

checks='*DescribesItself*:*StateRoundTrip*:*RendersTheCheckSignal*'
run_host_tests() { # LOG [VAR=VALUE...]
  local log="$1"; shift
  env HOME="$home" LV2_PATH="$home/.lv2:$system" "$@" \
    "$host_tests" --gtest_brief=1 --gtest_filter="$checks" > "$log" 2>&1
}

run_host_tests "$work/isolated.log" \
  || { cat "$work/isolated.log" >&2; fail "the hosting tests did not load the build tree's bundles"; }
grep -q "PASSED.* 6 tests" "$work/isolated.log" || { cat "$work/isolated.log" >&2; fail "not all six hosting checks ran"; }
echo "installed-copies: JUCE's hosting loads $lv2 and $vst3, not the copies"

env HOME="$home" LV2_PATH="$home/.lv2:$system" "$lv2_tests" --gtest_brief=1 > "$work/lilv.log" 2>&1 \
  || { cat "$work/lilv.log" >&2; fail "the lilv host's tests did not load the build tree's bundle"; }
echo "installed-copies: the lilv host loads $lv2, not the copies"

# The counter-check: the caller's search path kept, the home's copy is found
# first and the LV2 checks fail, loudly.
if run_host_tests "$work/exposed.log" VORLUNE_KEEP_LV2_PATH=1; then
  cat "$work/exposed.log" >&2
  fail "with the copies on the search path the LV2 checks still passed: they cannot tell the copies apart"
fi
grep -q "no plug-in found in $lv2" "$work/exposed.log" \
  || { cat "$work/exposed.log" >&2; fail "the failure does not name the bundle asked for"; }
echo "installed-copies: with the copies on the search path, the LV2 checks fail and name $lv2"
