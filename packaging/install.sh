#!/bin/sh
# Installs Vorlune from this folder (the unpacked portable archive).
#
#   ./install.sh                      for you: ~/.lv2, ~/.vst3 (and its presets), ~/.clap,
#                                     ~/.local/bin, ~/.local/share/{applications,icons,man}
#   sudo ./install.sh --system        for everyone, under /usr/local
#   ./install.sh --uninstall          removes what the first form installed
#   sudo ./install.sh --system --uninstall
#
# Every file and folder it creates is written to a list (share/vorlune/
# installed-files under the prefix); --uninstall removes exactly those, and a
# folder only when nothing else has been put in it since. Installing again
# first removes the previous installation the same way.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
system=0
uninstall=0
for arg in "$@"; do
  case "$arg" in
    --system) system=1 ;;
    --uninstall) uninstall=1 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$system" = 1 ]; then
  prefix=/usr/local
  lv2="$prefix/lib/lv2"
  vst3="$prefix/lib/vst3"
  vst3presets="$prefix/share/vst3/presets"
  clap="$prefix/lib/clap"
else
  : "${HOME:?HOME is not set}"
  prefix="$HOME/.local"
  lv2="$HOME/.lv2"
  vst3="$HOME/.vst3"
  vst3presets="$HOME/.vst3/presets"
  clap="$HOME/.clap"
fi
bin="$prefix/bin"
share="$prefix/share"
list="$share/vorlune/installed-files"

# Removes what the list names: files first, then folders deepest first, each
# folder only if it is empty.
remove_listed() {
  [ -f "$list" ] || return 0
  listed="$(cat "$list")"
  rm -f "$list"
  printf '%s\n' "$listed" | grep '^f ' | cut -c3- | while IFS= read -r path; do
    rm -f "$path"
  done
  printf '%s\n' "$listed" | grep '^d ' | cut -c3- | sort -r | while IFS= read -r path; do
    rmdir "$path" 2>/dev/null || true
  done
}

if [ "$uninstall" = 1 ]; then
  if [ ! -f "$list" ]; then
    echo "install.sh: nothing installed under $prefix by this installer" >&2
    exit 1
  fi
  remove_listed
  echo "Vorlune removed from $prefix"
  exit 0
fi

if [ ! -d "$here/lib/lv2/Vorlune.lv2" ]; then
  echo "install.sh: run it from the unpacked archive (lib/lv2/Vorlune.lv2 not found beside it)" >&2
  exit 1
fi

remove_listed

# What this run creates, listed as it goes; moved beside the installation at
# the end.
pending="$(mktemp)"
trap 'rm -f "$pending"' EXIT

# Creates each missing folder of a path, listing the ones it made.
make_dir() {
  if [ ! -d "$1" ]; then
    make_dir "$(dirname "$1")"
    mkdir "$1"
    echo "d $1" >> "$pending"
  fi
}

# Copies one file, listing it.
put() { # SOURCE DEST MODE
  make_dir "$(dirname "$2")"
  cp "$1" "$2.vorlune-new"
  chmod "$3" "$2.vorlune-new"
  mv -f "$2.vorlune-new" "$2"
  echo "f $2" >> "$pending"
}

# Copies a bundle folder, replacing any earlier copy of it whole so that no
# stale file of another build survives.
put_bundle() { # SOURCE DEST
  if [ -e "$2" ]; then
    echo "replacing $2"
    rm -rf "$2"
  fi
  (cd "$1" && find . -type f) | sort | while IFS= read -r f; do
    mode=644
    [ -x "$1/$f" ] && mode=755
    put "$1/$f" "$2/${f#./}" "$mode"
  done
}

put_bundle "$here/lib/lv2/Vorlune.lv2" "$lv2/Vorlune.lv2"
put_bundle "$here/lib/vst3/Vorlune.vst3" "$vst3/Vorlune.vst3"
# The factory presets, where VST3 hosts look: <presets>/<vendor>/<plug-in>/.
for dir in "$here/share/vst3/presets"/*/*/; do
  rel="${dir#"$here/share/vst3/presets/"}"
  put_bundle "${dir%/}" "$vst3presets/${rel%/}"
done
put "$here/lib/clap/Vorlune.clap" "$clap/Vorlune.clap" 644
put "$here/bin/vorlune" "$bin/vorlune" 755
put "$here/bin/vorlune-standalone" "$bin/vorlune-standalone" 755
for page in vorlune.1.gz vorlune-standalone.1.gz; do
  put "$here/share/man/man1/$page" "$share/man/man1/$page" 644
done
put "$here/share/icons/hicolor/scalable/apps/vorlune.svg" "$share/icons/hicolor/scalable/apps/vorlune.svg" 644
# The menu entry starts the app by its full path: ~/.local/bin is not on
# every desktop session's PATH.
make_dir "$share/applications"
sed "s|^Exec=.*|Exec=$bin/vorlune-standalone|" "$here/share/applications/vorlune.desktop" \
  > "$share/applications/vorlune.desktop"
echo "f $share/applications/vorlune.desktop" >> "$pending"

make_dir "$share/vorlune"
cp "$pending" "$list"
echo "Vorlune installed: LV2 in $lv2, VST3 in $vst3, CLAP in $clap, vorlune and vorlune-standalone in $bin"
case ":${PATH:-}:" in
  *":$bin:"*) ;;
  *) echo "note: $bin is not on your PATH" ;;
esac
