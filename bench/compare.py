"""Measures builds of wexel against each other, interleaved round by round, on the benchmark's displays.

usage: bench/compare.py --runs N --xwatch X --ttyspawn T --work DIR [--displays plain,desktop,wayland,tty]
                        [--window-manager openbox|xfwm4|mutter] [--load] [--reference NAME]... NAME=WEXEL ...
A terminal peer of bench.py (whiptail, dialog) may stand in for a build, as NAME=NAME, with
--displays tty alone: it answers the same question, so that the ratios to it come from the same rounds.
The first build is the reference (or each build that --reference names, a table each): for each build it
prints the median of the per-round ratios (build/reference) of the time to the first frame, of the CPU time,
on X of the time from the frame's map to the painted window, and of the peak RSS, with a 95% interval
(bootstrap of that median), under the same load round by round.
The X displays run the window manager named (openbox by default). --load runs a second compare of the same
builds on displays of its own beside this one, from before the first round until the last, so that every
round meets the load of a busy machine; its figures are thrown away.
"""

import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time

import bench
import swaywatch
import ttywatch

BOOTSTRAP = 2000
# Rounds enough to outlast any measuring run beside it, which ends it.
LOAD_RUNS = 1000000
MESSAGE_ARGS = ["--warning", bench.MESSAGE, "Ignore", "Clean"]


def interval(ratios, rng):
    medians = sorted(statistics.median(rng.choices(ratios, k=len(ratios))) for _ in range(BOOTSTRAP))
    return medians[int(0.025 * BOOTSTRAP)], medians[int(0.975 * BOOTSTRAP) - 1]


def peer_case(name):
    """The terminal peer's question, as bench.py asks it; None for a build of wexel."""
    return next((c for c in bench.tty_cases(None) if c.tool == name and c.group == "Terminal: question"), None)


def measure(display, binary, args, envs):
    argv = [binary] + MESSAGE_ARGS
    peer = peer_case(binary)
    if peer:
        r = ttywatch.run(args.ttyspawn, peer.argv, envs["tty"], peer.expect, b"\r", answer_on=peer.answer_on,
                         cols=bench.TERM_SIZE[0], rows=bench.TERM_SIZE[1])
        return r["frame_ms"] and (r["frame_ms"], None, None, r["maxrss_kib"] and r["maxrss_kib"] / 1024)
    if display in ("plain", "desktop"):
        case = bench.Case("", "", argv, 1, kind="gui" if display == "plain" else "desktop")
        sample, _ = bench.run_gui(case, args, envs[case.kind])
        return sample and (sample["window"], sample["cpu"], sample["window"] - sample["map"], sample["rss"])
    if display == "wayland":
        r = swaywatch.run(args.ttyspawn, args.sway.ipc, argv, envs["wayland"], stdout_path=os.devnull,
                          stderr_path=os.devnull)
        return r["frame_ms"] and (r["frame_ms"], r["cpu_ms"], None, r["maxrss_kib"] and r["maxrss_kib"] / 1024)
    r = ttywatch.run(args.ttyspawn, argv, envs["tty"], [bench.MESSAGE, "Clean", "Ignore"], b"\r",
                     cols=bench.TERM_SIZE[0], rows=bench.TERM_SIZE[1])
    return r["frame_ms"] and (r["frame_ms"], None, None, r["maxrss_kib"] and r["maxrss_kib"] / 1024)


def start_load(args):
    """A second compare of the same builds and displays, with a work directory of its own, that runs until
    it is ended."""
    work = os.path.join(args.work, "load")
    os.makedirs(work, exist_ok=True)
    argv = [sys.executable, os.path.abspath(__file__), "--runs", str(LOAD_RUNS), "--xwatch", args.xwatch,
            "--ttyspawn", args.ttyspawn, "--work", work, "--displays", ",".join(args.displays),
            "--window-manager", args.window_manager, "--screen", args.screen] + args.builds
    load = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    # Its first line comes once its displays are up and its warm-up round is over: from then on it loads.
    load.stderr.readline()
    threading.Thread(target=load.stderr.read, daemon=True).start()
    return load


def stop_load(load):
    if load and load.poll() is None:
        load.terminate()
        load.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--xwatch", required=True)
    parser.add_argument("--ttyspawn", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--displays", default="plain,desktop,wayland,tty", type=lambda text: text.split(","))
    parser.add_argument("--window-manager", default="openbox", choices=sorted(bench.WINDOW_MANAGERS))
    parser.add_argument("--reference", action="append", default=[],
                        help="a build the others are divided by, one table each (the first build by default)")
    parser.add_argument("--load", action="store_true", help="measure beside a second compare of the same builds")
    parser.add_argument("--screen", default="1280x1024x24")
    # As in bench.py: a key sooner than the alert's reaction time after it shows is not an answer.
    parser.add_argument("--settle-ms", type=int, default=500)
    parser.add_argument("--timeout-ms", type=int, default=15000)
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    displays = args.displays
    if displays != ["tty"] and any(peer_case(binary) for _, binary in builds):
        parser.error("a terminal peer is measured with --displays tty alone")
    kinds = {{"plain": "gui"}.get(d, d) for d in displays}
    bench.processes.become_subreaper()
    # Ended by the compare it loads, this one closes its displays first.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    sessions = []
    load = None
    samples = {(d, name): [] for d in displays for name, _ in builds}
    try:
        envs = bench.start_sessions(args, kinds, sessions)
        if args.load:
            load = start_load(args)
        started = time.monotonic()
        for round_no in range(args.runs + 1):
            for display in displays:
                for name, binary in builds:
                    value = measure(display, binary, args, envs)
                    if round_no:
                        samples[(display, name)].append(value)
            print("compare: round {}/{} ({:.0f} s)".format(round_no, args.runs, time.monotonic() - started),
                  file=sys.stderr, flush=True)
    finally:
        stop_load(load)
        for session in reversed(sessions):
            session.stop() if isinstance(session, bench.Sway) else session.close()
        bench.processes.end_everything()
    for reference in args.reference or [builds[0][0]]:
        print_table(displays, builds, samples, reference)
    return 0


def print_table(displays, builds, samples, reference):
    rng = random.Random(1)
    print("| display | build | to the first frame, ms | ratio to {} | 95% interval | CPU, ms | ratio | 95% interval "
          "| map to paint, ms | ratio | 95% interval | peak RSS, MiB | ratio | 95% interval | rounds |".format(reference))
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for display in displays:
        for name, _ in builds:
            pairs = [(v, r) for v, r in zip(samples[(display, name)], samples[(display, reference)]) if v and r]
            cells = [display, name]
            for i in (0, 1, 2, 3):
                values = [v[i] for v, _ in pairs if v[i] is not None]
                ratios = [v[i] / r[i] for v, r in pairs if v[i] is not None and r[i]]
                if not ratios:
                    cells += ["–"] * 3
                    continue
                low, high = interval(ratios, rng)
                cells += ["{:.1f}".format(statistics.median(values)), "{:.3f}".format(statistics.median(ratios)),
                          "{:.3f}–{:.3f}".format(low, high)]
            cells.append(str(len(pairs)))
            print("| " + " | ".join(cells) + " |")
    print()


if __name__ == "__main__":
    sys.exit(main())
