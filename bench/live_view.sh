#!/usr/bin/env bash
# What the teacher's live view costs, and what it asks of a run.
#
#   bench/live_view.sh [build-dir] [seconds]     (defaults: build-release 60)
#
# 1. A run idle on a question screen for the window: the system calls it
#    makes on its attempt file (the touch every ten seconds, the record's
#    writes) and on the teacher's file NOM.PROF beside it (a stat a second,
#    a read only when it changed), counted with strace.
# 2. kiz --suivi over 30 attempts (15 held and touched every ten seconds by
#    this script, as live runs would, 15 dead) and over a room where every
#    attempt has ended (30 journal lines, nothing under way): CPU, wake-ups
#    (voluntary context switches) and bytes sent to the terminal over the
#    window, read from /proc.
# Needs python3 and strace; prints the figures, asserts nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
seconds=${2:-60}
if [[ -z $build ]]; then
  . "$root/bench/release_kiz.sh"
else
  kiz=$(cd "$build" && pwd)/kiz
fi
[[ -x $kiz ]] || { echo "no $kiz: build first" >&2; exit 1; }
command -v strace >/dev/null || { echo "bench/live_view.sh: needs strace" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$kiz" "$work" "$seconds" <<'EOF'
import fcntl, os, pty, select, signal, struct, subprocess, sys, termios, time

kiz, work, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
ticks = os.sysconf("SC_CLK_TCK")
F_OFD_SETLK = 37
quiz = (b"~30\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n\r\n;;Trois et trois ?\r\n#6\r\n#7\r\n"
        b"\r\n;;Un et un ?\r\n#2\r\n#3\r\n\r\n;;Cinq et cinq ?\r\n#10\r\n#11\r\n")

def folder(name, options=None):
    d = os.path.join(work, name)
    os.mkdir(d)
    open(os.path.join(d, "QUIZ.QST"), "wb").write(quiz)
    if options:
        open(os.path.join(d, "QUIZ.OPT"), "wb").write(options)
    subprocess.run([kiz, "QUIZ", "/V"], cwd=d, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return d

def spawn(argv, cwd, prefix=()):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvp((list(prefix) + argv)[0], list(prefix) + argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd

def drain(fd, duration, out, every=None):
    end = time.monotonic() + duration
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        if every:
            every()
        ready, _, _ = select.select([fd], [], [], min(left, 1.0))
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out.extend(data)

def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return (int(fields[11]) + int(fields[12])) / ticks, int(status["voluntary_ctxt_switches"])

def stop(pid, fd):
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
    os.close(fd)

# 1. One run, idle on question 1, traced.
d = folder("run", b"reprise oui\r\n")
# The teacher's file, with an action for another attempt: read once, then
# only looked at.
open(os.path.join(d, "QUIZ.PROF"), "w").write(
    "2027-01-03T09:00:00+01:00;autre;00001;2027-01-03T08:50:00+01:00;+5\n")
trace = os.path.join(work, "trace")
pid, fd = spawn([kiz, "QUIZ", "/S", "/N"], d,
                ("strace", "-f", "-qq", "-e",
                 "trace=pwrite64,write,utimensat,stat,newfstatat,statx,openat", "-o", trace))
out = bytearray()
drain(fd, 1.5, out)
os.write(fd, b"\r")
drain(fd, 1.0, out)
mark = os.path.getsize(trace)
drain(fd, seconds, out)
idle = open(trace).read()[mark:]
os.write(fd, b"A")
drain(fd, 0.3, out)
os.write(fd, b"\r")
drain(fd, 1.0, out)
answered = open(trace).read()[mark + len(idle.encode()):]
stop(pid, fd)
touches = idle.count("utimensat(")
print(f"a run idle on a question, {seconds:.0f} s: {touches} touches of its attempt file "
      f"(utimensat, 0 bytes), {idle.count('pwrite64(')} record writes")
looks = [l for l in idle.splitlines() if "QUIZ.PROF" in l and "stat" in l]
reads = [l for l in idle.splitlines() if "QUIZ.PROF" in l and "openat(" in l]
print(f"the same minute, the teacher's file: {len(looks)} stats, {len(reads)} opens to read it")
writes = [l for l in answered.splitlines() if "pwrite64(" in l]
sizes = [int(l.rsplit("=", 1)[1]) for l in writes if l.rsplit("=", 1)[1].strip().isdigit()]
print(f"one answer validated: {len(writes)} record writes (pwrite64), {sum(sizes)} bytes")

# 2. The view over 30 attempts.
def stamp(t):
    off = -time.timezone if time.localtime(t).tm_isdst == 0 else -time.altzone
    sign = "+" if off >= 0 else "-"
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(t)) + \
        f"{sign}{abs(off) // 3600:02d}:{abs(off) % 3600 // 60:02d}"

def record(login, number, started):
    text = ("kiz-tentative 2\ntest=QUIZ.QST\nnumero=%d\njeton=0123456789abcdef\n"
            "graine=00000000\nreponses=%d.ASW\nversion=0123456789ab\ndebut=%s\nquestions=4\n"
            "minutes=30\nseuil=80\nreprises=0\nquestion=2\ndonnees=A-*-*-*-\nutilisateur=%s\n"
            "machine=salle\nterminal=pts/1\nsceau=\n") % (number, number, started, login)
    return text.encode().ljust(1024, b" ")

def measure(name, d, every=None):
    pid, fd = spawn([kiz, "--suivi", "QUIZ"], d)
    out = bytearray()
    drain(fd, 2.0, out, every)
    cpu0, vol0 = sample(pid)
    out = bytearray()
    t0 = time.monotonic()
    drain(fd, seconds, out, every)
    cpu1, vol1 = sample(pid)
    span = time.monotonic() - t0
    stop(pid, fd)
    print(f"{name:<44} cpu {1000 * (cpu1 - cpu0) * 60 / span:7.1f} ms/min  "
          f"wake-ups {(vol1 - vol0) * 60 / span:6.1f}/min  output {len(out) * 60 / span:8.0f} bytes/min")

d = folder("room", b"reprise oui\r\n")
held = []
now = time.time()
for k in range(30):
    path = os.path.join(d, f"QUIZ-eleve{k:02d}.en-cours")
    open(path, "wb").write(record(f"eleve{k:02d}", 1000 + k, stamp(now - 60 * k)))
    if k % 2 == 0:
        fdk = os.open(path, os.O_RDWR)
        fcntl.fcntl(fdk, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
        held.append(fdk)
last = [0.0]
def beat():
    if time.monotonic() - last[0] >= 10:
        for fdk in held:
            os.utime(fdk)
        last[0] = time.monotonic()
measure("--suivi, 30 attempts (15 under way)", d, beat)
for fdk in held:
    os.close(fdk)

d = folder("ended")
lines = ["debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;"
         "verdict;nom;reponses;minutes;version;reprises"]
for k in range(30):
    s = stamp(now - 60 * k)
    lines.append(f"{s};{s};eleve{k:02d};salle;pts/1;{2000 + k};confirme;4;4;100;80;reussi;;1 1 1 1;30;x;0")
open(os.path.join(d, "QUIZ-resultats.csv"), "w").write("\r\n".join(lines) + "\r\n")
measure("--suivi, 30 attempts ended (journal only)", d)
EOF
