#!/usr/bin/env bash
# Fails (exit 1), listing the files, when a C++ file under src/, tests/ or bench/ differs
# from what clang-format 14 makes of it with the repository's .clang-format. Changes
# nothing; `clang-format-14 -i FILE` formats one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format: clang-format 14 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

cd "$root"
differ=()
while IFS= read -r -d '' file; do
  "$format" --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format: ${#differ[@]} file(s) differ from clang-format's output:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
