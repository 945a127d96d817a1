"""Waiting in a test whose own thread runs the GLib main loop (a web view of the test's own, say):
the loop's events run while it waits."""

from gi.repository import GLib

from desktop_session import WAIT_GUARD, wait_until  # noqa: F401


def spin_until(condition, timeout, what):
    """Runs the GLib main loop until condition() holds; fails with `what` after timeout seconds."""
    context = GLib.MainContext.default()
    return wait_until(condition, timeout, what, interval=0.002, step=lambda: context.iteration(False))
