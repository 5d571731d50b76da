#!/usr/bin/env python3
"""private_accounts: an account made among them changes only what the process sees, and the
test's folder receives the account files written, never the rest of /etc. Needs root and
useradd (skipped without, a failure under CI=true)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Run in a child: make() changes the view of the process that calls it. Prints what differed.
CHILD = r"""
import os, subprocess, sys
sys.path.insert(0, sys.argv[1])
import private_accounts
folder, name = sys.argv[2], sys.argv[3]
with open("/etc/os-release") as f:
    release = f.read()
why = private_accounts.make(os.path.join(folder, "accounts"))
if why:
    print("make: " + why)
    sys.exit(1)
subprocess.run(["useradd", "-M", "-l", "-s", "/bin/sh", name], check=True)
seen = subprocess.run(["getent", "passwd", name], capture_output=True, text=True).stdout
if not seen.startswith(name + ":"):
    print("the account is not seen: %r" % seen)
with open("/etc/os-release") as f:
    if f.read() != release:
        print("the machine's /etc/os-release reads otherwise")
accounts = {"passwd", "group", "shadow", "gshadow", "subuid", "subgid", ".pwd.lock"}
for base, _, files in os.walk(folder):
    for file in files:
        if file not in accounts and file.rstrip("-") not in accounts:
            print("copied: " + os.path.join(base, file))
subprocess.run(["userdel", name], check=True)
private_accounts.undo()
"""


class PrivateAccounts(unittest.TestCase):
    def setUp(self):
        missing = [tool for tool in ("useradd", "userdel", "getent") if not shutil.which(tool)]
        why = "root" if os.geteuid() != 0 else ", ".join(missing)
        if why:
            if os.environ.get("CI") == "true":
                self.fail("accounts of the test's own need " + why)
            self.skipTest("accounts of the test's own need " + why)

    def test_an_account_changes_only_the_view_and_only_account_files_are_copied(self):
        name = "orvpy%d" % (os.getpid() % 100000)
        with tempfile.TemporaryDirectory() as folder:
            child = subprocess.run(
                [sys.executable, "-c", CHILD, os.path.dirname(os.path.abspath(__file__)),
                 folder, name], capture_output=True, text=True, timeout=120, check=False)
            lines = child.stdout.splitlines()
            self.assertEqual(child.returncode, 0, child.stdout + child.stderr)
            self.assertEqual(lines[:5], [], "%d lines" % len(lines))
        with open("/etc/passwd") as f:
            self.assertNotIn("\n" + name + ":", f.read(), "the machine's own accounts")


if __name__ == "__main__":
    unittest.main()
