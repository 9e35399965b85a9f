#!/bin/sh
# The report (kiz --rapport) on generated journals of a 70-question test, at
# 25 000, 50 000 and 100 000 lines (or the sizes given), against wc -l of the
# same file: wall time (mean of a few runs) and peak memory, of the report
# and of its sheet of candidates (--candidats) and HTML page (--html); then
# the size of the HTML page of 1 000 attempts; then every form against a
# one-pass mawk script that works out each question's facility, and, with
# BEFORE=rev, against the program of that revision, built alone from
# "git archive" in a scratch directory. Prints the figures; asserts
# nothing.
#
#   [RUNS=n] [BEFORE=rev] bench/report.sh [lines...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/release_kiz.sh"
runs=${RUNS:-5}
before=""
if [ -n "${BEFORE:-}" ]; then
  old=$(mktemp -d)
  git -C "$root" archive "$BEFORE" | tar -x -C "$old"
  cmake -S "$old" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF >/dev/null
  cmake --build "$old/build" -j"$jobs" --target kiz >/dev/null
  before="$old/build/kiz"
fi

work=$(mktemp -d)
trap 'rm -rf "$work" ${old:+"$old"}' EXIT
cd "$work"

# 70 questions of 2 to 5 answers, the good one first.
awk 'BEGIN {
  printf "~30\r\n\r\n"
  for (q = 1; q <= 70; q++) {
    printf ";;Question %02d : de quoi parle-t-on dans cette question du test ?\r\n", q
    for (a = 1; a <= 2 + (q % 4); a++) printf "#Reponse %d de la question %02d\r\n", a, q
    printf "\r\n"
  }
}' > BIG.QST
"$kiz" BIG /V > /dev/null < /dev/null
[ -s BIG.INX ] || { echo "kiz BIG /V did not pass" >&2; exit 1; }

# A journal of n lines as runs write them: each candidate has an ability
# that makes the good answer more or less likely, some questions are marked
# doubtful or left blank, one line in fifty is an interrupted run.
version=$(sha256sum BIG.QST | cut -c1-12)
journal() {
  awk -v n="$1" -v version="$version" 'BEGIN {
    srand(42)
    printf "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;nom;reponses;minutes;version;reprises\r\n"
    for (i = 0; i < n; i++) {
      ability = rand()
      good = 0
      answers = ""
      for (q = 1; q <= 70; q++) {
        count = 2 + (q % 4)
        r = rand()
        if (r < 0.03) choice = 0
        else if (r < 0.03 + ability * 0.9) choice = 1
        else choice = 2 + int(rand() * (count - 1))
        if (choice == 1) good++
        item = choice (rand() < 0.05 ? "?" : "")
        answers = answers (q > 1 ? " " : "") item
      }
      outcome = (i % 50 == 49) ? "interrompu" : (i % 7 == 0 ? "temps" : "confirme")
      score = int(good * 100 / 70 + 0.5)
      verdict = outcome == "interrompu" ? "" : (good * 100 / 70 >= 80 ? "reussi" : "echoue")
      printf "2026-12-24T09:%02d:00+01:00;2026-12-24T10:%02d:00+01:00;eleve%04d;salle-%d;pts/%d;%d;%s;70;%d;%d;80;%s;%s;%s;30;%s;0\r\n", \
        i % 60, i % 60, i % 3000, i % 12, i % 40, 10000 + i, outcome, good, score, verdict, \
        "Élève " i % 3000, answers, version
    }
  }'
}

# Mean wall time of a command over the runs, in milliseconds.
mean_ms() {
  start=$(date +%s%N)
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$@" > /dev/null 2>&1 < /dev/null
    i=$((i + 1))
  done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000000 ))
}

peak_kib() {
  /usr/bin/time -v "$@" 2>&1 > /dev/null < /dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# The least a report must do: one pass that counts, for each question, the
# attempts that ended and the good answers among them.
cat > facility.awk <<'AWK'
NR > 1 && ($7 == "confirme" || $7 == "temps") {
  n++; k = split($14, a, " ")
  for (q = 1; q <= k; q++) if (a[q] == "1" || a[q] == "1?") good[q]++
}
END { for (q = 1; q <= k; q++) printf "%d;%d\n", q, int(100 * good[q] / n + 0.5) }
AWK

# The journal of n lines at BIG-resultats.csv, made once for each n.
use_journal() {
  [ -f "journal-$1.csv" ] || journal "$1" > "journal-$1.csv"
  ln -f "journal-$1.csv" BIG-resultats.csv
}

[ $# -gt 0 ] || set -- 25000 50000 100000
printf '%-9s %9s %14s %14s %16s %16s\n' lines bytes "kiz --rapport" "wc -l" "kiz peak memory" "wc peak memory"
for n in "$@"; do
  use_journal "$n"
  bytes=$(wc -c < BIG-resultats.csv)
  "$kiz" --rapport BIG > report.txt
  k=$(mean_ms "$kiz" --rapport BIG)
  w=$(mean_ms wc -l BIG-resultats.csv)
  km=$(peak_kib "$kiz" --rapport BIG)
  wm=$(peak_kib wc -l BIG-resultats.csv)
  printf '%-9s %9s %11s ms %11s ms %12s KiB %12s KiB\n' "$n" "$bytes" "$k" "$w" "$km" "$wm"
done
echo
printf '%-9s %-28s %11s %16s %12s\n' lines form time "peak memory" output
for n in "$@"; do
  use_journal "$n"
  for form in --candidats "--candidats --csv" --html; do
    # shellcheck disable=SC2086
    t=$(mean_ms "$kiz" --rapport BIG $form)
    # shellcheck disable=SC2086
    m=$(peak_kib "$kiz" --rapport BIG $form)
    # shellcheck disable=SC2086
    size=$("$kiz" --rapport BIG $form | wc -c)
    printf '%-9s %-28s %8s ms %12s KiB %12s B\n' "$n" "--rapport $form" "$t" "$m" "$size"
  done
done
echo
printf '%-9s %-40s %11s %16s\n' lines program time "peak memory"
for n in "$@"; do
  use_journal "$n"
  t=$(mean_ms mawk -F';' -f facility.awk BIG-resultats.csv)
  m=$(peak_kib mawk -F';' -f facility.awk BIG-resultats.csv)
  printf '%-9s %-40s %8s ms %12s KiB\n' "$n" "mawk, facility in one pass" "$t" "$m"
  for program in "$kiz" $before; do
    label=now
    [ "$program" = "$kiz" ] || label="$BEFORE"
    for form in "" --csv --candidats "--candidats --csv" --html; do
      # shellcheck disable=SC2086
      t=$(mean_ms "$program" --rapport BIG $form)
      # shellcheck disable=SC2086
      m=$(peak_kib "$program" --rapport BIG $form)
      printf '%-9s %-40s %8s ms %12s KiB\n' "$n" "kiz --rapport $form ($label)" "$t" "$m"
    done
  done
done
echo
use_journal 1000
"$kiz" --rapport BIG --html > page.html
echo "HTML page of 1 000 attempts (70 questions): $(wc -c < page.html) bytes"
echo
echo "head of the report on the last journal:"
sed -n "1,9p" report.txt | sed 's/^/  /'
