"""A /run of the test's own: from make() on, this process, and every program it starts after,
sees a folder of the test's as /run, in a mount namespace of its own. What the system's tools
keep there (`ip netns add` its namespaces' names in /run/netns, mount(8) its table in
/run/mount) lands in the folder, and the machine's /run stays as it was. Needs root; Python
standard library.

    why = private_run.make(os.path.join(folder, "run"))   # None once made
    subprocess.run(["ip", "netns", "add", name], check=True)   # folder/run/netns/NAME
    ...
    private_run.undo()                 # before the folder is removed
"""

import ctypes
import os

CLONE_NEWNS = 0x00020000
MNT_DETACH = 2
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def make(folder):
    """Puts FOLDER (made when missing) in place of /run for this process; None when done,
    else what failed."""
    libc = ctypes.CDLL(None, use_errno=True)
    os.makedirs(folder, exist_ok=True)
    for what, result in (
            ("unshare", lambda: libc.unshare(CLONE_NEWNS)),
            ("private mounts", lambda: libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE,
                                                  None)),
            ("mount on /run", lambda: libc.mount(os.fsencode(folder), b"/run", None, MS_BIND,
                                                 None))):
        if result() != 0:
            return "%s: %s" % (what, os.strerror(ctypes.get_errno()))
    return None


def undo():
    """Puts the machine's /run back in this process's view, before the folder is removed."""
    ctypes.CDLL(None, use_errno=True).umount2(b"/run", MNT_DETACH)
