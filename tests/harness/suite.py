"""One ctest test per case. A suite is a table of Cases;

    SCRIPT --list         names each case with what it needs (window, terminal)
    SCRIPT WEXEL NAME     runs one case

and its exit status is 0 when the case passed, 1 when it failed, 77 (a skip,
with its reason) when the window module it needs is not built, a tool or a
Python module it needs is not installed, or it needs root and runs as another
user. A window case
runs on an X session of its own, a terminal case in tmux servers of its own,
so that cases can run side by side."""

import importlib.util
import os
import re
import shutil
import signal
import sys
import tempfile
import time

from harness import processes, window, xsession
from harness.waiting import Failure

SKIP = 77
# A case ends itself before ctest's TIMEOUT would kill it.
CASE_LIMIT = 50
WINDOW = "window"
TERMINAL = "terminal"
TOOLS = {WINDOW: ("Xvfb", "openbox", "xdotool", "xprop", "xmessage", "dbus-daemon", "dbus-send"),
         TERMINAL: ("tmux",)}
# The accessibility reader is Debian's, imported by the script's own python3.
MODULES = {WINDOW: ("pyatspi",)}


class Case:
    """name, a sentence; what it needs (WINDOW, TERMINAL or None); run(context) returns its problems. A known
    fault names one that makes the case fail: it is then expected to fail, and reported either way. tools are
    the programs it runs beyond those of what it needs; root, when given, says why it must run as root."""

    def __init__(self, name, needs, run, known_fault=None, slug=None, tools=(), root=None):
        self.name, self.needs, self.run, self.known_fault = name, needs, run, known_fault
        self.slug = slug or make_slug(name)
        self.tools, self.root = tuple(tools), root


class Skip(Exception):
    """Raised by a case that finds, once started, that something it needs is not there; the reason is
    printed."""


def make_slug(name):
    return re.sub("-+", "-", "".join(c if c.isalnum() else "-" for c in name.lower())).strip("-")


class Context:
    """What a case runs with: wexel, a scratch directory, and on first use a desktop X session, to which the
    accessibility client of this process is pointed too."""

    def __init__(self, wexel, workdir):
        self.wexel = wexel
        self.workdir = workdir
        self._session = None

    @property
    def session(self):
        if self._session is None:
            try:
                self._session = xsession.Session(self.workdir, "main")
            except Failure:
                xsession.print_log(os.path.join(self.workdir, "main", "log"))
                raise
            os.environ.update({k: self._session.env[k]
                               for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        return self._session

    def close(self):
        if self._session:
            self._session.close()


class CaseTimeout(BaseException):
    pass


def stop_on_signal(signum, frame):
    # Unwinds through the clean-up of main, so that nothing is left running.
    if signum == signal.SIGALRM:
        raise CaseTimeout(f"not done after {CASE_LIMIT} s")
    raise CaseTimeout(f"stopped by {signal.Signals(signum).name}")


def report(name, took, problems, known_fault=None):
    """Prints the case's line; returns whether it counts as passed."""
    if known_fault:
        # Passes either way; the line says whether the fault still shows.
        print(f"{'xfail' if problems else 'XPASS'} {name} ({took:.1f} s): known fault: {known_fault}")
        for problem in problems:
            print(f"      {problem}")
        if not problems:
            print("      the fault no longer shows: remove its mark")
        return True
    print(f"{'FAIL' if problems else 'ok  '}  {name} ({took:.1f} s)")
    for problem in problems:
        print(f"      {problem}")
    return not problems


def why_not(case, wexel, tools):
    """Why the case cannot run here, or None."""
    if case.needs == WINDOW:
        module = os.path.join(os.path.dirname(wexel), window.MODULE)
        if not os.path.exists(module):
            return f"{module} is not built"
    # Checked before anything starts: su would ask for a password that nobody types.
    if case.root and os.geteuid() != 0:
        return f"needs root: {case.root}"
    missing = [t for t in (*TOOLS.get(case.needs, ()), *tools.get(case.needs, ()), *case.tools)
               if not shutil.which(t)]
    missing += [f"python3-{m}" for m in MODULES.get(case.needs, ()) if importlib.util.find_spec(m) is None]
    if missing:
        return f"not installed: {' '.join(missing)} (scripts/packages/ lists the packages)"
    return None


def run_case(case, wexel, tools):
    reason = why_not(case, wexel, tools)
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    if case.needs != TERMINAL:
        processes.become_subreaper()
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGALRM, stop_on_signal)
    signal.alarm(CASE_LIMIT)
    workdir = tempfile.mkdtemp(prefix="wexel-case-")
    context = Context(wexel, workdir)
    started = time.monotonic()
    try:
        try:
            problems = case.run(context)
        except Skip as skip:
            print(f"SKIP: {skip}")
            return SKIP
        except Failure as failure:
            problems = [str(failure)]
        except CaseTimeout as stop:
            problems = [f"the case was {stop}"]
        except Exception as error:
            problems = [f"the test itself failed: {error!r}"]
        took = time.monotonic() - started
    finally:
        signal.alarm(0)
        context.close()
        if case.needs != TERMINAL:
            processes.end_everything()
        shutil.rmtree(workdir, ignore_errors=True)
    passed = report(case.name, took, problems, case.known_fault)
    sys.stdout.flush()
    return 0 if passed else 1


def main(doc, cases, tools=None):
    """tools: further programs the suite's cases need, by what they need."""
    by_slug = {case.slug: case for case in cases}
    if len(by_slug) != len(cases):
        raise SystemExit("two cases of the suite have one name")
    if sys.argv[1:] == ["--list"]:
        print("\n".join(f"{case.slug} {case.needs}" if case.needs else case.slug for case in cases))
        return 0
    if len(sys.argv) != 3 or sys.argv[2] not in by_slug:
        print(doc, file=sys.stderr)
        return 2
    return run_case(by_slug[sys.argv[2]], os.path.abspath(sys.argv[1]), tools or {})
