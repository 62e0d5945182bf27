#!/usr/bin/env python3
# The engine's soak: runs the built engine headless, round after round for a
# given time, through every kind of cycle it has, and watches what it prints
# and how much memory it holds. After every cycle the engine prints its zone
# statistics ("zone_stats") and the soak reads its resident memory (VmRSS in
# /proc/<pid>/status); it fails when either grows past its bound after the
# warm-up rounds, when a cycle misses what it must print, on an error or
# warning line, on a sanitizer report, or when the engine stalls or exits
# other than through the soak's own "quit".
#
#     soak.py --build DIR --seconds N [--log FILE]   runs the engine of DIR
#     soak.py --check LOG                            checks a log of an earlier run
#
# The engine reads no typed console input on this host, so each round is a
# command script in the soak's own home directory, paced by "wait": its last
# line execs "soak/next.cfg", which repeats the round until the soak rewrites
# it to end the run.
import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# One round: each cycle's commands, then "zone_stats" and the cycle's end
# marker. `expect` holds what the cycle must print between the previous
# marker and its own (regular expressions, each found at least once): a
# cycle that silently did nothing proves nothing. An expectation given as
# (expression, LATER) may also be met by the next cycle's lines: what a
# number of frames achieves depends on the machine's speed. Waits are
# frames; the player starts at (-128 0 24) facing the closed door 128 units
# east of it, in reach of its use button from 96 units.
LATER = "or in the next cycle"
CYCLES = [
    ("map", ["map tworooms", "wait 40", "status"],
     [r"^testgame: client game started on maps/tworooms\.bsp$", r"^map\s*: tworooms at "]),
    # Back to the west wall (113 units: a step, as steps are 96 units apart),
    # forward up to the door, which stops the player (222 units: two steps),
    # a turn left and back. Each walk lasts long enough to reach its wall at
    # the fastest frame rate (8 ms a frame, 320 units a second); a loaded
    # machine's long frames cover less ground (the game takes at most a
    # fixed time from each), so the step may come only while the door cycle
    # walks on.
    ("walk and turn", ["+back", "wait 80", "-back", "+forward", "wait 160", "-forward", "+left", "wait 50", "-left",
                       "+right", "wait 50", "-right", "wait 10", "status"],
     [(r"^\d+ : sound/step for ent 0, ", LATER), r"^map\s*: tworooms at "]),
    # The game's own command opens and closes the door's portal (the same
    # number of each: its count may not go below zero); then the use button,
    # in reach at the door, opens the door, and the player walks through.
    ("door", ["tg_door open", "wait 10", "tg_door close", "wait 10", "+use", "wait 5", "-use", "+forward", "wait 60",
              "-forward", "wait 10"],
     [r"^\d+ : sound/demo/door for ent 0, "]),
    ("console", ["toggleconsole", "wait 20", "toggleconsole", "wait 10"], []),
    ("screenshots", ["screenshot soak", "screenshot_png soak", "screenshot_tga soak", "wait 5"],
     [r"^Wrote screenshots/soak\.jpg$", r"^Wrote screenshots/soak\.png$", r"^Wrote screenshots/soak\.tga$"]),
    ("save and load", ["save soak", "wait 10", "load soak", "wait 40", "status"],
     [r'^Saving game "soak"\.\.\.$', r'^Loading game "soak"\.\.\.$',
      r"^testgame: client game started on maps/tworooms\.bsp$", r"^map\s*: tworooms at "]),
    # "togglemenu" is the escape key: it opens the main menu, and again closes it.
    ("menu", ["togglemenu", "wait 20", "togglemenu", "wait 20"], []),
    ("vid_restart", ["vid_restart", "wait 30"], [r"^Initializing OpenGL display$"]),
    ("snd_restart", ["snd_restart", "wait 30"], [r"^------- sound initialization -------$"]),
    ("disconnect", ["disconnect", "wait 10"], [r"^------ Unloading Game ------$"]),
    # The opening video from the disconnected client, as at start-up; its end
    # runs "nextmap", which carries the round on, so a video that never ends
    # stalls the round.
    ("cinematic", ["set nextmap \"exec soak/after_cinematic.cfg\"", "cinematic openinglogos.roq"], []),
]
CINEMATIC_TAIL = "after_cinematic.cfg"  # the rest of the round, run by the video's end

ROUND_BEGINS = "soak: round begins"
CYCLE_END = "soak: end of "
SOAK_ENDS = "soak: the soak ends"
RESIDENT = "soak: resident "  # written by the soak after each cycle's marker
ENGINE = "soak: engine "  # the log's first line: the engine's build and source folders
EXIT = "soak: the engine exited with status "

# Bounds, applied from the round after the warm-up ones (the first round
# still fills caches that later rounds keep). The same state holds the same
# zone each round, up to texts that grow by a digit, so the zone after each
# kind of cycle may pass its largest warm-up value by a few kilobytes and a
# few blocks; the resident memory swings by tens of megabytes within a round
# (the GL driver's threads and buffers, the sanitizer's quarantine), so it
# may pass its warm-up peak by a quarter, at least 32 MB.
WARMUP_ROUNDS = 2
ZONE_SLACK_BYTES = 8 * 1024
ZONE_SLACK_BLOCKS = 8
RESIDENT_SLACK_KB = 32 * 1024
RESIDENT_SLACK_SHARE = 0.25
STALL_SECONDS = 120  # the longest a cycle may take before the engine counts as stalled

# Lines that signal a fault, with what they say. The engine's error texts:
# a drop prints "ERROR: %s" between rows of asterisks and takes the server
# down ("Server crashed: %s"), a fatal error prints its text and exits with
# status 3 (so the exit status is checked too); red failure lines say
# "Failed", "Couldn't", "Can't", "Unable" or "Bad"; warnings say "WARNING".
FAULTS = [
    (r"ERROR", "an error line"),
    (r"WARNING", "a warning"),
    (r"Server (fatal )?crashed", "the server went down on an error"),
    (r"recursive error", "an error inside an error"),
    (r"[Ff]ail", "a failure"),
    (r"[Cc]ouldn't|[Cc]an't|[Uu]nable|\bBad\b", "a failure"),
    (r"[Oo]verflow(ed)?\b", "an overflow"),
    (r"Unknown command", "a cycle command the engine does not know"),
    (r"not running|must be in a game", "a command the game refused"),
    (r"Sanitizer|runtime error:", "a sanitizer report"),
]
# Lines that match a fault pattern but are part of every healthy run.
ALLOWED = [
    # The soak's home directory starts empty: no configuration of its own.
    r"^couldn't exec (zarvio_sp|autoexec_sp)\.cfg$",
    # The game module is looked for in each game directory before the install path.
    r'^Sys_GetGameAPI\(.*\) failed: ".*: cannot open shared object file: No such file or directory"$',
    # The demo data has no picture for these two shaders (the sun, a burn mark).
    r"^WARNING: Couldn't find image for shader (sun|gfx/damage/burnmark1)$",
]

ZONE_LINE = re.compile(r"^The zone is using (\d+) bytes \([\d.]+MB\) in (\d+) memory blocks$")
LEAK_START = re.compile(r"ERROR: LeakSanitizer: detected memory leaks")
LEAK_ENTRY = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\)")
LEAK_SUMMARY = re.compile(r"^SUMMARY: AddressSanitizer: \d+ byte\(s\) leaked")
FRAME = re.compile(r"^\s*#\d+ ")
NAMED_FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in \S")  # a frame the symbolizer found a function for
LEAK_EXIT_STATUS = 1


def round_scripts():
    """The round's command scripts: {file name under soak/: text}."""
    at = [i for i, (kind, _, _) in enumerate(CYCLES) if kind == "cinematic"][0]

    def script(cycles):
        lines = []
        for kind, commands, _ in cycles:
            lines += commands
            if kind != "cinematic":
                lines += ["zone_stats", "echo " + CYCLE_END + kind]
        return lines

    head = ["echo " + ROUND_BEGINS] + script(CYCLES[:at + 1])
    tail = ["zone_stats", "echo " + CYCLE_END + "cinematic"] + script(CYCLES[at + 1:]) + ["exec soak/next.cfg"]
    return {"round.cfg": "\n".join(head) + "\n", CINEMATIC_TAIL: "\n".join(tail) + "\n"}


class Check:
    """Reads the soak's log line by line and collects its faults and its figures."""

    def __init__(self, warmup=WARMUP_ROUNDS):
        self.warmup = warmup
        self.expect = {kind: [(re.compile(e), None) if isinstance(e, str) else (re.compile(e[0]), e[1])
                              for e in expect] for kind, _, expect in CYCLES}
        self.pending = []  # [kind, round, expression, what its cycle printed]: expectations the next cycle may meet
        self.faults = []
        self.cycles = []  # [round, kind, zone bytes, zone blocks, resident kB or None]
        self.round = 0
        self.zone = None
        self.cycle_lines = []
        self.marks = []
        self.in_leaks = False
        self.leak_reports = 0
        self.leak = None  # [first line, bytes, engine frame or None]
        self.outside_leaks = [0, 0]  # bytes and allocations that no engine frame made
        self.ended = False
        self.status = None
        self.zone_base = {}
        self.blocks_base = {}
        self.resident_base = None
        self._faults = [(re.compile(p), what) for p, what in FAULTS]
        self._allowed = [re.compile(p) for p in ALLOWED]

    def fault(self, text):
        self.faults.append(text)

    def feed(self, line):
        line = line.rstrip("\r\n")
        if line.startswith(ENGINE):
            self.marks = [m for m in line[len(ENGINE):].split(", ") if m]
            return
        if line.startswith(EXIT):
            self.status = int(line[len(EXIT):])
            return
        if self.in_leaks and self._leak_line(line):
            return
        if line == ROUND_BEGINS:
            self.round += 1
            self.cycle_lines = []
            return
        if line.startswith(CYCLE_END):
            self._cycle_ends(line[len(CYCLE_END):])
            return
        if line.startswith(RESIDENT):
            self._resident(int(line[len(RESIDENT):].split()[0]))
            return
        if line == SOAK_ENDS:
            self.ended = True
            return
        m = ZONE_LINE.match(line)
        if m:
            self.zone = (int(m.group(1)), int(m.group(2)))
        if LEAK_START.search(line):
            self.in_leaks = True
            self.leak_reports += 1
            return
        self.cycle_lines.append(line)
        if any(a.search(line) for a in self._allowed):
            return
        for pattern, what in self._faults:
            if pattern.search(line):
                self.fault("%s (%s): %s" % (what, self._where(), line[:200]))
                break

    def _where(self):
        if not self.round:
            return "start-up"
        if self.ended:
            return "shutdown"
        return "round %d" % self.round

    # A leak counts against the engine when a frame of its stack names a
    # function in the engine's build or sources. The GL driver's libraries
    # are unloaded with their windows: their frames name no function, and
    # the module they are put down to is whatever lies at that address at
    # exit (the engine itself, or the sanitizer's library).
    def _leak_line(self, line):
        m = LEAK_ENTRY.match(line)
        if m:
            self._leak_done()
            self.leak = [line, int(m.group(2)), int(m.group(3)), None]
            return True
        if FRAME.match(line):
            if self.leak and self.leak[3] is None and NAMED_FRAME.match(line) and any(m in line for m in self.marks):
                self.leak[3] = line.strip()
            return True
        if LEAK_SUMMARY.match(line):
            self._leak_done()
            self.in_leaks = False
            return True
        return not line.strip()

    def _leak_done(self):
        if not self.leak:
            return
        first, size, count, frame = self.leak
        if frame:
            self.fault("a leak in the engine: %s, at %s" % (first, frame))
        else:
            self.outside_leaks[0] += size
            self.outside_leaks[1] += count
        self.leak = None

    def _cycle_ends(self, kind):
        if kind not in self.expect:
            self.fault("an unknown cycle (round %d): %s" % (self.round, kind))
            return
        for earlier, round_, e, seen in self.pending:
            if not any(e.search(line) for line in self.cycle_lines):
                self.fault("the %s cycle of round %d printed no line like /%s/, nor did the %s cycle after it; %s" %
                           (earlier, round_, e.pattern, kind, seen))
        self.pending = []
        for e, later in self.expect[kind]:
            if any(e.search(line) for line in self.cycle_lines):
                continue
            if later:
                self.pending.append([kind, self.round, e, self._seen()])
            else:
                self.fault("the %s cycle of round %d printed no line like /%s/; %s" % (kind, self.round, e.pattern,
                                                                                     self._seen()))
        if self.zone is None:
            self.fault("the %s cycle of round %d printed no zone statistics" % (kind, self.round))
            self.zone = (0, 0)
        self.cycles.append([self.round, kind, self.zone[0], self.zone[1], None])
        self.zone = None
        self.cycle_lines = []
        zone, blocks = self.cycles[-1][2:4]
        if self.round <= self.warmup:
            self.zone_base[kind] = max(self.zone_base.get(kind, 0), zone)
            self.blocks_base[kind] = max(self.blocks_base.get(kind, 0), blocks)
            return
        if zone > self.zone_base[kind] + ZONE_SLACK_BYTES:
            self.fault("the zone grew after the %s cycle of round %d: %d bytes, over %d after warm-up" %
                       (kind, self.round, zone, self.zone_base[kind]))
        if blocks > self.blocks_base[kind] + ZONE_SLACK_BLOCKS:
            self.fault("the zone's blocks grew after the %s cycle of round %d: %d, over %d after warm-up" %
                       (kind, self.round, blocks, self.blocks_base[kind]))

    def _seen(self):
        """What the cycle printed, for a fault: its line count and its last lines."""
        lines = [line for line in self.cycle_lines if line.strip() and not line.startswith("The zone ")]
        if not lines:
            return "it printed nothing"
        return "it printed %d lines, the last: %s" % (len(lines), " | ".join(l[:120] for l in lines[-3:]))

    def _resident(self, kb):
        if not self.cycles:
            return
        cycle = self.cycles[-1]
        cycle[4] = kb
        if cycle[0] <= self.warmup:
            self.resident_base = max(self.resident_base or 0, kb)
        elif kb > self.resident_base + max(RESIDENT_SLACK_KB, self.resident_base * RESIDENT_SLACK_SHARE):
            self.fault("the resident memory grew after the %s cycle of round %d: %d kB, over %d kB after warm-up" %
                       (cycle[1], cycle[0], kb, self.resident_base))

    def finish(self):
        """Ends the log: the faults that only its end shows."""
        self._leak_done()
        # The sanitizer ends a run that leaked with status 1; its leaks are
        # judged one by one above.
        if self.status and not (self.status == LEAK_EXIT_STATUS and self.leak_reports):
            self.fault("the engine exited with status %d" % self.status)
        for earlier, round_, e, seen in self.pending:
            self.fault("the %s cycle of round %d printed no line like /%s/, and no cycle followed it; %s" %
                       (earlier, round_, e.pattern, seen))
        if not self.ended:
            self.fault("the engine never reached the soak's end (it stopped in round %d)" % self.round)
        checked = [c for c in self.cycles if c[0] > self.warmup]
        if not checked:
            self.fault("no round after the %d warm-up rounds: the bounds were never applied" % self.warmup)
        return self.faults

    def figures(self):
        """The summary: cycles, zone and resident memory at start, after warm-up, at the end and at most."""
        if not self.cycles:
            return ["no cycle completed"]

        def row(name, c):
            rss = "%d kB" % c[4] if c[4] is not None else "unread"
            return "%-14s zone %9d bytes in %5d blocks, resident %s (round %d, %s)" % (name, c[2], c[3], rss, c[0],
                                                                                      c[1])

        rounds = max(c[0] for c in self.cycles)
        lines = ["%d cycles in %d rounds" % (len(self.cycles), rounds), row("start", self.cycles[0])]
        warm = [c for c in self.cycles if c[0] <= self.warmup]
        if warm:
            lines.append(row("after warm-up", warm[-1]))
        lines.append(row("end", self.cycles[-1]))
        lines.append(row("zone peak", max(self.cycles, key=lambda c: c[2])))
        read = [c for c in self.cycles if c[4] is not None]
        if read:
            lines.append(row("resident peak", max(read, key=lambda c: c[4])))
        if self.outside_leaks[1]:
            lines.append("leaks outside the engine (the GL driver's libraries): %d bytes in %d allocations" %
                         tuple(self.outside_leaks))
        return lines


def resident_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def write_atomically(path, text):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


def run(build, seconds, log_path, keep):
    build = os.path.abspath(build)
    home = tempfile.mkdtemp(prefix="zarvik-soak-")
    folder = os.path.join(home, "base", "soak")
    os.makedirs(folder)
    for name, text in round_scripts().items():
        write_atomically(os.path.join(folder, name), text)
    next_cfg = os.path.join(folder, "next.cfg")
    write_atomically(next_cfg, "exec soak/round.cfg\n")

    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    # A small quarantine keeps the sanitizer's resident memory flat once it
    # has filled; leaks are reported at the engine's exit.
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:quarantine_size_mb=16")
    # "helpUsKex" allows "s_show", whose lines show the steps and the door.
    args = ["./zarvik", "+set", "fs_homepath", home, "+set", "helpUsKex", "1", "+set", "s_show", "1", "+exec",
            "soak/round.cfg"]
    check = Check()
    log = open(log_path, "w")

    def note(line):
        log.write(line + "\n")
        log.flush()
        check.feed(line)

    note(ENGINE + ", ".join([build + os.sep, SOURCE + os.sep]))
    engine = subprocess.Popen(args, cwd=build, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, errors="replace", start_new_session=True)
    lines = queue.Queue()

    def reader():
        for line in engine.stdout:
            lines.put(line.rstrip("\r\n"))
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    # A soak told to stop (a CI time-out) ends as one interrupted would.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        start = time.monotonic()
        last_cycle = start
        ending = False
        while True:
            try:
                line = lines.get(timeout=5)
            except queue.Empty:
                if time.monotonic() - last_cycle > STALL_SECONDS:
                    check.fault("the engine stalled: no cycle ended in %d seconds (round %d)" % (STALL_SECONDS,
                                                                                               check.round))
                    os.killpg(engine.pid, signal.SIGKILL)
                    break
                continue
            if line is None:
                break
            note(line)
            if line.startswith(CYCLE_END):
                last_cycle = time.monotonic()
                rss = resident_kb(engine.pid)
                if rss is not None:
                    note("%s%d kB" % (RESIDENT, rss))
                c = check.cycles[-1] if check.cycles else None
                if c:
                    print("soak: round %d, %-13s zone %9d bytes in %5d blocks, resident %s kB" %
                          (c[0], c[1], c[2], c[3], c[4] if c[4] is not None else "?"), flush=True)
            # The run ends at the end of a round: when its time is up, or soon
            # after the first fault, so that a long soak stops early.
            if not ending and (time.monotonic() - start >= seconds or check.faults):
                ending = True
                write_atomically(next_cfg, "echo %s\nquit\n" % SOAK_ENDS)
    except BaseException:
        # Interrupted: the engine runs in a session of its own, so it would outlive the soak.
        os.killpg(engine.pid, signal.SIGKILL)
        engine.wait()
        shutil.rmtree(home, ignore_errors=True)
        raise
    status = engine.wait()
    note(EXIT + str(status))
    log.close()
    faults = check.finish()
    for line in check.figures():
        print("soak: " + line)
    if faults or keep:
        print("soak: the engine's home directory is kept in %s" % home)
    else:
        shutil.rmtree(home, ignore_errors=True)
    return report(faults, log_path)


def report(faults, log_path):
    for f in faults:
        print("soak: FAULT: " + f)
    print("soak: %s; the log is %s" % ("failed, %d faults" % len(faults) if faults else "passed", log_path))
    return 1 if faults else 0


def check_log(path):
    check = Check()
    with open(path, errors="replace") as f:
        for line in f:
            check.feed(line)
    faults = check.finish()
    for line in check.figures():
        print("soak: " + line)
    return report(faults, path)


def main():
    parser = argparse.ArgumentParser(description="Runs the engine through its cycles and watches its memory.")
    parser.add_argument("--build", help="the build folder whose engine runs")
    parser.add_argument("--seconds", type=float, default=60, help="how long the soak runs (whole rounds)")
    parser.add_argument("--log", help="where the log goes (default: BUILD/soak.log)")
    parser.add_argument("--keep", action="store_true", help="keep the engine's home directory")
    parser.add_argument("--check", metavar="LOG", help="check the log of an earlier run instead")
    a = parser.parse_args()
    if a.check:
        return check_log(a.check)
    if not a.build:
        parser.error("--build or --check is needed")
    return run(a.build, a.seconds, a.log or os.path.join(a.build, "soak.log"), a.keep)


if __name__ == "__main__":
    sys.exit(main())
