#!/usr/bin/python3
"""The installed command in both modes: on a terminal (a tmux pane) and in a
window (a private X server with nothing else on it, and no terminal to fall
back on), with the machinery of tests/harness.

    installed_test.py WEXEL MODULE    MODULE is the window module WEXEL must load
"""
import os
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import processes, xsession  # noqa: E402
from harness.locales import PrivateLocales  # noqa: E402
from harness.pane import Pane  # noqa: E402
from harness.result import check_result  # noqa: E402
from harness.waiting import Failure  # noqa: E402
from harness.window import Run  # noqa: E402


def on_a_terminal(wexel):
    with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Clean"]) as pane:
        pane.wait_for_all(["Disk almost full", "Clean"])
        # Enter presses the default button, the last one.
        pane.keys("Enter")
        status, out, err = pane.result()
        return check_result([], status, out, err, status=1, stdout=b"Clean\n")


def in_german(wexel):
    """The catalogues are found where the package puts them, relative to the command."""
    with PrivateLocales("de_DE.UTF-8") as locales:
        env = f"LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LOCPATH={shlex.quote(locales)} TERM=dumb"
        with Pane(wexel, ["--warning", "Platte fast voll", "Ignorieren", "Aufräumen"], env=env) as pane:
            pane.wait_for_all(["wexel (Warnung)", "Knopf 0-1 [1]:"])
            pane.keys("Enter")
            status, out, err = pane.result()
            return check_result([], status, out, err, status=1, stdout="Aufräumen\n".encode())


def in_a_window(wexel, module, workdir):
    problems = []
    with xsession.Session(workdir, "x", desktop=False) as session, processes.nothing_left(problems) as cleanups:
        run = Run(session, wexel, ["--info", "Installed from a package", "Cancel", "Go"], session.env)
        cleanups.callback(run.kill)
        run.find_window()
        with open(f"/proc/{run.proc.pid}/maps") as maps:
            if not any(line.split()[-1] == module for line in maps if line.strip()):
                problems.append(f"the window was not drawn by {module}")
        # No window manager: the window is given the focus directly.
        run.tool("xdotool", "windowfocus", "--sync", run.window)
        run.press("Return")
        out, err = run.finish()
        check_result(problems, run.proc.returncode, out, err, status=1, stdout=b"Go\n")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    wexel, module = sys.argv[1:]
    processes.become_subreaper()
    workdir = tempfile.mkdtemp(prefix="wexel-installed-")
    failed = False
    try:
        for what, check in [("on a terminal", lambda: on_a_terminal(wexel)),
                            ("in German, in plain lines", lambda: in_german(wexel)),
                            ("in a window", lambda: in_a_window(wexel, module, workdir))]:
            print(f"== {what}")
            try:
                problems = check()
            except Failure as failure:
                problems = [str(failure)]
            for problem in problems:
                print(f"FAIL: {what}: {problem}")
            failed = failed or bool(problems)
    finally:
        processes.end_everything()
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
