"""What the world tests of a logged-on user's session share: a record of the login record
file that names the session's process, and an X display of Xvfb's own.

    f.write(login_record("nobody", "console", session.pid))
    xvfb, display = start_xvfb(folder, "800x600x24")   # display ":N"; kill xvfb at the end
"""

import os
import struct
import subprocess
import time

USER_PROCESS = 7


def login_record(user, line, pid):
    """One record of the login record file (the system's utmpx layout on x86-64)."""
    return struct.pack("<hxxi32s4s32s256shhiii4i20s", USER_PROCESS, pid,
                       line.encode(), b"co", user.encode(), b"", 0, 0, 0,
                       int(time.time()), 0, 0, 0, 0, 0, b"")


def start_xvfb(folder, screen):
    """Starts Xvfb on a display number it picks itself (its log in folder/xvfb.log) and
    returns the process and the display (":N", or None when Xvfb named none). It listens on
    the abstract socket alone, which clients try first: nothing of it is left in /tmp."""
    read_end, write_end = os.pipe()
    with open(os.path.join(folder, "xvfb.log"), "wb") as log:
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-nolisten", "unix",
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
