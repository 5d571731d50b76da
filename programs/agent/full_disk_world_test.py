#!/usr/bin/env python3
"""ORVClient and a full data folder, its data folder on a small tmpfs of the test's own.

A start on a full data folder: the agent registers with the test relay and reports once; then
its data folder is filled to the last byte and the agent started again. It ends with status 1
as before, naming the cause ("No space left on device" and the folder) on standard error, and
its client log holds no part of an entry.

A data folder that fills while the agent runs: it registers again and is told of a new action
while the folder is full, and once the folder is freed it gathers again by itself, takes the
action and reports without a restart, at the pace of a same-run control (a notified gather of
a new action on a disk with room, once before the fill and once after). The settings it could
not write meanwhile were kept in memory and reached the settings file; standard error names
the failure once an episode.

A difference archive refused before its download for want of the room it needs, on a disk not
full to its last megabyte: once the room is freed the gather is tried again at once, at the
pace of a same-run control (a notified gather on a disk with room).

A stop just after a re-gather with the data folder full: the agent gathers a site of ITEMS
one-item files and an action, runs the action, and re-gathers the next version, which changes every
file and turns every item's relevance; once the agent has reported the turns, the folder is
filled and the agent sent SIGTERM. It ends within the stopped-gather bound with status 0,
saying on standard error that its save could not be made, or left files to the next start,
whose report is a full one. Once room returns it is started again: its first report is a full
one, and the relay's view (the last full report and every report after it: every item's
relevance, the action's state) is that of a twin agent, with a relay and data folder of its
own, that gathered the same versions and was never stopped.

    full_disk_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Mounting needs root and `mount`/`umount`: skipped, naming what is missing, without them
(failed under CI=true). Python standard library.
"""

import glob
import os
import re
import subprocess
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import action_signer  # noqa: E402
from orvclient_world import (SITE_NAME, SITE_URL, World, action_message,  # noqa: E402
                             bulk_relevant_ids, write_signed_action)
from stopped_agent import STOP_WAIT, StoppedAgentCase, TwinAgentCase  # noqa: E402
from tmpfs_storage import TmpfsStorage, fill  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_notify  # noqa: E402
import site_maker  # noqa: E402
from regather_twin import FULL_REPORT, MOMENTS, stated, view  # noqa: E402

NL = "\r\n"


class OnATmpfs(TmpfsStorage, WorldCase):
    """Each test may put the world's data folder on a tmpfs of its own (mount_storage), or
    another world's."""

    # A registration and report each: the agent's every step is seen at once.
    world_settings = {"_ORVClient_Report_MinimumInterval": "1"}

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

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

    # The action the site gains while the data folder is full, and the file it writes; the
    # controls' actions follow it.
    ACTION_ID = 801
    # The agent's own steps after the freeing (a gather, the evaluation of its file, the
    # action, a report) against the same steps of a control on a disk with room (a notified
    # gather of a new action, its run, the report after it), one before the disk fills and
    # one after the freeing: at most this many times the longer control's. A notified
    # gather's file is evaluated at the idle pace, the gather tried again once space returns
    # at the normal pace: the controls are the slower.
    TIMES_THE_CONTROL = 3
    # Whether the controls' runs are at the idle pace, which the run after the freeing must
    # beat by this factor (the run of the control before the disk filled at least this many
    # times as long).
    IDLE_CONTROL = None

    def action_output(self, action_id=ACTION_ID):
        return os.path.join(self.world.root, "action-%d.txt" % action_id)

    def signed_action(self, action_id=ACTION_ID):
        """A new action, signed by the deployment's operator, that writes its output file."""
        w = self.world
        script = 'wait /bin/sh -c "echo ran > %s"\n' % self.action_output(action_id)
        message = (
            "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + NL + "x-pragle-id: %d" % action_id + NL +
            "subject: Written while the disk was full" + NL +
            "x-relevant-when: not exists file \"%s\"" % self.action_output(action_id) + NL +
            "x-velkor-minimum-required-client-version: 7.0.0.0" + NL + NL +
            "--r" + NL + "content-type: application/x-velkor-devuvazi-action" + NL +
            "site-context: " + SITE_URL + NL + "pragle-context: %d" % action_id + NL +
            NL + script.replace("\n", NL) + "--r--" + NL)
        dep = os.path.join(w.folder, "deployment")
        path = os.path.join(w.folder, "action-%d.zqf" % action_id)
        with open(path, "wb") as f:
            f.write(action_signer.signed_action(
                message.encode("utf-8"), os.path.join(dep, "operator.pem"),
                os.path.join(dep, "operator.key"), os.path.join(dep, "owner-chain.pem")))
        return path

    def told(self):
        """What the agents of the world wrote to standard error and output."""
        with open(os.path.join(self.world.folder, "agent.out"), errors="replace") as f:
            return f.read()

    def since(self, first, what):
        return [r for r in self.world.requests() if r["index"] >= first and what(r)]

    def posted_at(self, r):
        """When the relay recorded request R (its record's time)."""
        return os.stat(os.path.join(self.world.records, "request-%04d.json" % r["index"])).st_mtime

    def run_and_report(self, action_id, first, start, what):
        """Seconds from START (wall clock, as the files' times are) until action ACTION_ID's
        output was written and until the first report posted after that, polled until both
        were seen (a report posted earlier, for what waited before, is not its report)."""
        w = self.world
        while True:
            output = self.action_output(action_id)
            ran = os.stat(output).st_mtime - start if os.path.exists(output) else None
            reported = None
            if ran is not None:
                after = [self.posted_at(r) - start for r in self.since(first, lambda r: r[
                    "method"] == "POST" and r["path"].endswith("PostResults.exe"))]
                after = [t for t in after if t >= ran]
                reported = min(after) if after else None
            if reported is not None:
                return ran, reported
            waited = time.time() - start
            if waited > self.wait_timeout or (self.agent is not None and
                                              self.agent.poll() is not None):
                self.fail("%s: %s after %.1f s; the client log ends:\n%s\nthe agent's output "
                          "ends:\n%s" % (what, "the action never ran" if ran is None else
                                          "no report after its run", waited,
                                          "\n".join(w.log_entries()[-40:]), w.agent_output()))
            time.sleep(0.05)

    def control(self, port, site, action_id):
        """A control of the agent's pace on a disk with room: (seconds to the run, seconds to
        a report) of a new action told of by a notification."""
        w = self.world
        action = self.signed_action(action_id)
        site.change(add={os.path.basename(action): action})
        first = len(w.requests())
        start = time.time()
        w.notify(port, relay_notify.short(8100 + action_id, relay_notify.GATHER_ACTION,
                                          site.version))
        return self.run_and_report(action_id, first, start, "the control %d" % action_id)

    def goes_on_once_space_returns(self):
        """Fills the data folder while the agent runs, registers it and tells it of a new
        action, then frees the folder: the action runs and a report is posted within
        TIMES_THE_CONTROL times the same-run controls'; then what was kept in memory meanwhile
        is checked."""
        w = self.world
        port = free_udp_port()
        w.start_relay({"listen_port": port})
        # The synchronization lines also in a diagnostic log off the full disk, where the
        # client log may lose them.
        synchronizations = os.path.join(w.folder, "synchronizations.log")
        w.settings.update({"_ORVClient_EMsg_Detail": "3", "_ORVClient_EMsg_File":
                           synchronizations})
        w.make_root()
        self.mount_storage("32m")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.wait_for(lambda: w.count("SetupListener success: port %d" % port), "the listener")
        site = site_maker.Site(os.path.join(w.folder, "site"))
        controls = [self.control(port, site, self.ACTION_ID + 1)]
        action = self.signed_action()

        fillers = [os.path.join(w.storage, "filler")]
        fill(fillers[0])
        first = len(w.requests())
        # A registration while the disk is full: its computer id and count cannot be written.
        # The agent's own removals after the control (its report's files) may give the
        # settings a moment's room: then the disk is filled again and another registration
        # told, until one finds the settings file full. At least one is told: the settings may
        # be kept in memory before any registration, as the agent writes them on its own.
        register_id = 8000
        while register_id == 8000 or "Settings kept in memory: " not in self.told():
            self.assertLess(register_id, 8005, "no registration found the disk full")
            if register_id > 8000:
                fillers.append(os.path.join(w.storage, "filler-%d" % register_id))
                fill(fillers[-1])
            register_id += 1
            asked = len(w.requests())
            w.notify(port, relay_notify.short(register_id, relay_notify.REGISTER))
            self.wait_for(lambda: self.since(asked, registration), "a registration while full",
                          timeout=60)
            self.wait_for(lambda: "Settings kept in memory: " in self.told() or
                          w.stored_global_options().get("RegCount") == str(len(
                              [r for r in w.requests() if registration(r)])),
                          "the registration's count written or kept in memory", timeout=60)
        # A new action, told of while the disk is full: its gather cannot be stored.
        site.change(add={os.path.basename(action): action})
        version = site.version
        failed = w.diagnostic_count("FAILED to Synchronize", synchronizations)
        w.notify(port, relay_notify.short(8010, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: self.since(first, lambda r: r["path"].endswith(
            "/ORVGatherMirror.exe")), "a gather while full", timeout=60)
        # Its failure, then its site's save, which the full disk fails too.
        self.wait_for(lambda: w.diagnostic_count("FAILED to Synchronize", synchronizations) >
                      failed, "the gather's failure while full", timeout=60)

        # Once space returns the agent gathers again by itself (no notification), takes the
        # action and reports.
        freed = len(w.requests())
        for filler in fillers:
            os.unlink(filler)
        ran, reported = self.run_and_report(self.ACTION_ID, freed, time.time(),
                                            "once space returned")
        controls.append(self.control(port, site, self.ACTION_ID + 2))
        bounds = [("the action's run", ran, self.TIMES_THE_CONTROL * max(c[0] for c in controls)),
                  ("its report", reported, self.TIMES_THE_CONTROL * max(c[1] for c in controls))]
        if self.IDLE_CONTROL:
            # The control before the disk filled: the one after the freeing may come while
            # the agent is still at the normal pace the retry took.
            bounds.append(("the action's run (at the normal pace)", ran,
                           controls[0][0] / self.IDLE_CONTROL))
        for what, seen, bound in bounds:
            self.assertLessEqual(
                seen, bound, "%s %.1f s after the freeing, past %.1f s (the controls: %s); the "
                "client log ends:\n%s\nthe agent's output ends:\n%s" % (
                    what, seen, bound, [tuple(round(t, 2) for t in c) for c in controls],
                    "\n".join(w.log_entries()[-40:]), w.agent_output()))
        print("%s: after the freeing %.2f s to the run, %.2f s to a report; the controls %s" % (
            type(self).__name__, ran, reported, [tuple(round(t, 2) for t in c)
                                                 for c in controls]), file=sys.stderr)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        for lost in ("Error writing RegCount", "Error writing computer id",
                     "GlobalOptionStoreError", "Running Unregistered",
                     "ignored while registering"):
            self.assertEqual(w.count(lost), 0, lost)
        # Told on standard error once an episode (the client log, on the full disk, may lose
        # its line): the agent's own removals (a failed transfer's file) may give the settings
        # a moment's room, in which they are written again, before the disk is full once more.
        told = self.told()
        lines = re.findall(r"^Settings (kept in memory|written again): ", told, re.M)
        self.assertTrue(lines, told)
        self.assertEqual(lines, ["kept in memory", "written again"] * (len(lines) // 2), told)
        self.assertIn("(No space left on device)", told)
        self.assertLessEqual(w.count("The settings file cannot be written for lack of space"),
                             len(lines) // 2)
        # What the agent kept in memory while full reached the file: every registration
        # counted, the computer id the relay gave, the registration notification's id, the
        # sequence number after the last report.
        stored = w.stored_global_options()
        registrations = [r for r in w.requests() if registration(r)]
        self.assertEqual(stored.get("RegCount"), str(len(registrations)), stored)
        last = dict(registrations[-1]["query"])
        self.assertEqual(stored.get("ComputerId"), last["Body"], stored)
        self.assertEqual(stored.get("CommandPollRegisterSequence"), str(register_id), stored)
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
    """The gather the full disk failed is tried again as soon as the file system has room
    (or the settings kept in memory were written again, tried once in 2 s), not at its retry
    a minute later, even where the settings were written again in a moment's room before the
    gather failed. The disk is freed while the save after the failed gather commits: a commit
    the full disk rolled back is not tried again (ten seconds of tries that could not succeed
    held the agent)."""

    folder_prefix = "orvclient-filled-"

    def test_the_agent_goes_on_once_space_returns(self):
        self.goes_on_once_space_returns()


class FilledWhileRunningAtTheIdlePace(FillsWhileRunning):
    """The same with a work slice of 1 ms at the idle pace: the processor time of the work
    done at that pace is paid back many times over in sleeps, each up to 20 s."""

    folder_prefix = "orvclient-filled-idle-"
    world_settings = dict(OnATmpfs.world_settings, _ORVClient_Resource_WorkIdle="1")
    # The gather tried again once the disk has room, the evaluation of its file and the
    # action go at the normal pace, the idle pace's sleeps ended as soon as the room is back;
    # the controls' files are evaluated at the idle pace (17 to 34 s against 0.3 s after the
    # freeing, unloaded). Once the action has ended the agent is idle again, and the
    # evaluation before the report may owe one idle sleep (at most 20 s): the report's bound
    # holds it to come at all.
    IDLE_CONTROL = 1.5

    def test_the_agent_goes_on_at_the_normal_pace_once_space_returns(self):
        self.goes_on_once_space_returns()


class ArchiveRefusedForRoom(OnATmpfs):
    """A difference archive refused before its download because the disk lacks the room it
    and what it unpacks to need ("Not enough free disk space for the site archive"), though
    the disk is not full to its last megabyte: once a user frees the room, the gather is tried
    again at once, as after a disk filled during the file fetch, not at its retry a minute
    later. The retry after the freeing, to its synchronization, against a same-run control: a
    notified gather of the same kind of change on a disk with room."""

    folder_prefix = "orvclient-archive-room-"
    # The new file of each version: random bytes, so that neither its archive nor the file
    # takes less room than its size.
    ADDED = 4 << 20
    # Left free while the archive is refused: more than a full disk's megabyte, less than
    # the archive and its file.
    LEFT = 3 << 20
    # The retry after the freeing, from the freeing to its synchronization: at most this many
    # times the control's gather, from its notification to its synchronization.
    TIMES_THE_CONTROL = 4

    def synchronized(self, version):
        return self.world.count("Successful Synchronization with site '%s' (version %d)" % (
            SITE_NAME, version))

    def add_file(self, site, name):
        path = os.path.join(self.world.folder, name)
        with open(path, "wb") as f:
            f.write(os.urandom(self.ADDED))
        site.change(add={name: path})
        return site.version

    def gathered(self, version, start, what):
        """Seconds from START (monotonic) until VERSION was synchronized, polled."""
        self.wait_for(lambda: self.synchronized(version) >= 1, what)
        return time.monotonic() - start

    def test_a_refused_archive_is_tried_again_once_room_returns(self):
        w = self.world
        port = free_udp_port()
        w.start_relay({"listen_port": port})
        w.make_root()
        self.mount_storage("48m")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.wait_for(lambda: w.count("SetupListener success: port %d" % port), "the listener")
        site = site_maker.Site(os.path.join(w.folder, "site"))

        version = self.add_file(site, "control-1.bin")
        start = time.monotonic()
        w.notify(port, relay_notify.short(8201, relay_notify.GATHER_ACTION, version))
        control = self.gathered(version, start, "the control's gather")

        version = self.add_file(site, "refused.bin")
        stat = os.statvfs(w.storage)
        filler = os.path.join(w.storage, "filler")
        with open(filler, "wb") as f:
            f.truncate(0)
            free = stat.f_bavail * stat.f_frsize - self.LEFT
            while free > 0:
                n = min(free, 1 << 20)
                f.write(b"\0" * n)
                free -= n
        refused = w.count("Not enough free disk space for the site archive")
        w.notify(port, relay_notify.short(8202, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: w.count("Not enough free disk space for the site archive") >
                      refused, "the archive refused for want of room", timeout=60)
        self.assertEqual(self.synchronized(version), 0)
        os.unlink(filler)
        retried = self.gathered(version, time.monotonic(), "the gather once room returned")
        figures = "the retry %.2f s after the freeing; the control's gather %.2f s" % (
            retried, control)
        print("%s: %s" % (type(self).__name__, figures), file=sys.stderr)
        self.assertLessEqual(retried, self.TIMES_THE_CONTROL * control,
                             "%s; the client log ends:\n%s\nthe agent's output ends:\n%s" % (
                                 figures, "\n".join(w.log_entries()[-40:]), w.agent_output()))
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


class ActionSiteWorld(World):
    """The world's site with one action beside its items, run once."""

    ACTION = 9001

    def add_content(self, content, deployment):
        write_signed_action(os.path.join(content, "action-once.zqf"), action_message(
            self.ACTION, 'wait /bin/sh -c "exit 0"\n', "true", "Run once"), deployment)


def action_state(reports):
    """The fields of the action's state in the relay's view, but for the moments of the agent's
    own run."""
    action = str(ActionSiteWorld.ACTION)
    fields = stated(reports, {action})[0].get(action, {})
    return {k: v for k, v in fields.items() if k not in MOMENTS}


# What the agent's stop says on standard error when it could not save a site, or saved only
# part of its changed files: the full disk may leave the client log no room for it.
STOP_LINES = ("The stop could not save site",
              "changed files unsaved; the next start evaluates them again")


class StoppedOnAFullDisk(OnATmpfs, TwinAgentCase):
    folder_prefix = "orvclient-stopped-full-"
    # More than the stop saves (5,000), so that a stop whose save the full disk lets through
    # (the site database's log may hold room from earlier saves) still leaves files to the
    # next start.
    ITEMS = int(os.environ.get("ORV_STOPPED_FULL_ITEMS", "6000"))
    world_settings = dict(StoppedAgentCase.world_settings)
    SYNCED = "Successful Synchronization with site '%s' (version %%d)" % SITE_NAME

    @classmethod
    def make_world(cls, folder):
        return ActionSiteWorld(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, cls.ITEMS,
                               items_per_file=1)

    def test_a_stop_on_a_full_disk_leaves_the_relay_the_view_of_an_agent_never_stopped(self):
        w, twin = self.world, self.twin
        port, twin_port = free_udp_port(), free_udp_port()
        # The relays outlive the test's waits at any load.
        w.start_relay(plan={"listen_port": port}, lifetime=3600)
        twin.start_relay(plan={"listen_port": twin_port}, lifetime=3600)
        w.make_root()
        twin.make_root()
        self.mount_storage("96m")
        # The twin's folder on a tmpfs too, one that never fills: like the agent's, its writes
        # wait on no disk.
        self.mount_storage("192m", twin)
        self.agent = w.start_agent()
        self.twin_agent = twin.start_agent()
        first = bulk_relevant_ids(self.ITEMS)
        for world, agent in ((w, self.agent), (twin, self.twin_agent)):
            self.wait_for(lambda: world.reported_relevant(first) and action_state(
                world.reports()), "the first report with every relevant item and the action's "
                "state", world=world, agent=agent)
        # The control: the same agent's stop after its first report. The twin is stopped and
        # started there too, so that both meet the next version alike, fresh from a start.
        control, status = self.stop_seconds()
        self.assertEqual(status, 0, self.shown("the stop after the first report"))
        self.stop_twin()
        self.agent = w.start_agent()
        self.twin_agent = twin.start_agent()

        versions = [world.change_bulk_content(1) for world in (w, twin)]
        turned = {str(10000 + n): n % 2 == 1 for n in range(self.ITEMS)}

        def reported_turns(world):
            seen = view(world.reports())
            return all(seen.get(i) == v for i, v in turned.items())
        # Both are told at once and gather side by side. The twin is never stopped, and its
        # report of the turns is in before the data folder fills, so that its work does not
        # slow the stop.
        gathered = [self.telling(world, p, v, lambda world=world, v=v: world.count(
            self.SYNCED % v) >= 1) for world, p, v in ((w, port, versions[0]),
                                                       (twin, twin_port, versions[1]))]
        for told in gathered:
            told()
        self.wait_for(gathered[0], "the re-gather")
        # Once the turns are reported, every file's notations wait for a save, more than the
        # stop saves; full from then on, the stop's save finds no room.
        self.wait_for(lambda: reported_turns(w), "the report of the turns", timeout=600)
        self.wait_for(gathered[1], "the twin's re-gather", world=twin, agent=self.twin_agent)
        # Told again every 15 s meanwhile, as a relay does: the evaluation after a gather may
        # wait at the idle pace until the agent is woken.
        self.wait_for(self.telling(twin, twin_port, versions[1], lambda: reported_turns(twin)),
                      "the twin's report of the turns", timeout=600, world=twin,
                      agent=self.twin_agent)
        filler = os.path.join(w.storage, "filler")
        fill(filler)
        reported, before = len(w.reports()), len(self.told())
        stopped, status = self.stop_seconds()
        self.agent = None
        figures = ("stopped in %.1f s on the full disk (%d reports posted once it was full); "
                   "the stop after the first report %.1f s" % (
                       stopped, len(w.reports()) - reported, control))
        self.assertEqual(status, 0, self.shown(figures))
        self.assertLessEqual(stopped, self.stop_bound(control), self.shown(figures))
        # This stop's own words, not the control's.
        told = self.told()[before:]
        said = [line for line in STOP_LINES if line in told]
        self.assertTrue(said, self.shown(figures))
        figures += "; the stop said: " + said[0]

        # Room returns; started again, the agent's first report is a full one, and the relay's
        # view becomes the twin's.
        os.unlink(filler)
        after = len(w.reports())
        self.agent = w.start_agent()
        self.wait_for(lambda: len(w.reports()) > after, "a report after the restart")
        self.assertIn(FULL_REPORT, w.reports()[after], self.shown(
            "the first report after the stop on a full disk is not a full one; " + figures))

        def alike():
            return (view(w.reports()) == view(twin.reports()) and
                    action_state(w.reports()) == action_state(twin.reports()))
        try:
            self.wait_for(alike, "the view of the twin", timeout=300)
        except AssertionError:
            ours, theirs = view(w.reports()), view(twin.reports())
            wrong = sorted(i for i in set(ours) | set(theirs) if ours.get(i) != theirs.get(i))
            self.fail(self.shown("%s; items other than the twin's %s (ours %s, the twin's %s); "
                                 "the action's state %s, the twin's %s" % (
                                     figures, wrong[:10], [ours.get(i) for i in wrong[:10]],
                                     [theirs.get(i) for i in wrong[:10]],
                                     action_state(w.reports()), action_state(twin.reports()))))
        _, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, self.shown("the last stop; " + figures))
        print("%s: %s" % (type(self).__name__, figures), file=sys.stderr)

    def stop_twin(self):
        """SIGTERM to the twin: it ends with status 0, or the test fails showing its client log
        and output."""
        twin = self.twin
        try:
            status = twin.stop_agent(self.twin_agent, timeout=STOP_WAIT)
        except subprocess.TimeoutExpired:
            status = "none %d s after its SIGTERM" % STOP_WAIT
        self.assertEqual(status, 0, "the twin's stop; its client log ends:\n%s\nits output "
                         "ends:\n%s" % ("\n".join(twin.log_entries()[-40:]), twin.agent_output()))

    def told(self):
        with open(os.path.join(self.world.folder, "agent.out"), errors="replace") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
