#!/usr/bin/env python3
"""Quillmore installed as an application by packaging/install: the program folder with its
web-process extension and bundle information file, the command, the icon, a valid desktop entry
whose Exec line names the installed program exactly (whatever characters the prefix holds), the
quillmore: address handler; the installed program runs as the application, and a running instance
takes over an address opened through the desktop; --uninstall removes it all."""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402

FAKE_PROGRAM = """#!/bin/sh
printf '%s\\n' "$@" > "$FAKE_OUT"
"""


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.bus = e2e.SessionBus()
        self.addCleanup(self.bus.close)
        self.sandbox = e2e.Sandbox(self.bus)
        self.addCleanup(self.sandbox.close)
        self.script = os.path.join(e2e.ARGS.source_dir, "packaging", "install")

    def install(self, *args):
        result = self.sandbox.run(self.script, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def fake_build(self, with_extension=True):
        """A stand-in for the built program that records its arguments, with its extension folder."""
        folder = self.sandbox.path("build")
        os.makedirs(os.path.join(folder, "quillmore-webext"))
        program = os.path.join(folder, "quillmore")
        with open(program, "w") as f:
            f.write(FAKE_PROGRAM)
        os.chmod(program, 0o755)
        if with_extension:
            open(os.path.join(folder, "quillmore-webext", "libquillmore-webext.so"), "w").close()
        return program

    def test_an_address_opens_the_installed_program_whatever_the_prefix(self):
        prefix = self.sandbox.path("odd place", 'a"b$c`d\\e')
        # The desktop looks for entries in its data folders: the prefix's is one of them here.
        self.sandbox.env["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":/usr/share"
        self.install("--prefix", prefix, "--program", self.fake_build())

        app = os.path.join(prefix, "lib", "quillmore")
        with open(os.path.join(app, "bundle-info.json")) as f:
            self.assertEqual({"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore",
                              "desktopEntry": "quillmore"}, json.load(f))
        self.assertTrue(os.path.isfile(os.path.join(app, "quillmore-webext", "libquillmore-webext.so")))
        self.assertEqual(os.path.join(app, "quillmore"), os.readlink(os.path.join(prefix, "bin", "quillmore")))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                                    "quillmore.svg")))
        entry = os.path.join(prefix, "share", "applications", "quillmore.desktop")
        with open(entry) as f:
            text = f.read()
        self.assertIn("MimeType=x-scheme-handler/quillmore;\n", text)
        self.assertIn("Icon=quillmore\n", text)
        if shutil.which("desktop-file-validate"):
            check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # (xdg-mime's own query splits the data folders at spaces: GIO reads them as they are.)
        with open(os.path.join(self.sandbox.env["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
            self.assertIn("x-scheme-handler/quillmore=quillmore.desktop\n", f.read())

        out = self.sandbox.path("arguments.txt")
        self.sandbox.env["FAKE_OUT"] = out
        opened = self.sandbox.run("gio", "open", "quillmore://inbox?from=test")
        self.assertEqual(opened.returncode, 0, opened.stderr)
        e2e.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, e2e.WAIT_GUARD,
                       "the program to be run")
        with open(out) as f:
            self.assertEqual(f.read().splitlines(), ["quillmore://inbox?from=test"])

        self.install("--prefix", prefix, "--uninstall")
        for path in (app, entry, os.path.join(prefix, "bin", "quillmore")):
            self.assertFalse(os.path.lexists(path), path)
        with open(os.path.join(self.sandbox.env["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
            self.assertNotIn("x-scheme-handler/quillmore", f.read())

    def test_without_a_program_or_its_extension_nothing_is_installed(self):
        prefix = self.sandbox.path("prefix")
        cases = [self.sandbox.path("no-such-program"), self.fake_build(with_extension=False)]
        for program in cases:
            result = self.sandbox.run(self.script, "--prefix", prefix, "--program", program)
            self.assertNotEqual(result.returncode, 0, program)
            self.assertIn("install:", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(prefix, "lib", "quillmore")), program)
            self.assertFalse(os.path.exists(os.path.join(prefix, "share", "applications", "quillmore.desktop")))

    def test_the_installed_program_is_the_application_and_takes_over_an_opened_address(self):
        self.install("--program", e2e.ARGS.program)  # into ~/.local, whose share/ the desktop reads
        installed = os.path.join(self.sandbox.home, ".local", "lib", "quillmore", "quillmore")
        query = self.sandbox.run("xdg-mime", "query", "default", "x-scheme-handler/quillmore")
        self.assertEqual(query.stdout.strip(), "quillmore.desktop")
        first = self.sandbox.start(installed)
        e2e.wait_until(lambda: e2e.windows_of(first.pid, "Quillmore"), e2e.WAIT_GUARD, "the main window")
        e2e.wait_until(lambda: "notifications go to the desktop's notification service" in self.sandbox.log_of(first),
                       10, "the installed program to take the application's notification path")

        opened = self.sandbox.run("gio", "open", "quillmore://inbox")
        self.assertEqual(opened.returncode, 0, opened.stderr)

        def launches():
            found = subprocess.run(["pgrep", "-f", "-x", "%s quillmore://inbox" % installed],
                                   capture_output=True, text=True)
            return found.stdout.split()
        # The launch that the address caused hands it over and ends; the first instance goes on.
        e2e.wait_until(lambda: not launches(), e2e.WAIT_GUARD, "the address's launch to end")
        self.assertIsNone(first.poll())
        self.assertEqual(len(e2e.windows_of(first.pid, "Quillmore")), 1)


if __name__ == "__main__":
    e2e.main()
