#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from what
# .clang-format makes of it. `scripts/check-format.sh --fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
((${#files[@]})) || exit 0

if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One run over every file; clang-format names each file that would change.
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "Not formatted with .clang-format (run scripts/check-format.sh --fix):" >&2
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
