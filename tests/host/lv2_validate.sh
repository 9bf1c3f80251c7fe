#!/usr/bin/env bash
# The LV2 project's own validator on a bundle: every error it finds fails,
# but for the two it finds in the UI description JUCE's LV2 wrapper writes
# (ui.ttl: ui:noUserResize given as extension data, opts:interface as a
# feature), which leave with that wrapper. So an error in what the project
# writes itself (the presets, the class) or a new one of JUCE's fails.
#   lv2_validate.sh BUNDLE_DIR
set -euo pipefail
bundle="$1"
known=(
  "error: Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>"
  "error: Object not in range <http://lv2plug.in/ns/lv2core#Feature>"
)
report="$(lv2_validate "$bundle"/*.ttl 2>&1 || true)"
errors="$(grep '^error:' <<< "$report" || true)"
for k in "${known[@]}"; do
  # Each known error once: the first match is dropped.
  errors="$(awk -v k="$k" '$0 == k && ! seen { seen = 1; next } { print }' <<< "$errors")"
done
summary="$(grep '^Found\|^Successfully' <<< "$report" || true)"
if [ -n "$errors" ]; then
  echo "$report"
  echo "FAIL: lv2_validate found errors in $bundle beyond JUCE's two known ones:"
  echo "$errors"
  exit 1
fi
echo "ok: $bundle: $summary (JUCE's two known errors in ui.ttl allowed)"
