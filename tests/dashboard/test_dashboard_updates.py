#!/usr/bin/env python3
"""Signed updates end to end: a copy installed by packaging/install checks the test build's release
host (a release service of the test's own on 127.0.0.5:443, behind the test certificate) and
verifies archives against the test build's updater key (made in the build folder,
tests/CMakeLists.txt), with which the test signs its archives. The dialogs are read, and their
buttons pressed, on the accessibility bus, as a screen reader would.

- "Check for Updates…" in the application menu, with the manifest offering the running 1.0.5,
  says so in an info dialog; the background check finds the same and shows nothing.
- Offered 1.0.6, "Restart now" swaps the archive in for the installed folder and starts its
  program, which leaves a marker.
- The background check offers an archive that the service answers with 404, or whose bytes were
  changed after signing: "Restart now" ends in the error dialog, and the installed folder is
  byte for byte what it was.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility  # noqa: E402
import harness  # noqa: E402
import isolation  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402
from make_tar import write_tar  # noqa: E402
from release_server import ReleaseService  # noqa: E402

RELEASE_HOST = "127.0.0.5"  # the test build's release host (tests/CMakeLists.txt)
UPDATER = "quillmore_desktop_lib::updater"
PLATFORM = {"x86_64": "linux-x86_64", "aarch64": "linux-aarch64"}.get(os.uname().machine)
MANIFEST = "desktop/prod/latest.json"
CHECK_FOR_UPDATES = ("Quillmore", "Check for Updates…")

_A11Y = None


def setUpModule():
    global _A11Y
    if not os.path.isfile(UpdateRun.secret_key()):
        raise unittest.SkipTest("no test updater key in the build folder (minisign was missing at configure time)")
    _A11Y = accessibility.AccessibilityBus(harness.session_bus_address(), os.environ["DISPLAY"],
                                           isolation.private_path("accessibility"))
    unittest.addModuleCleanup(_A11Y.close)


def snapshot(folder):
    """Every path under folder with its kind, mode and content or link target."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                value = os.readlink(path)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    value = f.read()
            else:
                value = None
            found[os.path.relpath(path, folder)] = (info.st_mode, value)
    return found


class UpdateRun(harness.RunTestCase):
    """An installed copy whose release service offers what `publish` puts in its folder."""

    scenario = "handover"
    installed = True
    accessible = True

    @staticmethod
    def secret_key():
        return os.path.join(harness.ARGS.build_dir, "test-updater-key", "updater.key")

    @classmethod
    def setUpClass(cls):
        cls.served = isolation.private_path("release-" + cls.__name__)
        shutil.rmtree(cls.served, ignore_errors=True)
        os.makedirs(os.path.join(cls.served, os.path.dirname(MANIFEST)))
        cls.publish()
        certificates = harness.certificates()
        cls.release = ReleaseService(cls.served, certificates.cert, certificates.key, address=RELEASE_HOST, port=443)
        cls.addClassCleanup(cls.release.close)
        super().setUpClass()
        cls.app_dir = os.path.dirname(cls.shell.program)
        cls.app = accessibility.application(cls.shell.process.pid)

    @classmethod
    def publish(cls):
        raise NotImplementedError

    # --- the release service's folder ------------------------------------------------------------

    @classmethod
    def write_manifest(cls, version, archive=None, signature="", notes=None):
        manifest = {"version": version, "date": "2026-12-17T10:00:00Z", "platforms": {}}
        if notes is not None:
            manifest["notes"] = notes
        if archive:
            manifest["platforms"][PLATFORM] = {"url": "https://%s/desktop/prod/%s" % (RELEASE_HOST, archive),
                                               "signature": signature}
        with open(os.path.join(cls.served, MANIFEST), "w", encoding="utf-8") as f:
            json.dump(manifest, f)

    @classmethod
    def archive_path(cls, name):
        return os.path.join(cls.served, "desktop", "prod", name)

    @classmethod
    def write_archive(cls, name, version, marker):
        """A signed archive of an application folder whose program writes its arguments to marker;
        the signature file's text."""
        program = "#!/bin/sh\nprintf '%%s\\n' \"$0\" \"$@\" > '%s'\n" % marker
        bundle_info = json.dumps({"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore",
                                  "desktopEntry": "quillmore", "version": version})
        path = cls.archive_path(name)
        write_tar(path, [{"name": "quillmore", "data": program, "mode": 0o755},
                         {"name": "bundle-info.json", "data": bundle_info}])
        subprocess.run(["minisign", "-S", "-s", cls.secret_key(), "-m", path, "-x", path + ".minisig",
                        "-t", "version:" + version], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(path + ".minisig", encoding="utf-8") as f:
            return f.read()

    # --- what the user sees ----------------------------------------------------------------------

    def check_from_the_menu(self):
        accessibility.choose_menu_item(self.app, *CHECK_FOR_UPDATES)

    def wait_for_dialog(self, kind, heading, timeout=40):
        """The open message dialog of this kind and heading, once it is there; the program must
        keep running meanwhile."""
        def found():
            self.shell.assert_running()
            for dialog in accessibility.message_dialogs(self.app):
                if dialog.kind == kind and dialog.texts[:1] == [heading]:
                    return dialog
            return None
        return wait_until(found, timeout, "a %s dialog %r" % (kind, heading))

    def answer_the_question(self, version):
        """Waits for the update question of this version and chooses "Restart now"."""
        question = self.wait_for_dialog("info", "Update to Quillmore %s" % version)
        self.assertEqual({"Restart now", "Later"}, set(question.buttons), question)
        question.press("Restart now")
        return question

    def installed_folder(self):
        return snapshot(self.app_dir)

    def beside_the_installed_folder(self):
        return sorted(os.listdir(os.path.dirname(self.app_dir)))


class UpToDate(UpdateRun):
    @classmethod
    def publish(cls):
        cls.write_manifest("1.0.5", "quillmore-1.0.5.tar.gz", "unused")

    def test_the_menu_check_says_up_to_date_and_the_background_check_shows_nothing(self):
        self.check_from_the_menu()
        dialog = self.wait_for_dialog("info", "Quillmore")
        self.assertEqual(["Quillmore", "Quillmore 1.0.5 is up to date."], dialog.texts)
        self.assertEqual(["OK"], list(dialog.buttons))
        # The background check, 15 s after the start, finds the same and only logs it.
        wait_until(lambda: len(self.shell.log_records(UPDATER, r"up to date", level="INFO")) == 2, 40,
                   "the background check's record")
        self.assertEqual(1, len(accessibility.message_dialogs(self.app)))
        self.assertEqual(2, self.release.paths().count("/" + MANIFEST))
        dialog.press("OK")
        wait_until(lambda: not accessibility.message_dialogs(self.app), WAIT_GUARD, "the dialog to close")
        self.shell.assert_running()


class RestartIntoTheUpdate(UpdateRun):
    @classmethod
    def publish(cls):
        cls.marker = isolation.private_path("started-" + cls.__name__)
        signature = cls.write_archive("quillmore-1.0.6.tar.gz", "1.0.6", cls.marker)
        cls.write_manifest("1.0.6", "quillmore-1.0.6.tar.gz", signature, notes="A faster inbox.")

    def test_restart_now_replaces_the_installed_folder_and_starts_the_new_program(self):
        self.check_from_the_menu()
        question = self.answer_the_question("1.0.6")
        self.assertEqual("Quillmore 1.0.6 is ready to install. The app restarts to finish.\n\nA faster inbox.",
                         question.texts[1])
        # The running program ends and the new one starts in its place, with the same arguments.
        self.assertEqual(0, self.shell.process.wait(timeout=60))
        wait_until(lambda: os.path.exists(self.marker), WAIT_GUARD, "the new program's marker")
        with open(self.marker, encoding="utf-8") as f:
            started = f.read().splitlines()
        self.assertEqual([self.shell.program, "--notify-trace=" + self.shell.trace_path], started)

        # The folder is the archive's, nothing of the old copy is left, and nothing beside it.
        self.assertEqual(["bundle-info.json", "quillmore"], sorted(self.installed_folder()))
        with open(os.path.join(self.app_dir, "bundle-info.json"), encoding="utf-8") as f:
            self.assertEqual("1.0.6", json.load(f)["version"])
        self.assertEqual(["quillmore"], self.beside_the_installed_folder())
        self.assertIn(("/desktop/prod/quillmore-1.0.6.tar.gz", "application/octet-stream"), self.release.requests)
        self.assertEqual([], self.shell.log_records(UPDATER, r"update failed.*"))


class FailedUpdate(UpdateRun):
    """The background check offers 1.0.6; the installation fails with `error`, shown in the error
    dialog, and leaves the installed copy as it was."""

    error = None

    def test_the_background_update_fails_with_its_dialog_and_the_installed_folder_unchanged(self):
        before = self.installed_folder()
        beside = self.beside_the_installed_folder()
        self.answer_the_question("1.0.6")
        dialog = self.wait_for_dialog("error", "Quillmore")
        self.assertEqual(["Quillmore", "The update could not be installed.\n" + self.error], dialog.texts)
        self.assertEqual([("WARN", "update failed: " + self.error)], self.shell.log_records(UPDATER, r"update failed.*"))
        self.assertEqual(before, self.installed_folder())
        self.assertEqual(beside, self.beside_the_installed_folder())
        self.shell.assert_running()


class MissingArchive(FailedUpdate):
    error = "Download request failed with status: 404 Not Found"

    @classmethod
    def publish(cls):
        cls.write_manifest("1.0.6", "quillmore-1.0.6.tar.gz", "never read: the archive is not there")


class TamperedArchive(FailedUpdate):
    error = "the update archive's signature does not verify"

    @classmethod
    def publish(cls):
        signature = cls.write_archive("quillmore-1.0.6.tar.gz", "1.0.6", isolation.private_path("never-started"))
        with open(cls.archive_path("quillmore-1.0.6.tar.gz"), "r+b") as f:
            f.seek(40)
            byte = f.read(1)
            f.seek(40)
            f.write(bytes([byte[0] ^ 0x01]))
        cls.write_manifest("1.0.6", "quillmore-1.0.6.tar.gz", signature)


del FailedUpdate  # only its subclasses run

if __name__ == "__main__":
    harness.main()
