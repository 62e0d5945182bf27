# The soak's checker: its memory bounds, the error lines and sanitizer reports it fails on, the lines each
# cycle must print and the end of the run. Fixture: soak logs written here line by line in the engine's own texts.
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "soak"))

import soak  # noqa: E402

MB = 1024  # resident memory is in kB

# What each kind of cycle prints in a healthy run, as the engine prints it.
CYCLE_LINES = {
    "map": ["------ Server Initialization ------", "Server: tworooms", "testgame: tworooms started at 1000",
            "testgame: client game started on maps/tworooms.bsp", "map     : tworooms at ( -128 0 25 )"],
    "walk and turn": ["30010 : sound/step for ent 0, chan=7", "map     : tworooms at ( -19 0 25 )"],
    "door": ["29498 : sound/demo/door for ent 0, chan=0"],
    "console": [],
    "screenshots": ["Wrote screenshots/soak.jpg", "Wrote screenshots/soak.png", "Wrote screenshots/soak.tga"],
    "save and load": ['Saving game "soak"...', "Done.", 'Loading game "soak"...', "------ Unloading Game ------",
                      "testgame: client game started on maps/tworooms.bsp", "map     : tworooms at ( 40 2 25 )"],
    "menu": [],
    "vid_restart": ["----- Initializing Renderer ----", "Initializing OpenGL display",
                    "...setting mode 4: 800 600"],
    "snd_restart": ["------- sound initialization -------", "Channels: 2 bits: 16 frequency: 22050"],
    "disconnect": ["------ Unloading Game ------"],
    "cinematic": ["execing soak/after_cinematic.cfg"],
}

START = [
    "soak: engine /home/dev/zarvik/build-asan/, /home/dev/zarvik/",
    "Zarvik: v1.0.1.1 AmigaOS-ppc Dec 27 2026",
    "couldn't exec zarvio_sp.cfg",
    "couldn't exec autoexec_sp.cfg",
    'Sys_GetGameAPI(/home/dev/zarvik/build-asan/base/vtspgameppc.so) failed: '
    '"/home/dev/zarvik/build-asan/base/vtspgameppc.so: cannot open shared object file: No such file or directory"',
    "WARNING: Couldn't find image for shader sun",
    "--- Common Initialization Complete ---",
]
END = ["soak: the soak ends", "----- CL_Shutdown -----", "Automatically freeing 357 blocks making up 2443837 bytes"]


def zone_line(size, blocks):
    return "The zone is using %d bytes (%.2fMB) in %d memory blocks" % (size, size / 1048576.0, blocks)


def round_lines(zone=3000000, blocks=500, resident=300 * MB, extra=None, skip=None):
    """One round: each cycle's lines, its zone statistics, its end marker and the resident memory.
    `zone`, `blocks` and `resident` may be functions of the cycle's kind; `extra` maps a kind to more
    lines, `skip` names a line left out."""
    lines = ["soak: round begins"]
    for kind in CYCLE_LINES:
        lines += [line for line in CYCLE_LINES[kind] if line != skip]
        lines += (extra or {}).get(kind, [])
        z = zone(kind) if callable(zone) else zone
        b = blocks(kind) if callable(blocks) else blocks
        r = resident(kind) if callable(resident) else resident
        lines += ["", zone_line(z, b), "The zone peaked at 11313697 bytes (10.79MB)", "soak: end of " + kind,
                  "soak: resident %d kB" % r]
    return lines


def log(rounds, end=END, status=0):
    lines = list(START)
    for r in rounds:
        lines += r
    return lines + end + ["soak: the engine exited with status %d" % status]


def check(lines):
    c = soak.Check()
    for line in lines:
        c.feed(line + "\n")
    return c.finish(), c


class HealthyRun(unittest.TestCase):
    def test_flat_memory_passes_and_reports_its_figures(self):
        faults, c = check(log([round_lines() for _ in range(4)]))
        self.assertEqual(faults, [])
        figures = c.figures()
        self.assertEqual(figures[0], "44 cycles in 4 rounds")
        self.assertIn("zone   3000000 bytes in   500 blocks, resident 307200 kB (round 1, map)", figures[1])
        self.assertIn("(round 2, cinematic)", figures[2])
        self.assertIn("(round 4, cinematic)", figures[3])

    def test_the_first_rounds_may_hold_more_or_less(self):
        # Round 1 fills caches, round 2 frees some: the bounds start from the warm-up's largest values.
        rounds = [round_lines(zone=2900000, blocks=450, resident=200 * MB),
                  round_lines(zone=3100000, blocks=540, resident=320 * MB)]
        rounds += [round_lines(zone=3100000 + 8 * 1024, blocks=548, resident=400 * MB) for _ in range(3)]
        self.assertEqual(check(log(rounds))[0], [])


class MemoryBounds(unittest.TestCase):
    def test_growth_past_each_bound_fails(self):
        # Warm-up: 3,000,000 bytes in 500 blocks, 300 MB resident; the resident bound is a quarter
        # more (75 MB), the zone's 8 kB and 8 blocks, after each kind of cycle on its own.
        cases = [
            ("resident within a quarter", dict(resident=375 * MB), None),
            ("resident past a quarter", dict(resident=375 * MB + 1), "the resident memory grew after the map cycle"),
            ("zone within 8 kB", dict(zone=3000000 + 8192), None),
            ("zone past 8 kB", dict(zone=3000000 + 8193), "the zone grew after the map cycle of round 3"),
            ("one kind's zone past 8 kB",
             dict(zone=lambda kind: 3000000 + (9000 if kind == "save and load" else 0)),
             "the zone grew after the save and load cycle of round 3: 3009000 bytes, over 3000000"),
            ("blocks within 8", dict(blocks=508), None),
            ("blocks past 8", dict(blocks=509), "the zone's blocks grew after the map cycle of round 3: 509"),
        ]
        for name, later, fault in cases:
            with self.subTest(name):
                faults, _ = check(log([round_lines(), round_lines(), round_lines(**later)]))
                if fault:
                    self.assertTrue(faults and faults[0].startswith(fault), faults)
                else:
                    self.assertEqual(faults, [])

    def test_a_small_bound_is_at_least_32_megabytes(self):
        faults, _ = check(log([round_lines(resident=40 * MB)] * 2 + [round_lines(resident=72 * MB)]))
        self.assertEqual(faults, [])
        faults, _ = check(log([round_lines(resident=40 * MB)] * 2 + [round_lines(resident=72 * MB + 1)]))
        self.assertEqual(len([f for f in faults if "resident memory grew" in f]), 11)

    def test_a_steady_leak_fails_once_it_passes_the_bound(self):
        # 20 MB more each round from 300 MB: round 6 holds 380 MB, past 375.
        rounds = [round_lines(resident=(300 + 20 * max(0, r - 2)) * MB) for r in range(1, 8)]
        faults, _ = check(log(rounds))
        self.assertTrue(faults[0].startswith("the resident memory grew after the map cycle of round 6: 389120 kB"),
                        faults)
        # 1 kB of zone and a block more each round: round 11 is 9 of each past the warm-up.
        rounds = [round_lines(zone=3000000 + 1024 * max(0, r - 2), blocks=500 + max(0, r - 2)) for r in range(1, 12)]
        faults, _ = check(log(rounds))
        self.assertTrue(faults[0].startswith("the zone grew after the map cycle of round 11"), faults)
        self.assertTrue(faults[1].startswith("the zone's blocks grew after the map cycle of round 11"), faults)


class ErrorLines(unittest.TestCase):
    def test_fault_lines_fail_and_healthy_ones_pass(self):
        cases = [
            ("a drop", ["********************", "ERROR: CM_AdjustAreaPortalState: negative reference count",
                        "********************", "------ Unloading Game ------"], "an error line"),
            ("a warning", ["WARNING: R_AddDrawSurf: more than 32768 draw surfaces in a frame, the rest are dropped"],
             "a warning"),
            ("another shader without its picture", ["WARNING: Couldn't find image for shader textures/tworooms/wall"],
             "a warning"),
            ("a red failure", ['PlayCinematic(): Failed to open "video/openinglogos.roq"'], "a failure"),
            ("a refused save", ["You must be in a game to save."], "a command the game refused"),
            ("an unknown command", ['Unknown command "tg_door"'], "a cycle command the engine does not know"),
            ("an overflow", ["WARNING: msg overflowed for Dorn"], "a warning"),
            ("a buffer overflow", ["Cbuf_AddText: overflow"], "an overflow"),
            ("an undefined behaviour", ["common/msg.cpp:120:9: runtime error: shift exponent 32 is too large"],
             "a sanitizer report"),
            ("a memory error", ["==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010"],
             "an error line"),
            ("a fatal error's server shutdown", ["Server fatal crashed: Z_Malloc(): Failed to alloc 99 bytes"],
             "the server went down on an error"),
            ("the extension list", ["GL_ARB_transform_feedback_overflow_query GL_KHR_no_error"], None),
            ("a sound taken over", ["^1***kicking sound/step"], None),
        ]
        for name, lines, fault in cases:
            with self.subTest(name):
                faults, _ = check(log([round_lines(extra={"door": lines}) for _ in range(3)]))
                if fault:
                    self.assertTrue(faults, name)
                    self.assertTrue(faults[0].startswith(fault + " (round 1): "), faults)
                    self.assertIn(lines[0] if len(lines) == 1 else lines[1], faults[0])
                else:
                    self.assertEqual(faults, [])

    def test_start_up_errors_say_so(self):
        lines = log([round_lines() for _ in range(3)])
        lines.insert(2, "WARNING: too many cvars, s_show not created")
        faults, _ = check(lines)
        self.assertEqual(faults, ["a warning (start-up): WARNING: too many cvars, s_show not created"])


def leak_report(frames):
    return (["", "=================================================================",
             "==16423==ERROR: LeakSanitizer: detected memory leaks", "",
             "Direct leak of 10646 byte(s) in 510 object(s) allocated from:",
             "    #0 0x7f8c0687077b in __interceptor_strdup ../../../../src/libsanitizer/asan/asan_interceptors.cpp:4",
             "    #1 0x7f8c0339a7be  (<unknown module>)", ""] +
            ["Indirect leak of 56 byte(s) in 1 object(s) allocated from:",
             "    #0 0x7f8c068b83b7 in __interceptor_calloc ../../../../src/libsanitizer/asan/asan_malloc.cpp:77"] +
            frames + ["", "SUMMARY: AddressSanitizer: 10702 byte(s) leaked in 511 allocation(s)."])


class LeakReports(unittest.TestCase):
    def test_leaks_with_no_engine_function_are_the_drivers(self):
        # The unloaded driver's address is put down to whatever module lies there at exit, even the engine.
        for frame in ["    #1 0x7f8bf558edd3  (/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1+0x38edd3)",
                      "    #1 0x7f25abb8edd3  (/home/dev/zarvik/build-asan/zarvik+0x278edd3)"]:
            with self.subTest(frame):
                report = leak_report([frame])
                faults, c = check(log([round_lines() for _ in range(3)], end=END + report, status=1))
                self.assertEqual(faults, [])
                self.assertIn("leaks outside the engine (the GL driver's libraries): 10702 bytes in 511 allocations",
                              c.figures())

    def test_a_leak_made_by_the_engine_fails(self):
        for frame in ["    #1 0x55d0c0 in GP_NewGroup /home/dev/zarvik/common/genericparser2.cpp:212",
                      "    #1 0x55d0c0 in G_Spawn (/home/dev/zarvik/build-asan/Zarvik/vtspgameppc.so+0x1234)"]:
            with self.subTest(frame):
                report = leak_report([frame, "    #2 0x7f8bf558edd3 in main /usr/lib/libc.so.6"])
                faults, _ = check(log([round_lines() for _ in range(3)], end=END + report, status=1))
                self.assertEqual(faults, ["a leak in the engine: Indirect leak of 56 byte(s) in 1 object(s) "
                                          "allocated from:, at " + frame.strip()])

    def test_status_one_without_a_leak_report_fails(self):
        faults, _ = check(log([round_lines() for _ in range(3)], status=1))
        self.assertEqual(faults, ["the engine exited with status 1"])


class CyclesAndEnd(unittest.TestCase):
    def test_a_cycle_missing_its_line_fails(self):
        for skip, fault in [
            ("Wrote screenshots/soak.png", r"the screenshots cycle of round 1 printed no line like /^Wrote "),
            ("29498 : sound/demo/door for ent 0, chan=0", "the door cycle of round 1 printed no line like"),
            ("Initializing OpenGL display", "the vid_restart cycle of round 1 printed no line like"),
        ]:
            with self.subTest(skip):
                faults, _ = check(log([round_lines(skip=skip) for _ in range(3)]))
                self.assertEqual(len(faults), 3, faults)
                self.assertTrue(faults[0].startswith(fault), faults)

    def test_a_step_may_come_while_the_next_cycle_walks_on(self):
        # A loaded machine: the walk's frames covered too little ground for a step.
        step = "30010 : sound/step for ent 0, chan=7"
        late = {"door": [step]}
        rounds = [round_lines(), round_lines(skip=step, extra=late), round_lines()]
        self.assertEqual(check(log(rounds))[0], [])
        # Neither the walk nor the door cycle: the fault says what the walk printed, where the player stood.
        faults, _ = check(log([round_lines(), round_lines(skip=step), round_lines()]))
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith("the walk and turn cycle of round 2 printed no line like /^\\d+ : "
                                             "sound/step for ent 0, /, nor did the door cycle after it; "), faults)
        self.assertTrue(faults[0].endswith("it printed 1 lines, the last: map     : tworooms at ( -19 0 25 )"),
                        faults)
        # A step is no substitute for the walk's own status line.
        faults, _ = check(log([round_lines(), round_lines(skip="map     : tworooms at ( -19 0 25 )"), round_lines()]))
        self.assertTrue(faults[0].startswith("the walk and turn cycle of round 2 printed no line like /^map"), faults)
        self.assertIn("it printed 1 lines, the last: 30010 : sound/step for ent 0, chan=7", faults[0])

    def test_a_step_still_awaited_when_the_log_ends_fails(self):
        step = "30010 : sound/step for ent 0, chan=7"
        cut = round_lines(skip=step)
        cut = cut[:cut.index("soak: end of walk and turn") + 2]
        lines = START + round_lines() * 2 + cut + ["soak: the engine exited with status -11"]
        faults, _ = check(lines)
        self.assertTrue(any(f.startswith("the walk and turn cycle of round 3 printed no line like") and
                            "no cycle followed it" in f for f in faults), faults)

    def test_a_run_that_stops_early_fails(self):
        cases = [
            ("a fatal error", log([round_lines() for _ in range(3)] + [round_lines()[:20]],
                                  end=["Couldn't load default.cfg"], status=3),
             ["a failure (round 4): Couldn't load default.cfg", "the engine exited with status 3",
              "the engine never reached the soak's end (it stopped in round 4)"]),
            ("a crash", START + round_lines() * 3 + ["soak: the engine exited with status -11"],
             ["the engine exited with status -11", "the engine never reached the soak's end (it stopped in round 3)"]),
            ("too short for the bounds", log([round_lines(), round_lines()]),
             ["no round after the 2 warm-up rounds: the bounds were never applied"]),
        ]
        for name, lines, expected in cases:
            with self.subTest(name):
                self.assertEqual(check(lines)[0], expected)

    def test_the_round_runs_every_cycle_once_and_waits_for_the_video(self):
        scripts = soak.round_scripts()
        head = scripts["round.cfg"].splitlines()
        tail = scripts["after_cinematic.cfg"].splitlines()
        self.assertEqual(head[0], "echo soak: round begins")
        # Nothing may follow the video in its script: its end carries the round on.
        self.assertEqual(head[-2:], ['set nextmap "exec soak/after_cinematic.cfg"', "cinematic openinglogos.roq"])
        self.assertEqual(tail[-1], "exec soak/next.cfg")
        markers = [line[len("echo soak: end of "):] for line in head + tail if line.startswith("echo soak: end of ")]
        self.assertEqual(markers, list(CYCLE_LINES))
        for script in (head, tail):
            for i, line in enumerate(script):
                if line.startswith("echo soak: end of "):
                    self.assertEqual(script[i - 1], "zone_stats")


class CheckCommand(unittest.TestCase):
    def test_check_mode_exits_with_the_verdict(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, lines, status in [
                ("clean.log", log([round_lines() for _ in range(3)]), 0),
                ("leaking.log", log([round_lines(resident=(300 + 100 * r) * MB) for r in range(4)]), 1),
                ("error.log", log([round_lines(extra={"map": ["ERROR: Testing drop error"]})] * 3), 1),
            ]:
                with self.subTest(name):
                    path = os.path.join(folder, name)
                    with open(path, "w") as f:
                        f.write("\n".join(lines) + "\n")
                    run = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "soak", "soak.py"), "--check",
                                          path], capture_output=True, text=True)
                    self.assertEqual(run.returncode, status, run.stdout)
                    self.assertIn("soak: failed" if status else "soak: passed", run.stdout)


if __name__ == "__main__":
    unittest.main()
