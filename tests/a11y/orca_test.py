#!/usr/bin/python3
"""What the screen reader Orca says for wexel's alert window.

Starts a private desktop (tests/harness: Xvfb, openbox, the accessibility
bus), a session bus, speech-dispatcher with one output module that writes each
utterance to a file instead of speaking it, and Orca; shows alerts, presses
Tab through their buttons with real (XTEST) keys, and checks what Orca said.

Orca refuses to start while another Orca of the same user runs anywhere on the
machine, and --replace would kill that one. Run as root, this script therefore
runs itself as an unused uid with no passwd entry, whose Orca can clash with
nobody's; as any other user it runs with a private HOME, and reports a skip
when that user already runs an Orca.

usage: orca_test.py --list | WEXEL CASE
Exit status: 0 passed, 1 failed, 77 the window module is not built, or Orca cannot run here.
"""

import collections
import os
import pwd
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import suite, xsession  # noqa: E402
from harness.processes import nothing_left  # noqa: E402
from harness.result import check_result  # noqa: E402
from harness.waiting import Failure, Timeout, wait_until  # noqa: E402
from harness.window import Run  # noqa: E402

TOOLS = ("orca", "speech-dispatcher", "setpriv")
# Unused uids are looked for here, above those Debian gives to users.
SCRATCH_UIDS = range(61000, 61500)
NSS_WRAPPER = "libnss_wrapper.so"
# Orca imports much of Python's GObject world before its first words.
ORCA_TIMEOUT = 30.0
SPEECH_TIMEOUT = 8.0
# Once Orca speaks of the focused widget, the rest of what it says about it comes within this.
RESPONSE_TIMEOUT = 1.5
# Orca says a thing in several utterances: after the awaited one, this long for the rest.
SETTLE = 0.4
# How often an alert whose words come out wrong is shown before it fails, and the pause between.
SHOWINGS = 3
PAUSE_BEFORE_SHOWING_AGAIN = 1.0

# The alert's kind in words, and what the default button's description says.
KINDS = {"--info": "Information", "--idea": "Idea", "--warning": "Warning", "--stop": "Stop", "--empty": None}
DEFAULT_TYPE = "--info"
DEFAULT_NOTE = "Default, pressed by Enter"
MESSAGE = "Disk almost full"


# What each Orca says of the alert, by its accessible name, and of its parts. Orca 43 and 48 end utterances
# with full stops, 51 does not, which matching within an utterance passes over.
Words = collections.namedtuple("Words", "alert button")
WORDS = [  # from this major version on
    (43, Words(alert="alert {}", button="{} push button")),
    (48, Words(alert="alert {}", button="{} button")),
    (51, Words(alert="{}", button="{} button")),
]


def orca_major():
    out = subprocess.run(["orca", "--version"], env=xsession.minimal_env(), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True).stdout
    found = re.search(r"([0-9]+)\.[0-9]+", out)
    if not found:
        raise Failure(f"orca --version names no version: {out!r}")
    return int(found.group(1))


def words_of(major):
    # An Orca older than the table's first gets that one's words.
    return next((words for since, words in reversed(WORDS) if since <= major), WORDS[0][1])


# --- who runs Orca -------------------------------------------------------------

def orcas_of_this_user():
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
            uid = os.stat(f"/proc/{entry}").st_uid
        except OSError:
            continue
        if name == "orca" and uid == os.getuid():
            found.append(int(entry))
    return found


def reserve_unused_uid():
    """An unused uid and what holds it for this run: a name in the abstract socket namespace, which goes with
    this process, so that two runs side by side never take the same uid."""
    used = {entry.pw_uid for entry in pwd.getpwall()}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                used.add(os.stat(f"/proc/{entry}").st_uid)
            except OSError:
                pass
    for uid in SCRATCH_UIDS:
        if uid in used:
            continue
        hold = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            hold.bind(f"\0wexel-orca-test-uid-{uid}")
            return uid, hold
        except OSError:
            hold.close()
    return None, None


def run_as_scratch_uid(wexel):
    """As root: runs this script again as an unused uid. Returns its exit status, or None when no uid is free
    or that uid cannot reach wexel and this script (a build under /root, say)."""
    uid, hold = reserve_unused_uid()
    if uid is None:
        return None
    become = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"]
    script = os.path.abspath(__file__)
    env = xsession.minimal_env()
    with hold:
        if subprocess.run(become + ["test", "-x", wexel, "-a", "-r", script], env=env).returncode != 0:
            print(f"uid {uid} cannot reach {wexel}: running as root, with a private HOME")
            return None
        return subprocess.run(become + [sys.executable, script, *sys.argv[1:]], env=env).returncode


# --- the desktop with Orca -----------------------------------------------------

SPEECHD_CONF = """\
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "textlog" "sd_generic" "textlog.conf"
DefaultModule textlog
DefaultLanguage "en"
LogLevel 1
LogDir "{dir}"
"""

# One line per utterance: the text is not cut at full stops.
TEXTLOG_CONF = """\
GenericExecuteSynth "printf '%s\\\\n' \\'$DATA\\' >> {log}"
GenericDelimiters ""
GenericMaxChunkLength 100000
AddVoice "en" "MALE1" "default"
GenericLanguage "en" "en" "utf-8"
"""


class Desktop:
    """An X session with a session bus, the accessibility bus, openbox, and Orca speaking into a file."""

    def __init__(self, workdir):
        # openbox needs no bus; the session bus is started below, for a uid without a passwd entry too.
        self.session = session = xsession.Session(workdir, "desktop", bus=False)
        self.dir = session.dir
        self.speech = os.path.join(self.dir, "speech")
        open(self.speech, "w").close()
        self._start_bus()
        session.start_accessibility()
        self.a11y_address = session.tool("dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                         "/org/a11y/bus", "org.a11y.Bus.GetAddress").strip()
        self._start_speech()
        self.words = words_of(orca_major())
        self._start_orca()

    def _spawn(self, argv, env, **kwargs):
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=self.session.log,
                                **{"stdout": self.session.log, **kwargs})
        self.session.procs.append(proc)
        return proc

    def _start_bus(self):
        # dbus-daemon refuses a uid with no passwd entry: the bus daemons get one from nss_wrapper.
        env = dict(self.session.env)
        if os.getuid() not in {entry.pw_uid for entry in pwd.getpwall()}:
            passwd, group = os.path.join(self.dir, "passwd"), os.path.join(self.dir, "group")
            with open(passwd, "w") as f:
                f.write(f"wexel-orca:x:{os.getuid()}:{os.getgid()}::{self.dir}:/bin/false\n")
            with open(group, "w") as f:
                f.write(f"wexel-orca:x:{os.getgid()}:\n")
            env.update(LD_PRELOAD=NSS_WRAPPER, NSS_WRAPPER_PASSWD=passwd, NSS_WRAPPER_GROUP=group)
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], env,
                          stdout=subprocess.PIPE)
        self.session.env["DBUS_SESSION_BUS_ADDRESS"] = xsession.read_line(bus.stdout.fileno(),
                                                                          "the session bus address")

    def _start_speech(self):
        config = os.path.join(self.session.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(os.path.join(config, "modules"))
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(dir=self.dir))
        with open(os.path.join(config, "modules", "textlog.conf"), "w") as f:
            f.write(TEXTLOG_CONF.format(log=self.speech))
        socket = os.path.join(self.dir, "speechd.sock")
        # Started here and kept in the foreground, so that it ends with the desktop and Orca spawns none.
        self._spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
                     "--communication-method", "unix_socket", "--socket-path", socket], self.session.env)
        wait_until("speech-dispatcher's socket", lambda: os.path.exists(socket), xsession.START_TIMEOUT)
        self.orca_env = dict(self.session.env, SPEECHD_ADDRESS="unix_socket:" + socket, GSETTINGS_BACKEND="memory")

    def _start_orca(self):
        orca = self._spawn(["orca"], self.orca_env)
        try:
            wait_until("Orca's first words", self.said, ORCA_TIMEOUT)
        except Timeout:
            if orca.poll() is not None:
                xsession.print_log(os.path.join(self.dir, "log"))
                raise Failure(f"Orca exited {orca.returncode} before it said anything")
            raise

    def said(self, since=0):
        with open(self.speech, encoding="utf-8", errors="replace") as f:
            return f.read()[since:]

    def mark(self):
        return len(self.said())

    def wait_said(self, since, phrases, anchor):
        """Waits until Orca has said anchor since the mark, and then the phrases in this order, which come
        soon after it if at all; returns its utterances."""
        def heard(wanted):
            return lambda: in_order(self.said(since), wanted)
        try:
            wait_until(f"Orca to say {anchor!r}", heard([anchor]), SPEECH_TIMEOUT)
            wait_until("the rest of Orca's words", heard(phrases), RESPONSE_TIMEOUT)
        except Timeout:
            raise Failure(f"Orca did not say {phrases!r} in this order; it said {utterances(self.said(since))!r}")
        time.sleep(SETTLE)
        return utterances(self.said(since))


def utterances(text):
    return [line for line in text.splitlines() if line.strip()]


def in_order(text, phrases):
    at = 0
    for phrase in phrases:
        at = text.find(phrase, at)
        if at < 0:
            return False
        at += len(phrase)
    return True


# --- an alert, as Orca reads it --------------------------------------------------

def check_spoken(desktop, wexel, args, env=None):
    """Shows the alert and checks what Orca says as it appears, and as Tab takes the focus from the default
    button (or the field) to each button in turn; Escape then answers button 0. Returns the problems."""
    kind = KINDS[next((a for a in args if a in KINDS), DEFAULT_TYPE)]
    rest = [a for a in args if a not in KINDS]
    field = None
    if rest[0] == "--textcontrol":
        field, rest = rest[1], rest[2:]
    message, labels = rest[0], rest[1:]
    words = desktop.words

    def spoken_button(label):
        return words.button.format(label)

    problems = []
    with nothing_left(problems) as cleanups:
        mark = desktop.mark()
        run = Run(desktop.session, wexel, args, env or desktop.session.env)
        cleanups.callback(run.kill)
        run.find_window()
        run.wait_managed()
        # The alert by its name, which is its kind and its message, then what has the focus: in every version,
        # on every showing. What Orca says of the field's label it may take from an alert shown before.
        alert = words.alert.format(f"{kind}: {message}" if kind else message)
        if field is None:
            focused = spoken_button(labels[-1])
            opening = [alert, focused, DEFAULT_NOTE]
        else:
            focused = field
            opening = [alert, focused]
        said = desktop.wait_said(mark, opening, focused)
        if kind is None and any(k and k in " ".join(said) for k in KINDS.values()):
            problems.append(f"an alert without an icon was given a kind: Orca said {said!r}")
        for label in labels:
            mark = desktop.mark()
            run.press("Tab")
            default = label == labels[-1]
            phrases = [spoken_button(label)] + ([DEFAULT_NOTE] if default else [])
            said = desktop.wait_said(mark, phrases, spoken_button(label))
            if not default and any(DEFAULT_NOTE in u for u in said):
                problems.append(f"Tab to {label!r}, which is not the default: Orca said {said!r}")
        run.press("Escape")
        out, err = run.finish()
        answer = labels[0] + ("" if field is None else "\t" + field) + "\n"
        check_result(problems, run.proc.returncode, out, err, status=0, stdout=answer)
    return problems


def spoken_in_showings(desktop, wexel, args, env=None):
    """check_spoken, again when it finds a problem, up to SHOWINGS times: Orca now and then leaves a label out
    of what it says as an alert appears (about one alert in forty here, more on two busy cores, of any kind),
    and showings after a pause tell its timing from the alert's own fault. The misses are printed, so that the
    flake stays in sight."""
    for showing in range(SHOWINGS):
        problems = check_spoken(desktop, wexel, args, env)
        if not problems or showing == SHOWINGS - 1:
            return problems
        print(f"{' '.join(args)}: shown again after: {problems}", file=sys.stderr)
        time.sleep(PAUSE_BEFORE_SHOWING_AGAIN)


def case_kinds(context):
    """Every kind: Orca says the alert, its message, its kind and the focused button as it appears, and each
    button, the default one as such, as Tab reaches it."""
    desktop = Desktop(context.workdir)
    problems = []
    try:
        for args in (["--info", MESSAGE, "Later", "Ignore", "Clean"],
                     ["--idea", MESSAGE, "Ignore", "Clean"],
                     ["--warning", MESSAGE, "Ignore", "Clean"],
                     ["--stop", MESSAGE, "Ignore", "Clean"],
                     ["--empty", MESSAGE, "Ignore", "Clean"],
                     ["--textcontrol", "/tmp", "Clean which folder?", "Cancel", "Clean"]):
            problems += [f"{' '.join(args)}: {p}" for p in spoken_in_showings(desktop, context.wexel, args)]
    finally:
        desktop.session.close()
    return problems


def case_no_session_bus(context):
    """Started without a session bus (from cron or ssh, say), the alert still reaches Orca through the
    accessibility bus the desktop advertises: on the root window, or in AT_SPI_BUS_ADDRESS."""
    desktop = Desktop(context.workdir)
    env = {k: v for k, v in desktop.session.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    # No bus socket in it either.
    env["XDG_RUNTIME_DIR"] = os.path.join(desktop.dir, "no-bus")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    args = ["--warning", MESSAGE, "Ignore", "Clean"]
    try:
        if "=" not in desktop.session.tool("xprop", "-root", "AT_SPI_BUS"):
            raise Failure("the accessibility bus put no AT_SPI_BUS on the root window")
        problems = [f"AT_SPI_BUS on the root window: {p}"
                    for p in spoken_in_showings(desktop, context.wexel, args, env)]
        desktop.session.tool("xprop", "-root", "-remove", "AT_SPI_BUS")
        env["AT_SPI_BUS_ADDRESS"] = desktop.a11y_address
        problems += [f"AT_SPI_BUS_ADDRESS: {p}" for p in spoken_in_showings(desktop, context.wexel, args, env)]
    finally:
        desktop.session.close()
    return problems


SUITE = [
    suite.Case("kinds and buttons", suite.WINDOW, case_kinds),
    suite.Case("no session bus", suite.WINDOW, case_no_session_bus),
]


def main():
    if sys.argv[1:] != ["--list"] and len(sys.argv) == 3:
        if os.getuid() == 0:
            status = run_as_scratch_uid(os.path.abspath(sys.argv[1]))
            if status is not None:
                return status
        if orcas_of_this_user():
            print("SKIP: Orca cannot run here: this user already runs an Orca, which is not this test's to replace")
            return suite.SKIP
    return suite.main(__doc__, SUITE, tools={suite.WINDOW: TOOLS})


if __name__ == "__main__":
    sys.exit(main())
