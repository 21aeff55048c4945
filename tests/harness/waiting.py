"""Failures of a case, and polling until something holds."""

import time

POLL = 0.02


class Failure(Exception):
    pass


class Timeout(Failure):
    pass


def wait_until(what, probe, timeout):
    """Polls probe until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def check(condition, message):
    if not condition:
        raise Failure(message)
