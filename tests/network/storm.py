#!/usr/bin/env python3
"""Candidates finishing at once from two mounts of one test directory.

Each round starts N real kiz processes in pseudo-terminals, half of them in
DIR_A and half in DIR_B (two mounts of the same directory, or the same local
directory twice), takes every one through a rigged test to a distinct score,
types their names, and presses Enter on all the names at the same moment.
Then it checks what they saw against what the disk holds:

- lost: the final table must be the one that one candidate after the
  other, in the journal's order, would have left from the starting table
  (kiz merges every passing line since the table's last version at once);
  an entry of that table missing from the final file is lost. So is a
  candidate shown a table that is none of those states from its own line on
  (it was built on a state another update also built on).
- damaged: a line of the final file that kiz never writes (wrong layout, a
  name nobody typed, a score that is not the one of that name, a double).
- stray: any file left in the directory beyond the question file, the index,
  the scores file, the journal and the settings file the storm writes itself
  (answer files, temporary files); the answer file of a candidate killed on
  purpose is allowed, as nothing can remove it.
- hung: a candidate that did not show its table before the deadline. When
  one of them survives SIGKILL, the mount no longer answers: the row ends
  with "mount hung", the rounds left are not run, and the status is 3.
- refused: a candidate that told it could not store its score, or ended
  without showing a table.
- slowest: the longest time from Enter on the name to the whole table shown.
- writes: how many times the table was written in the round (the version
  its record QUIZ.SCO.pos reached since /V made it), summed over the rounds.

When the results journal (QUIZ-resultats.csv) exists after a round, it is
checked too: the header, and exactly one whole line per candidate (the one
killed on purpose may have none).

Scenarios: "new" (no scores file, no journal), "verified" (what /V leaves:
an empty scores file and the journal), "full" (ten entries already), "kill"
(ten entries, and one candidate is stopped inside fsync while it holds the
lock, by the LD_PRELOAD library given with --hold, then killed with SIGKILL).

Prints one line per scenario, for run.sh's table.
"""

import argparse
import codecs
import csv
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import termios
import time

QUESTIONS = 40  # candidate i answers 4 + i % 37 right: ties from 38 on
PASS_MARK = 10
ROWS, COLS = 25, 80
BASE = "QUIZ"
JOURNAL = BASE + "-resultats.csv"
JOURNAL_HEADER = ("debut;fin;utilisateur;machine;terminal;numero;issue;questions;"
                  "bonnes;score;seuil;verdict;nom;reponses;minutes;version;reprises;mode")
JOURNAL_FIELDS = JOURNAL_HEADER.count(";") + 1
JOURNAL_ERROR = "n'a pas pu être inscrit au journal"
SETTINGS = BASE + ".OPT"
OLD_TABLE = [("Ancien %02d" % (k + 1), s)
             for k, s in enumerate([95, 90, 80, 70, 60, 50, 40, 30, 20, 11])]


class Screen:
    """Just enough of a terminal to know what a candidate sees: cursor
    positioning, erasing, text; colours and modes are ignored."""

    def __init__(self):
        self.grid = [[" "] * COLS for _ in range(ROWS)]
        self.row = self.col = 0
        self.pending = ""
        self.utf8 = codecs.getincrementaldecoder("utf-8")("replace")

    def feed(self, data):
        text = self.pending + self.utf8.decode(data)
        self.pending = ""
        i, n = 0, len(text)
        while i < n:
            ch = text[i]
            if ch == "\x1b":
                if i + 1 >= n:
                    self.pending = text[i:]
                    return
                if text[i + 1] == "[":
                    m = re.compile(r"\x1b\[([\x30-\x3f]*)[\x20-\x2f]*([\x40-\x7e])").match(text, i)
                    if not m:
                        self.pending = text[i:]
                        return
                    self.csi(m.group(1), m.group(2))
                    i = m.end()
                    continue
                if text[i + 1] in "()":
                    i += 3
                    continue
                i += 2
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.row = min(self.row + 1, ROWS - 1)
            elif ch == "\b":
                self.col = max(self.col - 1, 0)
            elif ch >= " ":
                if self.col < COLS:
                    self.grid[self.row][self.col] = ch
                self.col = min(self.col + 1, COLS - 1) if self.col < COLS - 1 else COLS
                if self.col >= COLS:
                    self.col = COLS - 1
            i += 1

    def csi(self, params, final):
        if params.startswith(("?", ">", "<", "=")):
            return
        nums = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []
        first = nums[0] if nums else 0
        if final in "Hf":
            r = nums[0] if len(nums) > 0 and nums[0] else 1
            c = nums[1] if len(nums) > 1 and nums[1] else 1
            self.row, self.col = min(r, ROWS) - 1, min(c, COLS) - 1
        elif final == "J":
            if first == 2:
                self.grid = [[" "] * COLS for _ in range(ROWS)]
            elif first == 0:
                self.grid[self.row][self.col:] = [" "] * (COLS - self.col)
                for r in range(self.row + 1, ROWS):
                    self.grid[r] = [" "] * COLS
        elif final == "K":
            if first == 0:
                self.grid[self.row][self.col:] = [" "] * (COLS - self.col)
            elif first == 2:
                self.grid[self.row] = [" "] * COLS
        elif final == "A":
            self.row = max(self.row - max(first, 1), 0)
        elif final == "B":
            self.row = min(self.row + max(first, 1), ROWS - 1)
        elif final == "C":
            self.col = min(self.col + max(first, 1), COLS - 1)
        elif final == "D":
            self.col = max(self.col - max(first, 1), 0)

    def line(self, row):  # 1-based
        return "".join(self.grid[row - 1])

    def text(self):
        return "\n".join(self.line(r) for r in range(1, ROWS + 1))


def stored_score(right, questions=QUESTIONS):
    # The way the run computes it: whole part of good x 10 / questions x 10,
    # in single precision.
    f = struct.unpack("f", struct.pack("f", right * 10 / questions))[0]
    return int(struct.unpack("f", struct.pack("f", f * 10))[0])


class Candidate:
    def __init__(self, index, cwd, kiz, env):
        self.index = index
        self.name = "Candidat %03d" % index
        self.right = 4 + index % (QUESTIONS - 3)
        self.score = stored_score(self.right)
        self.cwd = cwd
        self.screen = Screen()
        self.state = "welcome"
        self.question = 1
        self.table = None
        self.exit_status = None
        self.enter_at = None
        self.shown_at = None
        self.refused = False
        self.hung = False
        self.stopped = False
        self.killed = False
        self.output = b""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                os.chdir(cwd)
                os.execve(kiz, [kiz, BASE, "/P%d" % PASS_MARK], env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def send(self, data):
        try:
            os.write(self.fd, data.encode())
        except OSError:
            pass

    def shows(self, text):
        return text in self.screen.text()

    def refusal_shown(self):
        """An error on the screen other than the journal's: a line that could
        not go into the journal is told above the table, which follows with
        its own prompt (waiting for "Appuyer une touche" there left such a
        candidate for hung)."""
        return any("Erreur : " in line and JOURNAL_ERROR not in line
                   for line in self.screen.text().split("\n"))

    def answer_letters(self):
        letters = {}
        for row in range(6, 19):
            m = re.search(r"([A-E]) \)  (bonne|fausse)", self.screen.line(row))
            if m:
                letters[m.group(2)] = m.group(1)
        return letters

    def step(self):
        """Sends the next keys when the screen for them is up."""
        s = self.state
        if s == "welcome" and self.shows("Appuyer sur Entrée pour commencer"):
            self.send("\r")
            self.state = "question"
        elif s == "question":
            if not self.shows("Question No : %d/" % self.question):
                return
            if not self.shows("Touche ESC pour pointer"):
                return
            letters = self.answer_letters()
            if len(letters) != 2:
                return
            key = letters["bonne"] if self.question <= self.right else letters["fausse"]
            self.send(key + "\r")
            self.question += 1
            if self.question > QUESTIONS:
                self.state = "summary"
        elif s == "summary" and self.shows("le numéro de la question à revoir :"):
            self.send("\r")
            self.state = "end prompt"
        elif s == "end prompt" and self.shows("et quitter le programme"):
            self.send("\n")
            self.state = "name prompt"
        elif s == "name prompt" and self.shows("Entrez votre Nom (20 c) :"):
            self.send(self.name)
            self.state = "typing"
        elif s == "typing" and self.name in self.screen.line(20):
            self.state = "ready"
        elif s == "entered":
            if self.shows("Appuyer sur une touche pour Quitter"):
                self.shown_at = time.monotonic()
                # A table shown with a failed write under it is the table
                # as it stands, without this candidate.
                if self.shows("pas pu être enregistré"):
                    self.refused = True
                else:
                    self.table = self.shown_table()
                self.send("x")
                self.state = "leaving"
            elif self.refusal_shown():
                self.refused = True
                self.shown_at = time.monotonic()
                self.send("\r")
                self.state = "refusing"
        elif s == "refusing" and (self.shows("Appuyer une touche") or
                                  self.shows("Appuyer sur une touche pour Quitter")):
            self.send("x")
            self.state = "leaving"

    def shown_table(self):
        rows = []
        for row in range(7, 17):
            text = self.screen.line(row)[20:56]
            if not text.strip():
                break
            # "100" stands one column to the left, over the name field's
            # last blank (column 51).
            hundred = self.screen.line(row)[50:53] == "100"
            name = text[:30 if hundred else 31].rstrip()
            digits = text[31:33].strip()
            score = 100 if hundred else int(digits or 0)
            rows.append((name, score))
        return rows


def journal_newcomers(path):
    """The passing entries of the journal, in its order: (name, score)."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return []
    out = []
    for raw in data.split(b"\r\n")[1:]:
        try:
            f = next(csv.reader([raw.decode("utf-8")], delimiter=";"))
        except (UnicodeDecodeError, StopIteration, csv.Error):
            continue
        if len(f) != JOURNAL_FIELDS or f[6] not in ("confirme", "temps") or f[11] != "reussi" or not f[12]:
            continue
        out.append((f[12], stored_score(int(f[8]), int(f[7]))))
    return out


def record_version(path):
    try:
        m = re.search(rb"\nversion (\d+)\n", open(path, "rb").read())
    except OSError:
        return 0
    return int(m.group(1)) if m else 0


def insert(state, entry):
    """The table the insertion rule makes of a state and a newcomer."""
    kept = list(state[:9])
    for k, (_, score) in enumerate(kept):
        if score <= entry[1]:
            return kept[:k] + [entry] + kept[k:]
    return kept + [entry]


ENTRY_LINE = re.compile(rb"^(.{31})(\d{1,3})(\r\r\n|\r\n|\n)?$", re.S)


def read_table(path, known):
    """The entries of the scores file, and how many lines are damaged."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return [], 0, False
    except OSError:  # a stale handle: the file at the name cannot be read
        return [], 1, True
    entries, damaged, seen = [], 0, set()
    for raw in re.findall(rb"[^\n]*\n|[^\n]+$", data):
        m = ENTRY_LINE.match(raw)
        if not m:
            damaged += 1
            continue
        name = m.group(1).decode("latin-1").rstrip()
        score = int(m.group(2))
        if known.get(name) != score or name in seen:
            damaged += 1
            continue
        seen.add(name)
        entries.append((name, score))
    return entries, damaged, True


def write_old_table(path):
    lines = [name.ljust(31) + str(score) for name, score in OLD_TABLE]
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    data = "\r\r\n".join(lines).encode()
    os.pwrite(fd, data, 0)
    os.ftruncate(fd, len(data))
    os.fsync(fd)
    os.close(fd)


def question_file():
    lines = ["~30", ""]
    for q in range(1, QUESTIONS + 1):
        lines += [";;Question %d" % q, "#bonne", "#fausse", ""]
    return ("\r\n".join(lines)).encode()


def check_journal(path, candidates, victim_name):
    """(torn or foreign lines, candidates without exactly one line), or None
    when there is no journal."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return None
    torn = 0
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    else:
        torn += 1 if lines else 0
    if not lines or lines[0].decode("utf-8", "replace") != JOURNAL_HEADER:
        torn += 1
    counts = {}
    for raw in lines[1:]:
        try:
            fields = next(csv.reader([raw.decode("utf-8")], delimiter=";"))
        except (UnicodeDecodeError, StopIteration, csv.Error):
            torn += 1
            continue
        if len(fields) != JOURNAL_FIELDS or b"\n" in raw or b"\r" in raw:
            torn += 1
            continue
        counts[fields[12]] = counts.get(fields[12], 0) + 1
    wrong = 0
    for c in candidates:
        n = counts.pop(c.name, 0)
        if c.name == victim_name:
            wrong += 0 if n <= 1 else n - 1
        elif n != 1:
            wrong += abs(n - 1) if n else 1
    torn += sum(counts.values())  # lines of nobody in this round
    return torn, wrong


class MountHung(Exception):
    def __init__(self, hung, stuck):
        super().__init__("%d candidates hung, %d of them unkillable" % (hung, stuck))
        self.hung = hung


def run_round(args, n, scenario, round_no):
    # Each round has a directory of its own, made through the first mount
    # and left alone for a moment before the candidates start, as a teacher
    # prepares a test well before the class: the storm is about the scores
    # file and the journal, not about files created a moment ago.
    sub = "%s-%d-%02d" % (scenario, n, round_no)
    dir_a, dir_b = (os.path.join(d, sub) for d in args.dirs)
    for old in os.listdir(args.dirs[0]):
        shutil.rmtree(os.path.join(args.dirs[0], old), ignore_errors=True)
    os.mkdir(dir_a)
    score_path = os.path.join(dir_a, BASE + ".SCO")
    with open(os.path.join(dir_a, BASE + ".QST"), "wb") as f:
        f.write(question_file())
    # Every candidate of the storm runs under the one login of this script.
    with open(os.path.join(dir_a, SETTINGS), "wb") as f:
        f.write(b"compte-partage oui\r\n")
    if scenario in ("full", "kill"):
        # Before /V, which keeps a table it finds and notes that the table
        # holds no line of the journal yet.
        write_old_table(score_path)
    os.spawnv(os.P_WAIT, "/bin/sh", ["sh", "-c", 'cd "$1" && "$2" %s /V </dev/null >/dev/null 2>&1' % BASE,
                                      "sh", dir_a, args.kiz])
    if not os.path.exists(os.path.join(dir_a, BASE + ".INX")):
        sys.exit("storm: kiz %s /V made no index in %s" % (BASE, dir_a))
    if scenario == "new":
        # Whatever /V may have prepared goes: the storm creates the files.
        for name in (BASE + ".SCO", BASE + ".SCO.pos", JOURNAL):
            if os.path.exists(os.path.join(dir_a, name)):
                os.unlink(os.path.join(dir_a, name))
        start = []
    elif scenario == "verified":
        start, damaged, _ = read_table(score_path, dict(OLD_TABLE))
        if start or damaged:
            sys.exit("storm: kiz %s /V left a scores file that is not empty" % BASE)
    else:
        start = list(OLD_TABLE)
    time.sleep(args.settle)

    env = {"LANG": "C.UTF-8", "TERM": "xterm", "PATH": "/usr/bin:/bin"}
    # The best of the round, on either mount in turn: its entry stays in the
    # table when its write went through, so the final file tells.
    best = [i for i in range(n) if 4 + i % (QUESTIONS - 3) == min(QUESTIONS, 3 + n)]
    victim_index = -1
    if scenario == "kill":
        victim_index = best[-1 - round_no % 2] if len(best) > 1 else n - 1 - round_no % 2
    cands = []
    for i in range(n):
        cand_env = dict(env)
        if i == victim_index:
            cand_env["LD_PRELOAD"] = args.hold
            cand_env["KIZ_NET_STOP_AT_FSYNC"] = "1"
        cands.append(Candidate(i, dir_a if i % 2 == 0 else dir_b, args.kiz, cand_env))
    by_fd = {c.fd: c for c in cands}
    deadline = time.monotonic() + (args.deadline or 60.0 + n / 2)
    entered = False

    def pump(timeout):
        live = [c.fd for c in cands if c.exit_status is None]
        if not live:
            return
        ready, _, _ = select.select(live, [], [], timeout)
        for fd in ready:
            c = by_fd[fd]
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if data:
                c.screen.feed(data)
                c.output = (c.output + data)[-3000:]
            else:
                reap(c, block=True)

    def reap(c, block=False):
        if c.exit_status is not None:
            return
        flags = 0 if block else os.WNOHANG
        try:
            pid, status = os.waitpid(c.pid, flags | os.WUNTRACED)
        except ChildProcessError:
            c.exit_status = -1
            return
        if pid == 0:
            return
        if os.WIFSTOPPED(status):
            c.stopped = True
            os.kill(c.pid, signal.SIGKILL)
            c.killed = True
            return
        c.exit_status = status
        os.close(c.fd)

    while time.monotonic() < deadline:
        pump(0.005)
        for c in cands:
            if c.exit_status is None:
                c.step()
                reap(c)
        if not entered and all(c.state == "ready" or c.exit_status is not None for c in cands):
            # In "kill" the victim goes a moment before the others: it takes
            # the table's update first, so that it is stopped holding it
            # with every other line waiting to be merged.
            first = [c for c in cands if c.index == victim_index]
            for group in (first, [c for c in cands if c.index != victim_index]):
                now = time.monotonic()
                for c in group:
                    c.enter_at = now
                    c.state = "entered"
                    c.send("\r")
                if group and group is first:
                    time.sleep(0.3)
            entered = True
        if all(c.exit_status is not None for c in cands):
            break

    hung = 0
    for c in cands:
        if c.exit_status is None:
            if not c.killed:
                hung += 1
                c.hung = True
            os.kill(c.pid, signal.SIGKILL)
    # A process stuck inside the file system outlives SIGKILL: the mount no
    # longer answers, and nothing more can be read from it.
    give_up = time.monotonic() + 10
    while any(c.exit_status is None for c in cands) and time.monotonic() < give_up:
        for c in cands:
            reap(c)
        time.sleep(0.05)
    stuck = sum(1 for c in cands if c.exit_status is None)
    if stuck:
        raise MountHung(hung, stuck)
    victim = None
    if victim_index >= 0:
        v = cands[victim_index]
        if v.killed:  # otherwise it ran to its end like the others
            victim = (v.name, v.score)

    known = dict(OLD_TABLE)
    known.update({c.name: c.score for c in cands})
    # The final file is read once the client's caches have run out (the
    # FUSE entry and attribute timeouts and the default cache timeouts of
    # GlusterFS are one second): read at once through the first mount, the
    # default options give the table that mount last saw, often the empty
    # one of /V, whatever the server holds. --final-wait 0 reads at once.
    time.sleep(args.final_wait)
    final, damaged, exists = read_table(score_path, known)
    shown = {c.name: c.table for c in cands if c.table is not None and not c.killed}
    # The tables one candidate after the other in the journal's order would
    # have left, from the starting table.
    newcomers = journal_newcomers(os.path.join(dir_a, JOURNAL))
    states = [list(start)]
    for entry in newcomers:
        states.append(insert(states[-1], entry))
    expected = states[-1]
    lost = sum(1 for e in expected if e not in final)
    place = {name: k + 1 for k, (name, _) in enumerate(newcomers)}
    for name, table in shown.items():
        if name not in place or not any(t == table for t in states[place[name]:]):
            lost += 1
            if args.verbose:
                print("  round %d %s: %s shown %s" % (round_no, scenario, name, table),
                      file=sys.stderr)
    writes = record_version(os.path.join(dir_a, BASE + ".SCO.pos"))
    # A candidate that ended without a table (kiz gave up on a file) was
    # refused too.
    refused = sum(1 for c in cands if c.refused or
                  (c.table is None and not c.killed and not c.hung))

    # The settings file is the storm's own, written before /V.
    allowed = {BASE + ".QST", BASE + ".INX", BASE + ".SCO", BASE + ".SCO.pos", JOURNAL, SETTINGS}
    leftovers = [f for f in os.listdir(dir_a) if f not in allowed]
    if victim is not None:
        mine = [f for f in leftovers if f.upper().endswith(".ASW")]
        if len(mine) == 1:
            leftovers.remove(mine[0])
    waits = [c.shown_at - c.enter_at for c in cands
             if c.shown_at is not None and c.enter_at is not None]
    journal = check_journal(os.path.join(dir_a, JOURNAL), cands,
                            victim[0] if victim else None)
    if args.verbose:
        for c in cands:
            if c.refused or (c.table is None and not c.killed):
                print("  round %d %s: %s %s: %s" % (
                    round_no, scenario, c.name, "refused" if c.refused else "no table",
                    " | ".join(c.screen.line(r).strip() for r in (20, 23, 24, 25)
                               if c.screen.line(r).strip()) or
                    repr(c.output[-400:])), file=sys.stderr)
    if args.verbose and (lost or damaged or leftovers or hung):
        print("  round %d %s: lost %d damaged %d stray %s hung %d; final %s; expected %s" %
              (round_no, scenario, lost, damaged, leftovers, hung, final, expected),
              file=sys.stderr)
        if damaged:
            print("  the file: %r" % open(score_path, "rb").read(), file=sys.stderr)
    return {
        "lost": lost, "damaged": damaged, "stray": len(leftovers), "hung": hung, "writes": writes,
        "refused": refused, "slowest": max(waits) if waits else 0.0,
        "journal": journal, "killed": 1 if victim else 0,
        "victim_in_file": 1 if victim and victim in final else 0,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kiz", required=True)
    ap.add_argument("--dirs", nargs=2, required=True, metavar=("DIR_A", "DIR_B"))
    ap.add_argument("--label", required=True)
    ap.add_argument("--candidates", type=int, nargs="+", default=[16, 32])
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--scenarios", nargs="+", default=["new", "full", "kill"],
                    choices=["new", "verified", "full", "kill"])
    ap.add_argument("--hold", help="the LD_PRELOAD library that stops a candidate in fsync")
    ap.add_argument("--deadline", type=float, default=None,
                    help="seconds a round may take (60, and half a second more a candidate)")
    ap.add_argument("--settle", type=float, default=2.0,
                    help="seconds between preparing a round's directory and its start")
    ap.add_argument("--final-wait", type=float, default=2.0,
                    help="seconds to wait before the final scores file is read")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    args.kiz = os.path.abspath(args.kiz)
    args.dirs = [os.path.abspath(d) for d in args.dirs]
    if args.hold:
        args.hold = os.path.abspath(args.hold)
    if "kill" in args.scenarios and not args.hold:
        sys.exit("storm: the kill scenario needs --hold")
    for n in args.candidates:
        for scenario in args.scenarios:
            totals = {"lost": 0, "damaged": 0, "stray": 0, "hung": 0, "refused": 0,
                      "slowest": 0.0, "killed": 0, "victim_in_file": 0, "writes": 0}
            journal = None
            rounds = 0
            mount_hung = False
            for r in range(args.rounds):
                rounds += 1
                try:
                    res = run_round(args, n, scenario, r)
                except MountHung as e:
                    print("  round %d %s: %s: the file system no longer answers" % (r, scenario, e),
                          file=sys.stderr)
                    totals["hung"] += e.hung
                    mount_hung = True
                    break
                for k in ("lost", "damaged", "stray", "hung", "refused", "killed",
                          "victim_in_file", "writes"):
                    totals[k] += res[k]
                totals["slowest"] = max(totals["slowest"], res["slowest"])
                if res["journal"] is not None:
                    journal = [a + b for a, b in zip(journal or [0, 0], res["journal"])]
            jtext = "%d/%d" % tuple(journal) if journal is not None else "-"
            print("%-11s %-8s %5d %6d %5d %7d %5d %4d %7d %7.2f s  %-7s %-11s %6d%s" % (
                args.label, scenario, n, rounds, totals["lost"], totals["damaged"],
                totals["stray"], totals["hung"], totals["refused"], totals["slowest"], jtext,
                "%d/%d" % (totals["killed"], totals["victim_in_file"]), totals["writes"],
                "  mount hung" if mount_hung else ""), flush=True)
            if mount_hung:
                sys.exit(3)


if __name__ == "__main__":
    main()
