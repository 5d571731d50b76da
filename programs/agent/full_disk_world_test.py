#!/usr/bin/env python3
"""ORVClient and a full data folder, its data folder on a small tmpfs of the test's own.

A start on a full data folder: the agent registers with the test relay and reports once; then
its data folder is filled to the last byte and the agent started again. It ends with status 1
as before, naming the cause ("No space left on device" and the folder) on standard error, and
its client log holds no part of an entry.

A data folder that fills while the agent runs: it registers again and is told of a new action
while the folder is full, and once the folder is freed it gathers again by itself, takes the
action and reports within a few seconds, without a restart. The settings it could not write meanwhile were kept in
memory and reached the settings file; standard error names the failure once.

    full_disk_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Mounting needs root and `mount`/`umount`: skipped, naming what is missing, without them
(failed under CI=true). Python standard library.
"""

import errno
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import action_signer  # noqa: E402
from orvclient_world import SITE_URL, World  # noqa: E402
from world_case import WorldCase, free_udp_port, require  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_notify  # noqa: E402
import site_maker  # noqa: E402

NL = "\r\n"


def fill(path):
    """Writes zeros to PATH until its file system is full to the last byte."""
    with open(path, "wb", buffering=0) as f:
        for size in (1 << 20, 4096, 1):
            while True:
                try:
                    f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break


class OnATmpfs(WorldCase):
    """Each test may put the world's data folder on a tmpfs of its own (mount_storage)."""

    # A registration and report each: the agent's every step is seen at once.
    world_settings = {"_ORVClient_Report_MinimumInterval": "1"}

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to mount a tmpfs")
        require(shutil.which("mount") and shutil.which("umount"), "mount and umount")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.mounted = False

    def tearDown(self):
        super().tearDown()
        if self.mounted:
            subprocess.run(["umount", "-l", self.world.storage], capture_output=True,
                           env=self.mount_environment())

    def mount_environment(self):
        """mount(8) keeps its table of the mounts' own options in the world's folder, not
        the machine's /run/mount."""
        return dict(os.environ, LIBMOUNT_UTAB=os.path.join(self.world.folder, "mount-utab"))

    def mount_storage(self, size):
        """The data folder on a tmpfs of SIZE, its files carried over."""
        w = self.world
        keep = w.storage + ".before-mount"
        shutil.copytree(w.storage, keep, symlinks=True)
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "orv-full-disk",
                              w.storage], capture_output=True, text=True,
                             env=self.mount_environment())
        if run.returncode != 0:
            shutil.rmtree(keep)
            require(False, "a tmpfs mount here: " + run.stderr.strip())
        self.mounted = True
        for name in os.listdir(keep):
            src = os.path.join(keep, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(w.storage, name), symlinks=True)
            else:
                shutil.copy2(src, w.storage)
        shutil.rmtree(keep)

    def logs(self):
        found = {}
        for name in glob.glob(os.path.join(self.world.storage, "__ORVData/__Global/Logs/*")):
            with open(name, "rb") as f:
                found[name] = f.read()
        return found


class StartOnAFullDisk(OnATmpfs):
    folder_prefix = "orvclient-full-disk-"

    def test_the_cause_is_named_and_no_entry_is_cut(self):
        w = self.world
        w.start_relay()
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        self.mount_storage("8m")
        fill(os.path.join(w.storage, "filler"))
        before = self.logs()
        run = subprocess.run([w.program, "-noservice"], env=w.environment(),
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("No space left on device: '%s" % w.storage, run.stderr)
        after = self.logs()
        self.assertEqual(sorted(after), sorted(before))
        for name, text in after.items():
            # Whatever fitted is whole entries: the old text, then complete lines.
            self.assertTrue(text.startswith(before[name]), name)
            self.assertTrue(text.endswith(b"\n"), (name, text[-80:]))


def registration(request):
    return dict(request["query"]).get("RequestType") in (
        "RegisterMe60", "RegisterMe", "InvalidateAndReRegisterMe")


class FillsWhileRunning(OnATmpfs):
    """The data folder fills while the agent runs and is freed again
    (goes_on_once_space_returns); no test of its own."""

    # The action the site gains while the data folder is full, and the file it writes.
    ACTION_ID = 801
    ACTION_FILE = "filled-action.txt"

    def action_output(self):
        return os.path.join(self.world.root, self.ACTION_FILE)

    def signed_action(self):
        """The new action, signed by the deployment's operator."""
        w = self.world
        script = 'wait /bin/sh -c "echo ran > $ORVClientSystemRoot/%s"\n' % self.ACTION_FILE
        message = (
            "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + NL + "x-pragle-id: %d" % self.ACTION_ID + NL +
            "subject: Written while the disk was full" + NL +
            "x-relevant-when: not exists file \"%s\"" % self.action_output() + NL +
            "x-velkor-minimum-required-client-version: 7.0.0.0" + NL + NL +
            "--r" + NL + "content-type: application/x-velkor-devuvazi-action" + NL +
            "site-context: " + SITE_URL + NL + "pragle-context: %d" % self.ACTION_ID + NL +
            NL + script.replace("\n", NL) + "--r--" + NL)
        dep = os.path.join(w.folder, "deployment")
        path = os.path.join(w.folder, "filled-action.zqf")
        with open(path, "wb") as f:
            f.write(action_signer.signed_action(
                message.encode("utf-8"), os.path.join(dep, "operator.pem"),
                os.path.join(dep, "operator.key"), os.path.join(dep, "owner-chain.pem")))
        return path

    def since(self, first, what):
        return [r for r in self.world.requests() if r["index"] >= first and what(r)]

    def goes_on_once_space_returns(self, action_within, report_within):
        """Fills the data folder while the agent runs, registers it and tells it of a new
        action, then frees the folder: the action runs within ACTION_WITHIN seconds of the
        freeing and its report is posted within REPORT_WITHIN; then what was kept in memory
        meanwhile is checked."""
        w = self.world
        port = free_udp_port()
        w.start_relay({"listen_port": port})
        w.make_root()
        self.mount_storage("32m")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.wait_for(lambda: w.count("SetupListener success: port %d" % port), "the listener")
        site = site_maker.Site(os.path.join(w.folder, "site"))
        action = self.signed_action()

        filler = os.path.join(w.storage, "filler")
        fill(filler)
        first = len(w.requests())
        # A registration while the disk is full: its computer id and count cannot be written.
        w.notify(port, relay_notify.short(8001, relay_notify.REGISTER))
        self.wait_for(lambda: self.since(first, registration), "a registration while full",
                      timeout=60)
        # A new action, told of while the disk is full: its gather cannot be stored.
        site.change(add={os.path.basename(action): action})
        version = site.version
        failed = w.count("FAILED to Synchronize")
        w.notify(port, relay_notify.short(8002, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: self.since(first, lambda r: r["path"].endswith(
            "/ORVGatherMirror.exe")), "a gather while full", timeout=60)
        # Its failure, then its site's save, which the full disk fails too.
        self.wait_for(lambda: w.count("FAILED to Synchronize") > failed,
                      "the gather's failure while full", timeout=60)

        # Once space returns the agent gathers again by itself (no notification), takes the
        # action and reports.
        freed = len(w.requests())
        os.unlink(filler)
        start = time.monotonic()
        ran = reported = None
        while ran is None or reported is None:
            now = time.monotonic() - start
            if ran is None and os.path.exists(self.action_output()):
                ran = now
            if reported is None and self.since(freed, lambda r: r["method"] == "POST" and
                                               r["path"].endswith("PostResults.exe")):
                reported = now
            for seen, bound, what in ((ran, action_within, "the action's run"),
                                      (reported, report_within, "its report")):
                self.assertTrue(
                    seen is not None or now < bound,
                    "%s not within %d s of the freeing; the client log ends:\n%s\nthe "
                    "agent's output ends:\n%s" % (what, bound, "\n".join(w.log_entries()[-40:]),
                                                   w.agent_output()))
            time.sleep(0.1)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        for lost in ("Error writing RegCount", "Error writing computer id",
                     "GlobalOptionStoreError", "Running Unregistered",
                     "ignored while registering"):
            self.assertEqual(w.count(lost), 0, lost)
        # Told once on standard error (the client log, on the full disk, may lose its line).
        with open(os.path.join(w.folder, "agent.out"), errors="replace") as f:
            told = f.read()
        self.assertEqual(told.count("Settings kept in memory: "), 1, told)
        self.assertIn("(No space left on device)", told)
        self.assertEqual(told.count("Settings written again: "), 1, told)
        self.assertLessEqual(w.count("The settings file cannot be written for lack of space"), 1)
        # What the agent kept in memory while full reached the file: every registration
        # counted, the computer id the relay gave, the registration notification's id, the
        # sequence number after the last report.
        stored = w.stored_global_options()
        registrations = [r for r in w.requests() if registration(r)]
        self.assertEqual(stored.get("RegCount"), str(len(registrations)), stored)
        last = dict(registrations[-1]["query"])
        self.assertEqual(stored.get("ComputerId"), last["Body"], stored)
        self.assertEqual(stored.get("CommandPollRegisterSequence"), "8001", stored)
        numbers = [int(n) for n in re.findall(r"ReportSequenceRangeEnd:\s*(\d+)",
                                               "\n".join(w.reports()))]
        self.assertTrue(numbers)
        # A stop that cuts a post after the relay took it leaves the agent without the
        # answer: it posts that number again at its next start.
        cut = w.count("Report failure after post (shutdown in progress).") > 0
        self.assertIn(stored.get("ReportSequenceNumber"),
                      [str(max(numbers) + 1)] + ([str(max(numbers))] if cut else []),
                      (numbers, stored))


class FilledWhileRunning(FillsWhileRunning):
    folder_prefix = "orvclient-filled-"
    # Seconds from the freeing of the data folder to the action's run and its report: the
    # next write of the settings kept in memory (tried once in 2 s), which starts the gather,
    # the gather, the action and the report; measured 1.1 to 3.5 s on a busy machine. The disk
    # is freed while the save after the failed gather commits: a commit the full disk rolled
    # back is not tried again (ten seconds of tries that could not succeed held the agent).
    WITHIN = 8

    def test_the_agent_goes_on_once_space_returns(self):
        self.goes_on_once_space_returns(self.WITHIN, self.WITHIN)


class FilledWhileRunningAtTheIdlePace(FillsWhileRunning):
    """The same with a work slice of 1 ms at the idle pace: the processor time of the work
    done at that pace is paid back many times over in sleeps, each up to 20 s."""

    folder_prefix = "orvclient-filled-idle-"
    world_settings = dict(OnATmpfs.world_settings, _ORVClient_Resource_WorkIdle="1")
    # The gather tried again once the settings are written, the evaluation of its file and
    # the action go at the normal pace: the action ran 2.7 to 5 s after the freeing on a busy
    # machine, four of these tests at a time (21 to 26 s at the idle pace).
    ACTION_WITHIN = 10
    # Once the action has ended the agent is idle again, and the evaluation before the report
    # may owe one idle sleep (at most 20 s): 11.2 s after the freeing once. The action's
    # bound is what tells the paces apart; this one holds the report to come at all.
    REPORT_WITHIN = ACTION_WITHIN + 25

    def test_the_agent_goes_on_at_the_normal_pace_once_space_returns(self):
        self.goes_on_once_space_returns(self.ACTION_WITHIN, self.REPORT_WITHIN)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
