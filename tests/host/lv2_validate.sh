#!/usr/bin/env bash
# The LV2 project's own validator on a bundle: every error it finds fails.
#   lv2_validate.sh BUNDLE_DIR
set -euo pipefail
bundle="$1"
report="$(lv2_validate "$bundle"/*.ttl 2>&1 || true)"
errors="$(grep '^error:' <<< "$report" || true)"
summary="$(grep '^Found\|^Successfully' <<< "$report" || true)"
if [ -n "$errors" ] || [ -z "$summary" ]; then
  echo "$report"
  echo "FAIL: lv2_validate found errors in $bundle"
  exit 1
fi
echo "ok: $bundle: $summary"
