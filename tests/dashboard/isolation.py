"""Each test program runs in namespaces of its own: a network namespace whose loopback holds the
test dashboard on port 443 (the port that appUrl "https://127.0.0.1" means), a mount namespace in
which the test CA can be made trusted by bind-mounting a bundle over the system's, with a private
folder for its keys and an X socket folder of its own, and a PID namespace, so that nothing the test started (the program, its web processes,
the display, the bus) outlives it. Inside run a virtual display and a session bus of the test's
own.

Root (as CI runs) gets the namespaces directly; anyone else gets them inside a user namespace
that maps them to root."""

import atexit
import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

_INSIDE = "QUILLMORE_DASHBOARD_ISOLATED"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def enter():
    """Re-runs this program inside fresh namespaces (unless it runs there already) and prepares
    them. Call it first, before anything reads or changes sys.argv."""
    if os.environ.get(_INSIDE) == "1":
        _prepare()
        return
    command = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc",
               "--propagation", "private"]
    if os.geteuid() != 0:
        command.insert(1, "--map-root-user")
    env = dict(os.environ, **{_INSIDE: "1"})
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe(command[0], command + [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def _loopback_up():
    # struct ifreq: the interface name, then the flags in the union (40 bytes on 64-bit Linux).
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))


# A folder of our own (on a tmpfs of this mount namespace) for the keys, bundles and runtime
# folders. /tmp itself stays the system's: the checkout, and so the programs under test, may lie
# below it.
PRIVATE = ""


def _prepare():
    global PRIVATE
    _loopback_up()
    PRIVATE = tempfile.mkdtemp(prefix="quillmore-dashboard-")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", PRIVATE], check=True)
    atexit.register(_remove_private)
    # The display's socket where X clients look for it, seen only in this namespace.
    x11 = "/tmp/.X11-unix"
    os.makedirs(x11, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", x11], check=True)


def _remove_private():
    subprocess.run(["umount", "--lazy", PRIVATE], check=False)
    shutil.rmtree(PRIVATE, ignore_errors=True)


def private_path(*parts):
    return os.path.join(PRIVATE, *parts)


class TrustedBundle:
    """While entered, the system's CA bundle (what GnuTLS, and so WebKit's network process,
    reads as the system trust) is the given bundle; only in this mount namespace."""

    def __init__(self, bundle):
        self.bundle = bundle

    def __enter__(self):
        subprocess.run(["mount", "--bind", "-o", "ro", self.bundle, SYSTEM_BUNDLE], check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", "--lazy", SYSTEM_BUNDLE], check=True)
        return False
