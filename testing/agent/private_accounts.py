"""Accounts of the test's own: from make() on, this process, and every program it starts
after, sees copies of /etc and /home made in a folder of the test's, in a mount namespace of
its own. useradd and userdel change the copies alone, so the machine's account files, the
backups they leave ("passwd-", "shadow-", "subuid-" ...) and its /home stay as they were, and
the account goes with the copies. Needs root; Python standard library and cp.

    why = private_accounts.make(os.path.join(folder, "accounts"))   # None once made
    require(why is None, "accounts of the test's own: %s" % why)
    subprocess.run(["useradd", "-M", "-l", "-s", "/bin/sh", name], check=True)
    ...
    private_accounts.undo()            # before the folder is removed

useradd's "-l" leaves the machine's login records (/var/log/lastlog, faillog) alone.
"""

import ctypes
import os
import subprocess

CLONE_NEWNS = 0x00020000
MNT_DETACH = 2
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def make(folder):
    """Makes the copies in FOLDER and puts them in place of /etc and /home for this process;
    None when done, else what failed."""
    libc = ctypes.CDLL(None, use_errno=True)

    def call(what, result):
        if result == 0:
            return None
        return "%s: %s" % (what, os.strerror(ctypes.get_errno()))

    os.makedirs(os.path.join(folder, "home"), exist_ok=True)
    why = call("unshare", libc.unshare(CLONE_NEWNS)) or \
        call("private mounts", libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None))
    if why:
        return why
    copy = subprocess.run(["cp", "-a", "/etc", os.path.join(folder, "etc")],
                          capture_output=True, text=True, check=False)
    if copy.returncode != 0:
        return "the copy of /etc: " + copy.stderr.strip()
    for name in ("etc", "home"):
        source = os.path.join(folder, name).encode()
        why = call("mount on /" + name,
                   libc.mount(source, b"/" + name.encode(), None, MS_BIND, None))
        if why:
            return why
    return None


def undo():
    """Puts the machine's /home and /etc back in this process's view, before the copies'
    folder is removed."""
    libc = ctypes.CDLL(None, use_errno=True)
    for name in (b"/home", b"/etc"):
        libc.umount2(name, MNT_DETACH)
