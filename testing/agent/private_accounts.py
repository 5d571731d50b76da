"""Accounts of the test's own: from make() on, this process, and every program it starts
after, sees /etc with the changes made to it kept in a folder of the test's, and a /home of
that folder, in a mount namespace of its own. useradd and userdel change copies alone, so the
machine's account files, the backups they leave ("passwd-", "shadow-", "subuid-" ...) and its
/home stay as they were, and the account goes with the changes. Only the files written are
copied (an overlay over /etc whose changes are a memory file system in the folder): the rest of
/etc, an installed agent's files among them, is read where it is and never copied into the
folder. Mounts inside /etc (a container's /etc/hosts or /etc/resolv.conf) stay in view. Needs
root; Python standard library.

    why = private_accounts.make(os.path.join(folder, "accounts"))   # None once made
    require(why is None, "accounts of the test's own: %s" % why)
    subprocess.run(["useradd", "-M", "-l", "-s", "/bin/sh", name], check=True)
    ...
    private_accounts.undo()            # before the folder is removed

useradd's "-l" leaves the machine's login records (/var/log/lastlog, faillog) alone.
"""

import ctypes
import os
import re

CLONE_NEWNS = 0x00020000
MNT_DETACH = 2
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000

_changes = []


def _mounts_inside_etc():
    """The mount points below /etc, parents first, as /proc/self/mountinfo lists them."""
    points = []
    with open("/proc/self/mountinfo", "rb") as f:
        for line in f:
            point = line.split()[4]
            point = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), point)
            if point.startswith(b"/etc/"):
                points.append(point)
    return points


def make(folder):
    """Puts an overlay of /etc whose changes are kept in FOLDER, and FOLDER's home, in place of
    /etc and /home for this process; None when done, else what failed."""
    libc = ctypes.CDLL(None, use_errno=True)

    def call(what, result):
        if result == 0:
            return None
        return "%s: %s" % (what, os.strerror(ctypes.get_errno()))

    changes = os.path.join(folder, "etc-changes")
    os.makedirs(os.path.join(folder, "home"), exist_ok=True)
    os.makedirs(changes, exist_ok=True)
    why = call("unshare", libc.unshare(CLONE_NEWNS)) or \
        call("private mounts", libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None)) or \
        call("a memory file system for the changes",
             libc.mount(b"tmpfs", changes.encode(), b"tmpfs", 0, b"mode=0755"))
    if why:
        return why
    _changes.append(changes.encode())
    for name in ("upper", "work"):
        os.makedirs(os.path.join(changes, name), exist_ok=True)
    # The mounts inside /etc, held open to be put back over the overlay.
    inside = []
    for point in _mounts_inside_etc():
        try:
            inside.append((point, os.open(point, os.O_PATH | os.O_CLOEXEC)))
        except OSError:
            pass
    try:
        options = "lowerdir=/etc,upperdir=%s/upper,workdir=%s/work" % (changes, changes)
        why = call("an overlay over /etc",
                   libc.mount(b"overlay", b"/etc", b"overlay", 0, options.encode()))
        for point, held in inside:
            why = why or call(point.decode(errors="replace"),
                              libc.mount(b"/proc/self/fd/%d" % held, point, None, MS_BIND,
                                         None))
    finally:
        for _, held in inside:
            os.close(held)
    if why:
        return why
    return call("mount on /home",
                libc.mount(os.path.join(folder, "home").encode(), b"/home", None, MS_BIND, None))


def undo():
    """Puts the machine's /home and /etc back in this process's view, before the changes'
    folder is removed."""
    libc = ctypes.CDLL(None, use_errno=True)
    for name in [b"/home", b"/etc"] + _changes:
        libc.umount2(name, MNT_DETACH)
    del _changes[:]
