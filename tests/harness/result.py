"""What a caller of wexel gets back: the exit status or the signal that ended
it, standard output, and standard error, which must stay empty."""

import signal as signals


def describe_status(returncode):
    if returncode < 0:
        return f"by signal {signals.Signals(-returncode).name}"
    return str(returncode)


def shorten(data, keep=80):
    return repr(data) if len(data) <= keep else f"{data[:keep]!r}... ({len(data)} bytes)"


def check_result(problems, returncode, out, err, status=None, stdout=b"", signal=None, stderr=None):
    """Adds to problems what differs from the expected status (or the signal,
    as subprocess reports it) and stdout, and any stderr at all; or, with
    stderr (a compiled pattern), stderr that is not one line it matches."""
    if isinstance(stdout, str):
        stdout = stdout.encode()
    if signal is not None:
        if returncode != -signal:
            problems.append(f"exit {describe_status(returncode)}, expected killed by {signal.name}")
    elif returncode != status:
        problems.append(f"exit {describe_status(returncode)}, expected {status}")
    if out is None:
        problems.append("stdout was not captured")
    elif out != stdout:
        problems.append(f"stdout {shorten(out)}, expected {shorten(stdout)}")
    if err is None:
        problems.append("stderr was not captured")
    elif stderr is not None:
        if not stderr.fullmatch(err):
            problems.append(f"stderr {shorten(err)} is not one line like {stderr.pattern!r}")
    elif err:
        problems.append(f"stderr not empty: {shorten(err)}")
    return problems
