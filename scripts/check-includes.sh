#!/usr/bin/env bash
# Fails when a folder under src/ includes a header of a folder at its own layer or above it:
# every include must point down the table below (or stay inside its own folder). A new folder
# must be given its layer here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

declare -A layer=(
  [common]=0 [platform/system]=0
  [platform/timer]=1 [platform/video]=1
  [platform/keyboard]=2 [platform/serial]=2 [platform/net]=2 [platform/graphics]=2
  [platform/console]=3 [protocols]=3 [modem]=3
  [ports]=4
  [screens/ui]=5 [scrollback]=5 [screens/title]=5
  [screens/config]=6 [screens/macros]=6 [screens/viewer]=6 [terminal]=6
  [screens/directory]=7 [screens/transfer]=7
  [program]=8
)

status=0
cd "$root/src"
while IFS= read -r file; do
  from=$(dirname "$file")
  if [ -z "${layer[$from]+x}" ]; then
    echo "check-includes: folder $from has no layer in scripts/check-includes.sh"
    status=1
    continue
  fi
  while IFS= read -r header; do
    to=$(dirname "$header")
    [ "$to" = "$from" ] && continue
    if [ -z "${layer[$to]+x}" ]; then
      echo "check-includes: $file includes $header from a folder without a layer"
      status=1
    elif [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
      echo "check-includes: $file includes $header: $to is not below $from"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
exit $status
