#!/usr/bin/env python3
"""The program starts, with its status item drawn, whatever the runtime folder: a relative
XDG_RUNTIME_DIR counts as unset (nothing is made beside the working folder), and a read-only one
leaves the picture to the user's cache folder."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402
from status_notifier_watcher import StatusNotifierWatcher  # noqa: E402

# Mounts an empty, read-only file system over the runtime folder, for the program alone.
READ_ONLY_RUNTIME = 'mount -t tmpfs -o ro,mode=0700,size=64k none "$XDG_RUNTIME_DIR" && exec "$0" "$@"'


def mount_namespaces_available():
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


class RuntimeFolderTest(unittest.TestCase):
    def setUp(self):
        self.bus = e2e.SessionBus()
        self.addCleanup(self.bus.close)
        self.watcher = StatusNotifierWatcher(self.bus.address)
        self.addCleanup(self.watcher.close)
        self.sandbox = e2e.Sandbox(self.bus)
        self.addCleanup(self.sandbox.close)

    def wait_for_the_status_item(self, program):
        """The picture file of the status item, once the program shows its window and item."""
        with e2e.showing_log_on_failure(self.sandbox, program):
            e2e.wait_until(lambda: e2e.windows_of(program.pid, "Quillmore"), e2e.WAIT_GUARD, "the main window")
            item = self.watcher.wait_for_item()
            return e2e.wait_until(item.picture_file, e2e.WAIT_GUARD, "the status item's picture")

    def assert_drawn_in_the_cache_folder(self, picture):
        cache = self.sandbox.env["XDG_CACHE_HOME"]
        self.assertTrue(picture.startswith(cache + os.sep), picture)
        self.assertTrue(os.path.isfile(picture), picture)
        self.assertEqual(0o700, os.stat(os.path.dirname(picture)).st_mode & 0o777)

    def test_a_relative_runtime_folder_counts_as_unset(self):
        working = self.sandbox.path("working")
        os.makedirs(working)
        env = dict(self.sandbox.env, XDG_RUNTIME_DIR="relative-runtime")
        program = self.sandbox.start(e2e.ARGS.program, env=env, cwd=working)
        self.assert_drawn_in_the_cache_folder(self.wait_for_the_status_item(program))
        self.assertIsNone(program.poll())
        self.assertEqual([], os.listdir(working))

    @unittest.skipUnless(mount_namespaces_available(), "no mount namespaces here")
    def test_a_read_only_runtime_folder_does_not_keep_the_program_from_starting(self):
        program = self.sandbox.start("unshare", "-m", "sh", "-c", READ_ONLY_RUNTIME, e2e.ARGS.program)
        self.assert_drawn_in_the_cache_folder(self.wait_for_the_status_item(program))
        self.assertIsNone(program.poll())


if __name__ == "__main__":
    e2e.main()
