#!/bin/sh
# Time of the verifier (kiz NOM /V) on a 70-question file written in code
# page 437 and the same file written in UTF-8, side by side in one run,
# against the time to simply read each file with cat; then the system calls
# of one verification. Prints the figures; asserts nothing.
#
#   bench/verify.sh [runs]
set -eu

runs=${1:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/release_kiz.sh"

# The index is written where the question file is. On a disk file system
# the kernel writes an emptied and rewritten file out when it is closed (ext4
# does), which the run then waits for; in memory (tmpfs) only the program's
# own work is left. Both are measured.
work=$(mktemp -d)
shm=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then shm=$(mktemp -d /dev/shm/kiz-bench-XXXXXX); fi
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
cd "$work"

# 70 questions of five answers each, lines near the 72-character limit, with
# the accented letters of French text: UTF-8 as an editor saves it, and the
# same text in code page 437.
{
  printf '~30  (minutes pour ce test)\r\n\r\n'
  q=1
  while [ "$q" -le 70 ]; do
    printf ';;Question %02d : une ligne déjà longue, à peu près à la limite permise\r\n' "$q"
    for a in 1 2 3 4 5; do
      printf '#Réponse %d de la question %02d, elle aussi écrite sur une longue ligne\r\n' "$a" "$q"
    done
    printf '\r\n'
    q=$((q + 1))
  done
} > UTF8.QST
iconv -f UTF-8 -t CP437 UTF8.QST > CP437.QST

for name in CP437 UTF8; do
  "$kiz" "$name" /V > out.txt < /dev/null
  if [ "$(od -An -c out.txt | tr -d ' \n')" != '\r\n\r\n' ] || [ ! -s "$name.INX" ]; then
    echo "kiz $name /V did not pass:" >&2
    cat out.txt >&2
    exit 1
  fi
done
echo "code page 437 file: $(wc -c < CP437.QST) bytes; UTF-8 file: $(wc -c < UTF8.QST) bytes;" \
  "70 questions each; indexes: $(wc -c < CP437.INX) and $(wc -c < UTF8.INX) bytes"

# The mean wall time of one run, in microseconds, over $runs runs.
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

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 20 --runs "$runs" \
    "$kiz CP437 /V" "cat CP437.QST" "$kiz UTF8 /V" "cat UTF8.QST" 2>/dev/null | grep -v '^ *$'
fi
best() { a=$("$@"); b=$("$@"); [ "$a" -lt "$b" ] && echo "$a" || echo "$b"; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }
printf '%-34s %10s %10s %7s\n' "file" "kiz /V" "cat" "ratio"
for place in "$work" $shm; do
  cd "$place"
  [ "$place" = "$work" ] || cp "$work"/CP437.QST "$work"/UTF8.QST .
  if [ "$place" = "$shm" ]; then where="in memory (tmpfs)"; else where="on disk ($(df -PT . | awk 'NR==2 {print $2}'))"; fi
  # Warm up, then take each figure twice, keeping the better: other work on
  # the machine only ever adds time.
  time_us "$kiz" CP437 /V > /dev/null
  time_us cat CP437.QST > /dev/null
  kc=$(best time_us "$kiz" CP437 /V)
  cc=$(best time_us cat CP437.QST)
  ku=$(best time_us "$kiz" UTF8 /V)
  cu=$(best time_us cat UTF8.QST)
  printf '%-34s %7s us %7s us %7s\n' "code page 437, $where" "$kc" "$cc" "$(ratio "$kc" "$cc")"
  printf '%-34s %7s us %7s us %7s\n' "UTF-8, $where" "$ku" "$cu" "$(ratio "$ku" "$cu")"
done
ka=$(best time_us "$kiz" /A)
printf '%-34s %7s us\n' "start-up alone: kiz /A" "$ka"
echo "(mean wall time of a whole process, better of two rounds of $runs runs)"
cd "$work"

if command -v strace >/dev/null 2>&1; then
  for name in CP437 UTF8; do
    strace -c -o calls.txt "$kiz" "$name" /V > /dev/null < /dev/null
    count() { awk -v call="$1" '$NF == call {n = $4} END {print n + 0}' calls.txt; }
    echo "system calls of kiz $name /V: $(awk '$NF == "total" {print $4}' calls.txt) in all" \
      "(start-up included), $(count lseek) lseek, $(count write) write"
  done
fi
