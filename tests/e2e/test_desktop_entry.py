#!/usr/bin/env python3
"""The desktop entry and the quillmore: address handler that packaging/install-desktop-entry
installs: the entry is valid, its Exec line names the program exactly (whatever characters its
path holds), opening a quillmore: address runs it with the address, and a running instance takes
the address over from the launch it causes."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402

FAKE_PROGRAM = """#!/bin/sh
printf '%s\\n' "$@" > "$FAKE_OUT"
"""


class DesktopEntryTest(unittest.TestCase):
    def setUp(self):
        self.bus = e2e.SessionBus()
        self.addCleanup(self.bus.close)
        self.sandbox = e2e.Sandbox(self.bus)
        self.addCleanup(self.sandbox.close)
        self.script = os.path.join(e2e.ARGS.source_dir, "packaging", "install-desktop-entry")
        self.entry = os.path.join(self.sandbox.env["XDG_DATA_HOME"], "applications", "quillmore.desktop")

    def install(self, *args):
        result = self.sandbox.run(self.script, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_an_address_opens_the_installed_program_whatever_its_path(self):
        folder = self.sandbox.path("odd place", 'a"b$c`d\\e')
        os.makedirs(folder)
        program = os.path.join(folder, "quillmore")
        with open(program, "w") as f:
            f.write(FAKE_PROGRAM)
        os.chmod(program, 0o755)
        self.install(program)

        with open(self.entry) as f:
            text = f.read()
        self.assertIn("MimeType=x-scheme-handler/quillmore;\n", text)
        if shutil.which("desktop-file-validate"):
            check = subprocess.run(["desktop-file-validate", self.entry], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        query = self.sandbox.run("xdg-mime", "query", "default", "x-scheme-handler/quillmore")
        self.assertEqual(query.stdout.strip(), "quillmore.desktop")

        out = self.sandbox.path("arguments.txt")
        self.sandbox.env["FAKE_OUT"] = out
        opened = self.sandbox.run("gio", "open", "quillmore://inbox?from=test")
        self.assertEqual(opened.returncode, 0, opened.stderr)
        e2e.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 10, "the program to be run")
        with open(out) as f:
            self.assertEqual(f.read().splitlines(), ["quillmore://inbox?from=test"])

        self.install("--uninstall")
        self.assertFalse(os.path.exists(self.entry))

    def test_a_missing_program_installs_nothing(self):
        result = self.sandbox.run(self.script, self.sandbox.path("no-such-program"))
        self.assertNotEqual(result.returncode, 0)
        self.assertFalse(os.path.exists(self.entry))

    def test_the_running_instance_takes_over_an_opened_address(self):
        self.install(e2e.ARGS.program)
        first = self.sandbox.start(e2e.ARGS.program)
        e2e.wait_until(lambda: e2e.windows_of(first.pid, "Quillmore"), 30, "the main window")
        opened = self.sandbox.run("gio", "open", "quillmore://inbox")
        self.assertEqual(opened.returncode, 0, opened.stderr)

        def launches():
            found = subprocess.run(["pgrep", "-f", "-x", "%s quillmore://inbox" % os.path.realpath(e2e.ARGS.program)],
                                   capture_output=True, text=True)
            return found.stdout.split()
        # The launch that the address caused hands it over and ends; the first instance goes on.
        e2e.wait_until(lambda: not launches(), 30, "the address's launch to end")
        time.sleep(0.5)
        self.assertIsNone(first.poll())
        self.assertEqual(len(e2e.windows_of(first.pid, "Quillmore")), 1)


if __name__ == "__main__":
    e2e.main()
