#!/usr/bin/env bash
# Counts the write calls and the bytes that whole screens cost, under a UTF-8
# and a byte locale: a screen should be one or a few writes, not one per
# cursor move.
#   bench/screen_writes.sh [BUILD_DIR]      (default: build)
# Needs strace. Standard input is a pipe holding one key, so every run reads
# it, ends its screen and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }

measure() {  # label locale program args...
  local label=$1 locale=$2
  shift 2
  local log
  log=$(mktemp)
  printf 'x' | env -u LC_ALL LANG="$locale" strace -f -e trace=write -o "$log" "$@" >/dev/null 2>&1 || true
  awk -v label="$label" -v locale="$locale" '
    /write\(1,/ { calls++; n = $NF; if (n ~ /^[0-9]+$/) bytes += n }
    END { printf "%-28s %-12s %6d writes %8d bytes\n", label, locale, calls, bytes }' "$log"
  rm -f "$log"
}

for locale in C.UTF-8 C; do
  [ -x "$build/kiz_keyprobe" ] && measure "frame (kiz_keyprobe)" "$locale" "$build/kiz_keyprobe" frame
  measure "usage (kiz)" "$locale" "$build/kiz"
  measure "option help (kiz /A)" "$locale" "$build/kiz" /A
  measure "example file (kiz /X)" "$locale" "$build/kiz" /X
done

# The screens of a test: a 3-question run driven through a pipe, one byte per
# key. Every screen ends in a key wait, which flushes the output, so what is
# written between two reads of standard input is what one screen cost.
#   keys: Enter (welcome), a Enter x3 (questions), Enter (summary),
#         Ctrl+J (end prompt), x (results)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '~10\r\n\r\n;;Question un ?\r\n#Oui\r\n#Non\r\n\r\n;;Question deux ?\r\n#Oui\r\n#Non\r\n#Peut-etre\r\n\r\n;;Question trois ?\r\n#Oui\r\n#Non\r\n' >"$work/B.QST"
kiz=$(cd "$build" && pwd)/kiz
(cd "$work" && "$kiz" B /V >/dev/null)
for locale in C.UTF-8 C; do
  (cd "$work" && printf '\ra\ra\ra\r\r\nx' |
    env -u LC_ALL LANG="$locale" strace -e trace=read,write -e signal=none -o "$work/trace" \
      "$kiz" B /N >/dev/null 2>&1) || true
  awk -v locale="$locale" '
    BEGIN { reads = 0 }
    /^read\(0,/ { reads++ }
    /^write\(1,/ { n = $NF; calls[reads]++; bytes[reads] += n }
    function row(label, r) { printf "%-28s %-12s %6d writes %8d bytes\n", label, locale, calls[r], bytes[r] }
    END { row("welcome screen", 0); row("question screen", 1); row("summary screen", 7); row("results screen", 9) }
  ' "$work/trace"
done
