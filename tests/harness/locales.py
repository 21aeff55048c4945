"""Locales made for a test with localedef into a directory of its own, for LOCPATH: the machine's own
need not have them."""

import os
import shutil
import subprocess
import tempfile

from harness.suite import Skip
from harness.waiting import Failure

LOCALE_SOURCES = "/usr/share/i18n/locales"


class PrivateLocales:
    """with PrivateLocales("he_IL.UTF-8", "de_DE.ISO-8859-1") as locpath: each name is made from its
    language and character set."""

    def __init__(self, *names):
        self.names = names

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="wexel-locales-")
        for name in self.names:
            source, _, charset = name.partition(".")
            made = subprocess.run(["localedef", "-i", source, "-f", charset, os.path.join(self.dir, name)],
                                  capture_output=True)
            if not os.path.isdir(os.path.join(self.dir, name)):
                shutil.rmtree(self.dir, ignore_errors=True)
                sources = os.path.join(LOCALE_SOURCES, source)
                if not os.path.exists(sources):
                    raise Skip(f"no locale sources in {sources}: not installed: locales")
                raise Failure(f"localedef could not make {name}: {made.stderr.decode()}")
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)
