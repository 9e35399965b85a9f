#!/usr/bin/env bash
# Bytes the terminal gets for each step of a test run, on a real pty, for
# the program as built now and as it was before the screen model (it drew
# every screen whole, with no memory of it), side by side.
#   bench/screen_bytes.sh [BUILD_DIR] [BEFORE_REV]
# BUILD_DIR defaults to build; BEFORE_REV to the parent of the commit that
# brought src/terminal/screen_model.cc, built in a scratch directory. Needs
# strace and python3. The terminal answers none of the start-up queries.
# KIZ_LANG (default C.UTF-8) is the locale of both runs, with KIZ_LOCPATH
# where it was built (localedef) if it is not installed; JOBS limits the
# build of BEFORE_REV (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "$work" >&2

rev=${2:-$(git log --follow --diff-filter=A --format=%H -- src/terminal/screen_model.cc | tail -1)^}
mkdir -p "$work/before-src"
git archive "$rev" | tar -x -C "$work/before-src"
cmake -S "$work/before-src" -B "$work/before" -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF >/dev/null
cmake --build "$work/before" -j "${JOBS:-$(nproc)}" >/dev/null

printf '~10\r\n\r\n;;Question un ?\r\n#Oui\r\n#Non\r\n\r\n;;Question deux ?\r\n#Oui\r\n#Non\r\n#Peut-etre\r\n\r\n;;Question trois ?\r\n#Oui\r\n#Non\r\n' >"$work/B.QST"
after=$(cd "$build" && pwd)/kiz
(cd "$work" && "$after" B /V >/dev/null)

# Plays the run in an 80x25 pty: reads of standard input mark the steps.
#   1 Enter (welcome)  -> first question, then 3.5 s of countdown
#   2 a, 3 Enter       -> next question
#   4 a, 5 Enter, 6 a, 7 Enter -> summary
#   8 Ctrl+L           -> repaint
#   9 Enter, 10 Ctrl+J, 11 x   -> end prompt, results, farewell
play() {  # kiz trace
  (cd "$work" && python3 - "$1" "$2" <<'PY'
import os, pty, sys, time, fcntl, termios, struct, select
kiz, trace = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.environ.update({"LANG": os.environ.get("KIZ_LANG", "C.UTF-8"), "TERM": "xterm"})
    os.environ.pop("LC_ALL", None)
    if os.environ.get("KIZ_LOCPATH"): os.environ["LOCPATH"] = os.environ["KIZ_LOCPATH"]
    os.execvp("strace", ["strace", "-e", "trace=read,write", "-e", "signal=none", "-o", trace, kiz, "B", "/N"])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
def drain(seconds):
    end = time.time() + seconds
    while True:
        left = end - time.time()
        if left <= 0: return
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try: os.read(fd, 65536)
            except OSError: return
drain(0.8)
for key, pause in [(b"\r", 3.5), (b"a", 0.3), (b"\r", 0.3), (b"a", 0.3), (b"\r", 0.3), (b"a", 0.3),
                   (b"\r", 0.3), (b"\x0c", 0.3), (b"\r", 0.3), (b"\n", 0.3), (b"x", 0.5)]:
    os.write(fd, key)
    drain(pause)
os.waitpid(pid, 0)
PY
  )
}

# The largest write after each numbered read (the screen that key brought),
# and the countdown: the bytes from the second tick of the idle time (a write
# other than the 8-byte cursor move) to the last one, per tick.
steps() {  # trace label
  awk -v label="$2" '
    /^read\(0,/ && $NF + 0 > 0 { reads++ }
    /^write\(1,/ {
      n = $NF + 0
      if (n > step[reads]) step[reads] = n
      if (reads == 1 && idle++ > 0) {
        if (n != 8) { ticks++; if (ticks > 1) { tick_bytes += pending + n; pending = 0 } }
        else if (ticks > 0) pending += n
      }
    }
    END {
      printf "%s %d %d %d %d %d\n", label, step[1], step[3], (ticks > 1 ? tick_bytes / (ticks - 1) : 0), step[7], step[8]
    }' "$1"
}

play "$work/before/kiz" "$work/trace.before"
play "$after" "$work/trace.after"
{ steps "$work/trace.before" before; steps "$work/trace.after" after; } >"$work/figures"
awk '
  { label[NR] = $1; for (i = 2; i <= 6; i++) v[NR, i] = $i }
  END {
    split("first question screen|next question screen|one countdown second|summary screen|repaint (Ctrl+L)", name, "|")
    printf "%-28s %10s %10s\n", "bytes to the terminal", "before", "after"
    for (i = 2; i <= 6; i++) {
      b = v[1, i] > 0 ? v[1, i] : "-"
      printf "%-28s %10s %10s\n", name[i - 1], b, v[2, i]
    }
  }' "$work/figures"
