#!/usr/bin/env bash
# CPU time and wake-ups (voluntary context switches) of kiz while a candidate
# sits idle on a question screen, against the same wait written as a loop
# that sleeps 5 ms between looks at the keyboard and the clock.
#
#   bench/idle_wait.sh [build-dir] [idle-seconds]     (defaults: build 30)
#
# Both programs run in a pseudo-terminal of 80x25; the figures are read from
# /proc/<pid>/stat and /proc/<pid>/status at the start and the end of the
# idle window. Needs python3 (for the pty) and a C++ compiler (for the loop).
set -euo pipefail

build=${1:-build}
seconds=${2:-30}
kiz=$(cd "$build" && pwd)/kiz
[[ -x $kiz ]] || { echo "no $kiz: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small test with a time limit well beyond the idle window.
printf '~10\r\n\r\n;;Une question pour attendre ?\r\n#Oui\r\n#Non\r\n\r\n;;Et une autre ?\r\n#Oui\r\n#Non\r\n' \
  >"$work/IDLE.QST"

# The same wait done the busy way: look for a key and at the clock, sleep 5 ms.
cat >"$work/poll5.cc" <<'EOF'
#include <poll.h>
#include <time.h>
int main() {
  int last = -1;
  for (;;) {
    pollfd fd{0, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) return 0;
    time_t now = time(nullptr);
    tm t;
    localtime_r(&now, &t);
    if (t.tm_sec != last) last = t.tm_sec;
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}
EOF
${CXX:-c++} -O2 -o "$work/poll5" "$work/poll5.cc"

python3 - "$kiz" "$work" "$seconds" <<'EOF'
import fcntl, os, pty, select, signal, struct, sys, termios, time

kiz, work, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
ticks = os.sysconf("SC_CLK_TCK")

def spawn(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd

def drain(fd, duration, out):
    end = time.monotonic() + duration
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out.extend(data)

reaped = set()

def alive(pid):
    if pid in reaped:
        return False
    if os.waitpid(pid, os.WNOHANG) == (0, 0):
        return True
    reaped.add(pid)
    return False

def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / ticks  # utime + stime
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return cpu, int(status["voluntary_ctxt_switches"]), int(status["nonvoluntary_ctxt_switches"])

def stop(pid, fd):
    if alive(pid):
        os.kill(pid, signal.SIGTERM)
        drain(fd, 0.5, bytearray())
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    os.close(fd)

def measure(name, pid, fd):
    out = bytearray()
    drain(fd, 0.5, out)
    cpu0, vol0, inv0 = sample(pid)
    t0 = time.monotonic()
    drain(fd, seconds, out)
    cpu1, vol1, inv1 = sample(pid)
    span = time.monotonic() - t0
    print(f"{name:<28} {span:6.1f} s  cpu {cpu1 - cpu0:7.3f} s ({100 * (cpu1 - cpu0) / span:6.3f} % of a core)"
          f"  wake-ups {vol1 - vol0:6d} ({(vol1 - vol0) / span:7.1f}/s)  preempted {inv1 - inv0}"
          f"  output {len(out)} bytes")

# The index, built by the verifier.
pid, fd = spawn([kiz, "IDLE", "/V"])
out = bytearray()
for _ in range(20):
    drain(fd, 0.5, out)
    if not alive(pid):
        break
    os.write(fd, b"\r")
stop(pid, fd)
if not os.path.exists(os.path.join(work, "IDLE.INX")):
    print("kiz: the verifier built no index; skipping the kiz figures")
else:
    pid, fd = spawn([kiz, "IDLE"])
    out = bytearray()
    drain(fd, 1.0, out)
    os.write(fd, b"\r")  # past the welcome screen
    drain(fd, 1.0, out)
    if b"Question No" not in out or not alive(pid):
        print("kiz: no question screen reached; skipping the kiz figures")
    else:
        measure("kiz, idle question screen", pid, fd)
    stop(pid, fd)

pid, fd = spawn([os.path.join(work, "poll5")])
measure("loop sleeping 5 ms", pid, fd)
stop(pid, fd)
EOF
