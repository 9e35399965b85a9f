#!/usr/bin/env bash
# How long the other candidates of a protected classroom wait while one of
# them has stopped their own run (SIGSTOP, or Ctrl+Z at the wrong moment)
# while it holds the lock of the scores update.
#
#   sudo bash bench/stopped_holder.sh [build-dir]        (default: build)
#
# As root: makes the accounts kiztat (teacher) and kizta1 (student) and, when
# missing, the group kiz (removed again afterwards), installs the build's kiz
# setgid kiz into a scratch prefix with scripts/install.sh, and lets the
# teacher prepare a one-question test with /V. The holder is stopped right
# inside the update: it runs the same program unprivileged (as root, who may
# write there) with tests/network/hold.c preloaded, which stops it at the
# fsync of the new table, under the lock. The student then passes the test
# through the setgid kiz in tmux, and the script prints when each screen
# came, then SIGKILLs the holder and lets the student try again.
# Holds /tmp/kiz-system-tests.lock throughout (it touches the group kiz).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[[ $(id -u) -eq 0 ]] || { echo "needs root" >&2; exit 1; }
[[ -x $build/kiz ]] || { echo "no $build/kiz: build first" >&2; exit 1; }
exec 9>/tmp/kiz-system-tests.lock
flock 9

work=$(mktemp -d /tmp/kizta-bench-XXXXXX)
chmod 755 "$work"
made_group=0
getent group kiz >/dev/null || made_group=1
holder=
cleanup() {
  if [[ -n $holder ]]; then kill -KILL "$holder" 2>/dev/null || true; fi
  tmux -L kizbench kill-server 2>/dev/null || true
  rm -rf "$work"
  userdel kiztat 2>/dev/null || true
  userdel kizta1 2>/dev/null || true
  if ((made_group)); then groupdel kiz 2>/dev/null || true; fi
}
trap cleanup EXIT
for u in kiztat kizta1; do
  userdel "$u" 2>/dev/null || true
  useradd -M -U -d /nonexistent -s /bin/sh "$u"
done
KIZ_BINARY=$build/kiz bash scripts/install.sh "$work/usr" >/dev/null
kiz=$work/usr/bin/kiz
cc -shared -fPIC -O2 -o "$work/hold.so" tests/network/hold.c -ldl

dir=$work/classe
mkdir "$dir"
chown kiztat:kiztat "$dir"
printf '~20\r\n\r\n;;Combien font 2 + 2 ?\r\n#quatre\r\n#cinq\r\n' >"$dir/NOM.QST"
chown kiztat:kiztat "$dir/NOM.QST"
as() { local u=$1; shift; setpriv --reuid="$u" --regid="$u" --clear-groups "$@"; }
(cd "$dir" && as kiztat "$kiz" NOM /V </dev/null >/dev/null 2>&1) || true
stat -c '%n %U:%G %a' "$dir" "$dir"/*

now() { date +%s.%N; }
screen() { tmux -L kizbench capture-pane -p -t "$1"; }
wait_for() {  # session text [seconds]
  local end=$(($(date +%s) + ${3:-30}))
  until screen "$1" | grep -q -- "$2"; do
    (($(date +%s) < end)) || { echo "timed out waiting for '$2' in $1:"; screen "$1"; exit 1; }
    sleep 0.05
  done
}
good_letter() { screen "$1" | sed -n 's/.*\([A-E]\) )  quatre.*/\1/p' | head -1; }
pass_until_name() {  # session name
  wait_for "$1" "Appuyer sur Entr"
  tmux -L kizbench send-keys -t "$1" Enter
  wait_for "$1" "quatre"
  tmux -L kizbench send-keys -t "$1" "$(good_letter "$1")" Enter
  wait_for "$1" "question à revoir"
  tmux -L kizbench send-keys -t "$1" Enter
  wait_for "$1" "quitter le programme"
  tmux -L kizbench send-keys -t "$1" C-j
  wait_for "$1" "Entrez votre Nom"
  tmux -L kizbench send-keys -t "$1" "$2"
}

tmux -L kizbench -f /dev/null new-session -d -s holder -x 80 -y 25 \
  "cd $dir && env TERM=xterm LANG=C.UTF-8 LD_PRELOAD=$work/hold.so KIZ_NET_STOP_AT_FSYNC=1 $PWD/$build/kiz NOM; sleep 600"
pass_until_name holder Arret
tmux -L kizbench send-keys -t holder Enter
for _ in $(seq 200); do
  holder=$(pgrep -f -n -x "$PWD/$build/kiz NOM" || true)
  [[ -n $holder ]] && [[ $(ps -o stat= -p "$holder") == T* ]] && break
  sleep 0.05
done
[[ $(ps -o stat= -p "$holder") == T* ]] || { echo "the holder did not stop"; exit 1; }
echo "holder $holder stopped inside the update (state $(ps -o stat= -p "$holder"))"

tmux -L kizbench new-session -d -s student -x 80 -y 25 \
  "cd $dir && setpriv --reuid=kizta1 --regid=kizta1 --clear-groups env TERM=xterm LANG=C.UTF-8 $kiz NOM; sleep 600"
pass_until_name student Eleve
# What the run says at the end of each try: the lines under the frame.
said() {
  screen "$1" | grep -e Erreur -e 'Score gard' -e 'Votre score' -e Essayer -e 'pour Quitter' |
    sed 's/[│┌└┐┘─]//g' | tr -s ' '
}
ends='Essayer une nouvelle fois\|Appuyer sur une touche\|Appuyer une touche\|pas pu'
t0=$(now)
tmux -L kizbench send-keys -t student Enter
wait_for student "$ends" 120
t1=$(now)
printf 'student: name entered, told after %.2f s:\n%s\n' "$(echo "$t1 - $t0" | bc)" "$(said student)"
if screen student | grep -q 'Essayer une nouvelle fois'; then
  t0=$(now)
  tmux -L kizbench send-keys -t student Enter
  # The retry prompt stays on screen: what ends the second try is the run's
  # last screen, stored or not.
  wait_for student 'Appuyer sur une touche\|Appuyer une touche\|pas pu' 120
  t1=$(now)
  printf 'student: second try, told after %.2f s:\n%s\n' "$(echo "$t1 - $t0" | bc)" "$(said student)"
fi
kill -KILL "$holder"
holder=
echo "holder killed; the student starts again:"
tmux -L kizbench new-session -d -s again -x 80 -y 25 \
  "cd $dir && setpriv --reuid=kizta1 --regid=kizta1 --clear-groups env TERM=xterm LANG=C.UTF-8 $kiz NOM; sleep 600"
pass_until_name again Eleve2
t0=$(now)
tmux -L kizbench send-keys -t again Enter
wait_for again "$ends" 120
t1=$(now)
printf 'student, holder gone: told after %.2f s:\n%s\n' "$(echo "$t1 - $t0" | bc)" "$(said again)"
echo "table:"; tr -d '\r' <"$dir/NOM.SCO"; echo
echo "journal lines:"; tail -n +2 "$dir/NOM-resultats.csv" | cut -d';' -f3,7,12,13
