"""What the end-to-end suites, the screenshots, the package test and the
benchmark share: processes left behind (processes), a private X session
(xsession), wexel's window on it (window), the accessibility reader (access),
a tmux pane (pane), the check of what wexel gives back (result), and the
runner that makes each case of a suite one ctest test (suite).

Debian's /usr/bin/python3 runs it: pyatspi is installed for it only.
    /usr/bin/python3 tests/harness x-session [OPTIONS] -- COMMAND...
runs a command in a private X session (see xsession.py).
"""
