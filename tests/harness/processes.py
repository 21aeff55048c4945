"""Processes a case leaves behind: this process adopts what its children
leave, so that it can find, report and end everything below it."""

import contextlib
import ctypes
import os
import signal
import time

from harness.waiting import POLL, Failure

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    # Daemons that fork away (a bus launched by a client, say) are reparented to
    # this process instead of init, so that they can be found and ended.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def default_signals():
    # A shell starts background jobs with SIGINT ignored, and a program keeps
    # what it inherits; wexel is to be tested as a foreground command.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def process_table():
    """pid -> (ppid, state, command name) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0], name)
    return table


def descendants(root=None):
    """{pid: name} of the living processes below root (this process by default)."""
    root = os.getpid() if root is None else root
    table = process_table()
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        if table[pid][1] != "Z":
            found[pid] = table[pid][2]
        todo.extend(children.get(pid, []))
    return found


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def reap_orphans(tracked):
    # Zombies of processes adopted as subreaper; Popen children (tracked) reap themselves.
    for pid, (ppid, state, _) in process_table().items():
        if ppid == os.getpid() and state == "Z" and pid not in tracked:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def end_everything(grace=1.0, limit=5.0):
    """Ends and reaps every process below this one; call it once no Popen is in use."""
    started = time.monotonic()
    while True:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        except ChildProcessError:
            return  # no child left, living or dead: as subreaper, nothing below either
        waited = time.monotonic() - started
        if waited > limit:
            return
        sig = signal.SIGTERM if waited < grace else signal.SIGKILL
        for pid in descendants():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(POLL)


def leftovers(before, wait=1.0):
    """The processes below this one that were not there before, after giving them a moment to go."""
    deadline = time.monotonic() + wait
    while True:
        new = {pid: name for pid, name in descendants().items() if pid not in before}
        if not new or time.monotonic() > deadline:
            return new
        time.sleep(POLL)


def check_nothing_left(problems, before):
    left = leftovers(before)
    if left:
        problems.append(f"processes left behind: {left}")


@contextlib.contextmanager
def nothing_left(problems):
    """A case that must leave no process behind. It yields an ExitStack for the case's own clean-ups, which run
    when the block is left, last given first; a Failure inside ends the block as one of the problems; then
    any process below this one that was not there before the block is one more."""
    before = set(descendants())
    with contextlib.ExitStack() as cleanups:
        try:
            yield cleanups
        except Failure as failure:
            problems.append(str(failure))
    check_nothing_left(problems, before)
