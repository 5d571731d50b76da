"""What the world tests of a logged-on user's session share: a record of the login record
file that names the session's process, and an X display of Xvfb's own.

    f.write(login_record("nobody", "console", session.pid))
    xvfb, display = start_xvfb(folder, "800x600x24")   # display ":N"; kill xvfb at the end
"""

import os
import struct
import subprocess
import sys
import time

USER_PROCESS = 7


def login_record(user, line, pid):
    """One record of the login record file (the system's utmpx layout on x86-64)."""
    return struct.pack("<hxxi32s4s32s256shhiii4i20s", USER_PROCESS, pid,
                       line.encode(), b"co", user.encode(), b"", 0, 0, 0,
                       int(time.time()), 0, 0, 0, 0, 0, b"")


# Runs the command in a mount namespace of its own (and a user namespace when not root,
# where the machine allows one) that shows the folder at /var/lib/xkb and /tmp; where no
# namespace can be made, as it is.
OWN_KEYMAP_FOLDER = r"""
import ctypes, os, sys
CLONE_NEWNS, CLONE_NEWUSER, MS_BIND, MS_REC, MS_PRIVATE = 0x20000, 0x10000000, 0x1000, 0x4000, 0x40000
libc = ctypes.CDLL(None, use_errno=True)
folder, command = sys.argv[1], sys.argv[2:]
root = os.geteuid() == 0
uid, gid = os.geteuid(), os.getegid()
def own():
    if libc.unshare(CLONE_NEWNS | (0 if root else CLONE_NEWUSER)) != 0:
        return
    try:
        if not root:
            for name, text in (("setgroups", "deny"), ("uid_map", "%d %d 1" % (uid, uid)),
                               ("gid_map", "%d %d 1" % (gid, gid))):
                with open("/proc/self/" + name, "w") as f:
                    f.write(text)
    except OSError:
        return
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return
    for place in (b"/var/lib/xkb", b"/tmp"):
        libc.mount(os.fsencode(folder), place, None, MS_BIND, None)
own()
os.execvp(command[0], command)
"""


def start_xvfb(folder, screen):
    """Starts Xvfb on a display number it picks itself (its log in folder/xvfb.log) and
    returns the process and the display (":N", or None when Xvfb named none). It listens on
    the abstract socket alone, which clients try first: nothing of it is left in /tmp. Its
    compiled keymap, which the server writes to /var/lib/xkb where it may, else to /tmp,
    goes to folder/xkb: the server runs in a mount namespace that shows that folder there."""
    keymaps = os.path.join(folder, "xkb")
    os.makedirs(keymaps, mode=0o700, exist_ok=True)
    read_end, write_end = os.pipe()
    with open(os.path.join(folder, "xvfb.log"), "wb") as log:
        process = subprocess.Popen(
            [sys.executable, "-c", OWN_KEYMAP_FOLDER, keymaps,
             "Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-nolisten", "unix",
             "-screen", "0", screen, "-r"], stdout=log, stderr=subprocess.STDOUT,
            pass_fds=[write_end], start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        byte = os.read(read_end, 1)
        if not byte:
            break
        number += byte
    os.close(read_end)
    return process, (":" + number.decode().strip()) if number.strip() else None
