#!/usr/bin/env bash
# Builds kiz in release mode and prints the measured figures as one table:
# start-up, the verifier, bytes and write calls per screen, the idle wait,
# peak memory. Usage: bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v strace >/dev/null || { apt-get install -y -qq strace >/dev/null; }
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" >/dev/null
export KIZ=$PWD/build-release/kiz LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean wall time of a command over many runs, in microseconds.
mean_us() {
  local runs=$1; shift
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 </dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

echo "kiz figures on $(hostname), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo
printf '%-52s %s\n' "measure" "value"
printf '%-52s %s\n' "-------" "-----"

"$KIZ" /A >"$work/help.out"
printf '%-52s %s us\n' "start-up: kiz /A, whole process (mean of 300)" "$(mean_us 300 "$KIZ" /A)"
printf '%-52s %s us\n' "start-up: cat of the same bytes (mean of 300)" "$(mean_us 300 cat "$work/help.out")"

peak=$(/usr/bin/time -f %M "$KIZ" /A 2>&1 >/dev/null | tail -1)
printf '%-52s %s KiB\n' "peak memory (max RSS), kiz /A" "$peak"

echo
echo "verifier on a 70-question file:"
bash bench/verify.sh 200 | sed 's/^/  /'
echo
echo "bytes and write calls per screen:"
bash bench/screen_writes.sh build-release | sed 's/^/  /'
echo
echo "idle minute on a question screen:"
bash bench/idle_wait.sh build-release 60 | sed 's/^/  /'
echo
echo "report (kiz --rapport) on journals of a 70-question test:"
sh bench/report.sh | sed 's/^/  /'
