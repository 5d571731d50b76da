#!/usr/bin/env python3
"""The README's main job as the build runs it: orvclient_world.py over a run folder, stopped
by Ctrl+C (SIGINT) once it has printed the answer of its real-time query. The example
site's action ran once and wrote its file, the query's answer agrees with the report's
analysis, and the reports were written. The run folder starts with the marker of a folder
made before the site held the action: it is made anew.

A second Ctrl+C while the job stops still ends the agent and the relay, quietly; and a
harness process that dies takes the relay and the agent it started with it.

    orvclient_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import getpass
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
SCRIPT = os.path.join(SOURCE, "testing/agent/orvclient_world.py")
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import orvclient_world  # noqa: E402


def left_running(folder):
    """The processes (pid, command line) whose command line or environment names FOLDER:
    the relay's names its records, the agent's environment its system root."""
    found = []
    key = os.fsencode(folder)
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read()
        except (OSError, IndexError):
            continue
        if key in cmdline or key in environ:
            found.append((int(name), cmdline.replace(b"\0", b" ").decode("utf-8", "replace")))
    return found


def left_after(folder, timeout=60):
    """left_running(FOLDER) once it is empty or the bound passed."""
    deadline = time.monotonic() + timeout
    while True:
        found = left_running(folder)
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


# A harness process: a World's relay and agent started, then waiting until it is stopped.
HARNESS = """
import sys, time
sys.path.insert(0, sys.argv[1])
from orvclient_world import World
world = World(*sys.argv[2:6])
world.make()
world.start_relay()
world.make_root()
world.start_agent()
world.wait_log("Entering Service Loop.")
print("STARTED", flush=True)
time.sleep(600)
"""


class MainJob(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvclient-main-job-")
        self.run_folder = os.path.join(self.folder, "agent-run")
        self.lines = []
        self.job = None

    def tearDown(self):
        if self.job is not None and self.job.poll() is None:
            self.job.kill()
            self.job.wait(60)
        for pid, _ in left_running(self.folder):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.job is not None:
            self.reader.join(30)
            self.job.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, args=None):
        # A session of its own, as a terminal's job: a Ctrl+C reaches its process group.
        self.job = subprocess.Popen(
            args or [sys.executable, SCRIPT, PROGRAM, DEPLOYMENT_BASE, SOURCE, self.run_folder,
                     VANTEL],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)

        def read():
            for line in self.job.stdout:
                self.lines.append(line.rstrip("\n"))
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()

    def wait_line(self, text, timeout=240):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [i for i, line in enumerate(self.lines) if text in line]
            if found:
                return found[0]
            if self.job.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.1)
        raise AssertionError("the main job never printed %r; it printed:\n%s" %
                             (text, "\n".join(self.lines[-60:])))

    def test_the_action_runs_once_and_the_query_is_answered(self):
        # A folder made before the example site held its action.
        os.makedirs(self.run_folder)
        open(os.path.join(self.run_folder, "made"), "w").close()
        self.start()
        at = self.wait_line("The relay received the answer of query %d:" %
                            orvclient_world.QUERY_ID)
        self.wait_line("  Q: number of processes")
        deadline = time.monotonic() + 30
        while len(self.lines) < at + 5 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.job.send_signal(signal.SIGINT)
        self.assertEqual(self.job.wait(180), 0)
        self.reader.join(30)
        out = self.lines

        # The action was verified and ran once, its script writing into the system root.
        # The engine's own lines; the commands' echo lines come between them.
        action = [line.strip() for line in out if "ActionLogMessage: (action:104)" in line]
        self.assertEqual(action[:3], [
            "ActionLogMessage: (action:104) Action signature verified for Execution",
            "ActionLogMessage: (action:104) starting action",
            "ActionLogMessage: (action:104) ending action"])
        self.assertEqual(sum(1 for line in action if "starting action" in line), 1)
        written = os.path.join(self.run_folder, "root", orvclient_world.ACTION_FILE)
        with open(written) as f:
            self.assertEqual(f.read(), "action 104 ran as user %s\n" % getpass.getuser())
        self.assertIn("The action wrote %s" % os.path.abspath(written), out)
        # The action history holds the action's script: the agent's alone.
        history = os.path.join(self.run_folder, "root",
                               "var/opt/ORVClient/__ORVData/__Global/ActionHistory.db")
        self.assertEqual(os.stat(history).st_mode & 0o7777, 0o600)
        # The key exchange the test relay refuses leaves no working file: neither its answer
        # nor the pending key.
        keys = os.path.join(self.run_folder, "root", "var/opt/ORVClient/KeyStorage")
        left = sorted(name for name in os.listdir(keys) if name.endswith(".tmp")) \
            if os.path.isdir(keys) else []
        self.assertEqual(left, [])

        # The query's answers, as printed: the operating system's name is the one the
        # analysis reports under 1031.
        answer = out[at + 1:at + 5]
        self.assertEqual(answer[0], "  Q: name of operating system")
        self.assertTrue(answer[1].startswith("  A: "), answer)
        self.assertEqual(answer[2], "  Q: number of processes")
        self.assertRegex(answer[3], r"^  A: [1-9][0-9]*$")
        with open(os.path.join(self.run_folder, "report-0.txt")) as f:
            report = f.read().splitlines()
        self.assertIn("+101", report)
        self.assertIn("1031: " + answer[1][len("  A: "):], report)
        # The action's signature also verifies with `openssl smime` up to the deployment's
        # root, and its signed attributes carry the authority to issue actions.
        signed = os.path.join(self.run_folder, "content", "action.zqf")
        verified = subprocess.run(
            ["openssl", "smime", "-verify", "-in", signed, "-purpose", "any", "-CAfile",
             os.path.join(self.run_folder, "deployment", "root.pem")],
            capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("x-pragle-id: 104", verified.stdout)
        pk7 = subprocess.run(["openssl", "smime", "-pk7out", "-in", signed],
                             capture_output=True, check=True).stdout
        printed = subprocess.run(["openssl", "pkcs7", "-print"], input=pk7,
                                 capture_output=True, check=True).stdout.decode()
        self.assertRegex(printed, r"\(1\.3\.6\.1\.4\.1\.32473\.5\)\s+set:\s+BOOLEAN:TRUE")
        self.assertIn("Stopping the agent, then the relay.", out)
        self.assertTrue(any("Client shutdown (Service manager stop request)" in line
                            for line in out))

    def test_a_second_ctrl_c_while_stopping_still_ends_everything_quietly(self):
        self.start()
        self.wait_line("Entering Service Loop.")
        os.killpg(self.job.pid, signal.SIGINT)
        self.wait_line("Stopping the agent, then the relay.")
        os.killpg(self.job.pid, signal.SIGINT)
        status = self.job.wait(180)
        self.reader.join(30)
        self.assertEqual(status, 0, "\n".join(self.lines[-60:]))
        self.assertFalse([line for line in self.lines if "Traceback" in line], self.lines)
        self.assertEqual(left_after(self.folder), [])

    def test_a_harness_that_dies_ends_its_relay_and_agent(self):
        # Two Ctrl+C: the harness dies of its KeyboardInterrupt, stopping nothing itself.
        self.start([sys.executable, "-c", HARNESS, os.path.dirname(SCRIPT), PROGRAM,
                    DEPLOYMENT_BASE, SOURCE, self.run_folder])
        self.wait_line("STARTED")
        started = [p for p in left_running(self.run_folder) if p[0] != self.job.pid]
        self.assertEqual(len(started), 2, started)  # the relay and the agent
        os.killpg(self.job.pid, signal.SIGINT)
        os.killpg(self.job.pid, signal.SIGINT)
        self.job.wait(60)
        self.assertEqual(left_after(self.folder), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
