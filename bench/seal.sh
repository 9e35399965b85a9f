#!/bin/sh
# What the seals of a protected directory cost a run: the test's key read,
# the login's attempt file sealed at every step and checked at the start,
# the table's record sealed and checked at every update. Compares the same
# runs in a plain directory with an attempt file of the login's ("reprise
# oui") and in a protected one (kiz installed setgid into a scratch prefix):
# the mean time from "kiz QUIZ" to the welcome screen abandoned with ESC,
# then of a whole run of one question answered A, half of which pass (/P1)
# and update the table. Needs root (the setgid install); prints the
# figures, asserts nothing.
#
#   sudo bench/seal.sh [runs]
set -eu

runs=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "bench/seal.sh: needs root (a setgid install)" >&2; exit 1; }
. "$root/bench/release_kiz.sh"

work=$(mktemp -d)
made_group=0
getent group kiz >/dev/null || made_group=1
cleanup() {
  rm -rf "$work"
  [ "$made_group" -eq 0 ] || groupdel kiz 2>/dev/null || true
}
trap cleanup EXIT
KIZ_BINARY="$kiz" bash "$root/scripts/install.sh" "$work/usr" >/dev/null
setgid_kiz="$work/usr/bin/kiz"

question() {
  mkdir -p "$1"
  printf '~30\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n' > "$1/QUIZ.QST"
}

# Mean wall time of one run fed these keys, microseconds.
mean_us() {
  binary=$1 dir=$2 keys=$3
  total=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    (cd "$dir" && printf '%b' "$keys" | "$binary" QUIZ /P1 >/dev/null 2>&1) || true
    end=$(date +%s%N)
    total=$((total + end - start))
    i=$((i + 1))
  done
  echo $((total / runs / 1000))
}

plain="$work/plain"
question "$plain"
printf 'reprise oui\r\n' > "$plain/QUIZ.OPT"
(cd "$plain" && "$kiz" QUIZ /V >/dev/null)
guarded="$work/guarded"
question "$guarded"
chmod 0755 "$guarded"
(cd "$guarded" && "$setgid_kiz" QUIZ /V >/dev/null)
[ -f "$guarded/QUIZ.CLE" ] || { echo "bench/seal.sh: the directory was not protected" >&2; exit 1; }

writes() { sed -n 's/^version //p' "$1/QUIZ.SCO.pos"; }

echo "kiz seals on $(hostname), $(date -u '+%Y-%m-%d %H:%M UTC'), $runs runs each"
printf '%-52s %12s %12s\n' "" "plain" "protected"
printf '%-52s %9s us %9s us\n' "start to an abandoned welcome screen" \
  "$(mean_us "$kiz" "$plain" '\033')" "$(mean_us "$setgid_kiz" "$guarded" '\033')"
whole='\rA\r\r\nBench\rx'
p=$(mean_us "$kiz" "$plain" "$whole")
g=$(mean_us "$setgid_kiz" "$guarded" "$whole")
printf '%-52s %9s us %9s us\n' "a whole run of one question (half update the table)" "$p" "$g"
printf '%-52s %12s %12s\n' "table writes in those runs" "$(writes "$plain")" "$(writes "$guarded")"
