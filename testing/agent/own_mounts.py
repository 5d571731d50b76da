"""Mounts of the test's own: this process, and every program it starts after, in a mount
namespace of their own (root only), so that what the test mounts below its run folder no
other process sees and nothing outlives it. Python standard library.

    why = own_mount_namespace()   # None once made, else why not
    call("tmpfs", LIBC.mount(b"name", folder.encode(), b"tmpfs", 0, b"size=8m"))
    LIBC.umount2(folder.encode(), MNT_DETACH)
"""

import ctypes
import os

CLONE_NEWNS = 0x00020000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MNT_DETACH = 2

LIBC = ctypes.CDLL(None, use_errno=True)


def call(what, result):
    """Raises OSError naming WHAT when a libc call's RESULT is not 0."""
    if result != 0:
        raise OSError(ctypes.get_errno(), "%s: %s" % (what, os.strerror(ctypes.get_errno())))


def own_mount_namespace():
    """This process in a mount namespace of its own whose mounts are private; None when made,
    else why not."""
    try:
        call("unshare", LIBC.unshare(CLONE_NEWNS))
        call("private mounts", LIBC.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None))
    except OSError as e:
        return str(e)
    return None
