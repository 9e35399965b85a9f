#!/bin/sh
# Time of kiz --importer on a 70-question bank (five answers each, lines
# near the limit) as a spreadsheet's CSV and as GIFT, verification of the
# question file included, and of kiz --exporter back to GIFT, against the
# start-up alone (kiz /A). Prints the figures; asserts nothing.
#
#   bench/import.sh [runs]
set -eu

runs=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/release_kiz.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

q=1
while [ "$q" -le 70 ]; do
  printf 'Question %02d : une ligne déjà longue, à peu près à la limite;' "$q"
  printf 'Réponse 1, la bonne, elle aussi écrite sur une ligne assez longue;'
  printf 'Réponse 2 : fausse;Réponse 3 : fausse;Réponse 4 : fausse;Réponse 5 : fausse\r\n'
  q=$((q + 1))
done > bank.csv
"$kiz" --importer bank.csv REF > /dev/null < /dev/null
"$kiz" --exporter REF bank.gift > /dev/null < /dev/null
if ! { [ -s REF.INX ] && [ -s bank.gift ]; }; then
  echo "the import or the export failed" >&2
  exit 1
fi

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
echo "bank: 70 questions of 5 answers; CSV $(wc -c < bank.csv) bytes, GIFT $(wc -c < bank.gift) bytes"
printf '%-44s %7s us\n' "kiz --importer bank.csv T --remplacer" "$(time_us "$kiz" --importer bank.csv T --remplacer)"
printf '%-44s %7s us\n' "kiz --importer bank.gift T --remplacer" "$(time_us "$kiz" --importer bank.gift T --remplacer)"
printf '%-44s %7s us\n' "kiz --exporter REF out.gift --remplacer" "$(time_us "$kiz" --exporter REF out.gift --remplacer)"
printf '%-44s %7s us\n' "start-up alone: kiz /A" "$(time_us "$kiz" /A)"
echo "(mean wall time of a whole process over $runs runs; the imports write and verify T.QST)"
