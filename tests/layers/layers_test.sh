#!/usr/bin/env bash
# scripts/check_layers.sh on small trees: a tree whose includes all point
# down passes; each upward include, in a module, a test or a test helper,
# fails it and is named, as is an include of a folder that is no layer.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

tree() {  # a fresh tree: files below, core above it, e2e over all
  rm -rf "$scratch/t" && mkdir -p "$scratch/t/src/files" "$scratch/t/src/core" "$scratch/t/tests/e2e"
  printf '#pragma once\n' >"$scratch/t/src/files/files.h"
  printf '#include "files/files.h"\n#include "core/x.h"\n#include "x.h"\n' >"$scratch/t/src/core/x.cc"
  printf '#include "core/x.h"\n#include "files/files.h"\n' >"$scratch/t/tests/e2e/a_e2e_test.cc"
}

expect_fails() {  # FILE LINE: the include added to FILE fails the check, named
  tree
  printf '%s\n' "$2" >>"$scratch/t/$1"
  if out=$(bash "$check" "$scratch/t"); then
    echo "FAIL: passed with $1 holding $2"
    status=1
  elif ! grep -q "^$1:" <<<"$out"; then
    echo "FAIL: $1 not named for $2: $out"
    status=1
  fi
}

tree
bash "$check" "$scratch/t" || { echo "FAIL: a tree of downward includes fails"; status=1; }
expect_fails src/files/files.h '#include "core/x.h"'
expect_fails src/files/files_test.cc '#include "core/x.h"'
expect_fails src/files/files_testing.cc '#include "e2e/pty_harness.h"'
expect_fails src/core/x.cc '#include "shell/old.h"'
exit $status
