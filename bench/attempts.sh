#!/bin/sh
# What the bookkeeping of attempts costs a run at its start: the time from
# "kiz NOM" to the welcome screen abandoned with ESC, in a test directory
# with no other file, then with 100 and 1000 answer files of dead runs (which
# the run removes under the journal's lock) and as many attempt files of dead
# runs that can still be taken up (which it reads and keeps), against a
# class on a shared login ("compte-partage oui", no attempt file). Prints
# the figures; asserts nothing.
#
#   bench/attempts.sh [runs]
set -eu

runs=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/release_kiz.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '~30\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n' > QUIZ.QST
"$kiz" QUIZ /V >/dev/null

# Mean wall time of one run abandoned at the welcome screen, microseconds.
# The dead runs' files are put back before every run.
mean_us() {
  setup=$1
  total=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    $setup
    start=$(date +%s%N)
    printf '\033' | "$kiz" QUIZ >/dev/null 2>&1 || true
    end=$(date +%s%N)
    total=$((total + end - start))
    i=$((i + 1))
  done
  echo $((total / runs / 1000))
}

nothing() { :; }
dead_answers() {
  n=$1
  j=0
  while [ "$j" -lt "$n" ]; do : > "dead$j.ASW"; j=$((j + 1)); done
}
dead_100() { dead_answers 100; }
dead_1000() { dead_answers 1000; }
# Attempt files of other logins, still to be taken up, each naming its
# answer file: kept, and so are the answer files they name.
resumable() {
  n=$1
  now=$(date '+%Y-%m-%dT%H:%M:%S%z' | sed 's/\(..\)$/:\1/')
  version=$(sha256sum QUIZ.QST | cut -c1-12)
  j=0
  while [ "$j" -lt "$n" ]; do
    [ -f "QUIZ-eleve$j.en-cours" ] || {
      printf 'kiz-tentative 2\ntest=QUIZ.QST\nnumero=%d\njeton=0123456789abcdef\ngraine=0000002a\nreponses=kept%d.ASW\nversion=%s\ndebut=%s\nquestions=1\nminutes=30\nseuil=80\nreprises=0\nquestion=1\ndonnees=*-\nutilisateur=eleve%d\nmachine=salle\nterminal=pts/1\nsceau=\n' \
        "$j" "$j" "$version" "$now" "$j" > state
      # The file's fixed size, in blanks after its last line.
      { cat state; printf '%*s' $((2048 - $(wc -c < state))) ''; } > "QUIZ-eleve$j.en-cours"
      : > "kept$j.ASW"
    }
    j=$((j + 1))
  done
}
resumable_100() { resumable 100; }

echo "kiz attempts at start-up on $(hostname), $(date -u '+%Y-%m-%d %H:%M UTC'), $runs runs each"
printf '%-60s %s\n' "start to an abandoned welcome screen" "mean"
printf '%-60s %s\n' "an empty test directory" "$(mean_us nothing) us"
printf '%-60s %s\n' "100 dead answer files to remove" "$(mean_us dead_100) us"
printf '%-60s %s\n' "1000 dead answer files to remove" "$(mean_us dead_1000) us"
printf '%-60s %s\n' "100 attempts of other logins to keep" "$(mean_us resumable_100) us"
rm -f ./*.en-cours kept*.ASW
printf 'compte-partage oui\r\n' > QUIZ.OPT
printf '%-60s %s\n' "a shared login (no attempt file)" "$(mean_us nothing) us"
