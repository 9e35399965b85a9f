#!/bin/sh
# Time of the verifier (kiz BIG /V) on a 70-question file, against the time
# to simply read the same file with cat. Prints the figures; asserts nothing.
#
#   bench/verify.sh [runs]
set -eu

runs=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target kiz >/dev/null
kiz="$build/kiz"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 70 questions of five answers each, lines near the 72-character limit.
{
  printf '~30  (minutes pour ce test)\r\n\r\n'
  q=1
  while [ "$q" -le 70 ]; do
    printf ';;Question %02d : une ligne de texte assez longue pour approcher la limite\r\n' "$q"
    for a in 1 2 3 4 5; do
      printf '#Reponse %d de la question %02d, elle aussi ecrite sur une longue ligne\r\n' "$a" "$q"
    done
    printf '\r\n'
    q=$((q + 1))
  done
} > BIG.QST

"$kiz" BIG /V > out.txt < /dev/null
if [ "$(od -An -c out.txt | tr -d ' \n')" != '\r\n\r\n' ] || [ ! -s BIG.INX ]; then
  echo "kiz BIG /V did not pass:" >&2
  cat out.txt >&2
  exit 1
fi
echo "question file: $(wc -c < BIG.QST) bytes, 70 questions; index: $(wc -c < BIG.INX) bytes"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 20 --runs "$runs" \
    "$kiz BIG /V" "cat BIG.QST" 2>/dev/null | grep -v '^ *$' || \
  hyperfine --warmup 20 --runs "$runs" "$kiz BIG /V" "cat BIG.QST"
else
  # One figure per command: the mean wall time of a run, in microseconds.
  time_us() {
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt "$runs" ]; do
      "$@" > /dev/null < /dev/null
      i=$((i + 1))
    done
    end=$(date +%s%N)
    echo $(( (end - start) / runs / 1000 ))
  }
  v=$(time_us "$kiz" BIG /V)
  c=$(time_us cat BIG.QST)
  echo "kiz BIG /V : $v us per run (mean of $runs)"
  echo "cat BIG.QST: $c us per run (mean of $runs)"
fi
