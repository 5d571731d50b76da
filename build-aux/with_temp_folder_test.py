#!/usr/bin/env python3
"""with-temp-folder's check of /var/tmp: a command that makes a name there, even one it
removes at once, fails the run with the name, its own failure keeps its status, and the
machine's /var/tmp never sees the name; the run's TMPDIR and the harness's own folders pass,
and the run's folder is gone afterwards. Needs root and mount namespaces (skipped without,
a failure under CI=true)."""
import os
import subprocess
import sys
import unittest
import uuid

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "with-temp-folder")


def can_check():
    if os.geteuid() != 0:
        return False
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          check=False).returncode == 0


def run(shell):
    """with-temp-folder over `sh -c shell`: (status, standard output, standard error)."""
    result = subprocess.run(["sh", SCRIPT, "sh", "-c", shell], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=120, check=False)
    return result.returncode, result.stdout, result.stderr


class VarTmpCheck(unittest.TestCase):
    def setUp(self):
        if not can_check():
            if os.environ.get("CI") == "true":
                self.fail("the check of /var/tmp needs root and mount namespaces")
            self.skipTest("the check of /var/tmp needs root and mount namespaces")
        self.name = "velkor" + uuid.uuid4().hex[:6]

    def tearDown(self):
        # Should the view fail, the machine's /var/tmp keeps nothing of the test's.
        for name in (self.name, "orvtest-run." + self.name):
            path = "/var/tmp/" + name
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            elif os.path.lexists(path):
                os.unlink(path)

    def test_what_appears_in_var_tmp_fails_the_run_and_stays_in_its_own_view(self):
        cases = [
            ("a file made and removed at once", f"f=/var/tmp/{self.name}; : >$f; rm $f"),
            ("a folder", f"mkdir /var/tmp/{self.name} && rmdir /var/tmp/{self.name}"),
            ("by a child process", f"(: >/var/tmp/{self.name}; rm /var/tmp/{self.name}) & wait"),
            ("a socket bound there",
             "python3 -c 'import socket, os, sys; s = socket.socket(socket.AF_UNIX); "
             f"s.bind(\"/var/tmp/{self.name}\"); os.unlink(\"/var/tmp/{self.name}\")'"),
        ]
        for title, shell in cases:
            with self.subTest(title):
                status, _, err = run(shell)
                self.assertEqual(status, 1, err)
                self.assertIn("wrote in /var/tmp", err)
                self.assertIn("  " + self.name + "\n", err)
                self.assertFalse(os.path.lexists("/var/tmp/" + self.name))

    def test_a_failing_command_keeps_its_status(self):
        status, _, err = run(f": >/var/tmp/{self.name}; rm /var/tmp/{self.name}; exit 3")
        self.assertEqual(status, 3)
        self.assertIn(self.name, err)
        self.assertEqual(run("exit 4")[0], 4)

    def test_the_runs_own_folders_pass_and_go(self):
        own = "orvtest-run." + self.name
        status, out, err = run(f'echo "$TMPDIR"; : >"$TMPDIR/scratch"; mkdir /var/tmp/{own}; '
                               f"ls -A /var/tmp; rmdir /var/tmp/{own}")
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        folder, listing = out.splitlines()[0], out.splitlines()[1:]
        self.assertEqual(listing, [own])  # a view of the run's own
        self.assertFalse(os.path.lexists(folder))


if __name__ == "__main__":
    sys.exit(unittest.main())
