"""A stand-in for the system's default web browser and mail program. The program hands addresses
to the system with g_app_info_launch_default_for_uri; with the desktop entry below registered as
the default handler of http, https and mailto in the test's own XDG folders, every such hand-over
runs a small script that appends the address to a file, one line each."""

import os

from desktop_session import WAIT_GUARD, wait_until

DESKTOP_ID = "quillmore-test-opener.desktop"
SCHEMES = ("http", "https", "mailto")


class StandInOpener:
    def __init__(self, data_home, config_home, record):
        self.record = record
        script = os.path.join(os.path.dirname(record), "opener.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> %s\n' % _quoted(record))
        os.chmod(script, 0o755)
        applications = os.path.join(data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, DESKTOP_ID), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Quillmore test opener\nNoDisplay=true\n"
                    "Exec=\"%s\" %%u\nMimeType=%s\n" % (script, "".join("x-scheme-handler/%s;" % s for s in SCHEMES)))
        os.makedirs(config_home, exist_ok=True)
        with open(os.path.join(config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in SCHEMES:
                f.write("x-scheme-handler/%s=%s\n" % (scheme, DESKTOP_ID))

    def opened(self):
        """The addresses handed to the system so far, in order."""
        try:
            with open(self.record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, count, timeout=WAIT_GUARD):
        """Waits until at least count addresses have been handed over; returns them all."""
        wait_until(lambda: len(self.opened()) >= count, timeout,
                   lambda: "%d addresses at the system opener; got %r" % (count, self.opened()))
        return self.opened()


def _quoted(path):
    return "'" + path.replace("'", "'\\''") + "'"
