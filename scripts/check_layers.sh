#!/usr/bin/env bash
# The folders of src/ are layers, lowest first; a file includes its own
# folder and those below it, never one above, and that holds for the tests
# and test helpers beside the code too. The fuzzers and everything under
# tests/ stand above them all. Prints every include that points up, or into
# a folder that is no layer, and fails when there is one.
#   scripts/check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
layers="files terminal core bank results guide run app e2e fuzz"
dirs=()
for d in src tests fuzz; do [ -d "$d" ] && dirs+=("$d"); done
files=$(find "${dirs[@]}" -name '*.cc' -o -name '*.h' | sort)
[ -n "$files" ] || { echo "check_layers: no source file under $root" >&2; exit 2; }
# shellcheck disable=SC2086 # one file name a word
awk -v layers="$layers" '
  BEGIN { n = split(layers, l, " "); for (i = 1; i <= n; i++) rank[l[i]] = i }
  FNR == 1 {
    split(FILENAME, part, "/")
    own = part[1] == "src" ? part[2] : part[1] == "fuzz" ? "fuzz" : "e2e"
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    if (index(target, "/") == 0) next  # beside the file itself
    split(target, t, "/")
    if (!(t[1] in rank)) { print FILENAME ":" FNR ": " target " is in no layer"; bad = 1; next }
    if (rank[t[1]] > rank[own]) { print FILENAME ":" FNR ": " own " includes " target ", a layer above"; bad = 1 }
  }
  END { exit bad }
' $files
