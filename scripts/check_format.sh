#!/usr/bin/env bash
# Every C++ file of src/, tests/ and fuzz/ as clang-format leaves it (the
# repository's .clang-format); names the files that are not and fails.
# Exits 77 (a skip) where clang-format is missing.
#   scripts/check_format.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/setup.sh installs it)"
  exit 77
fi
mapfile -t files < <(find src tests fuzz -name '*.cc' -o -name '*.h' | sort)
clang-format --dry-run --Werror "${files[@]}"
