#!/usr/bin/env python3
"""Actions with downloads taken by ORVClient as a real process: the test relay on loopback
serves the example action site and the actions' files (by action id and ordinal below its
download folder), answers whether they are available, and cuts or corrupts transfers as
each test plans; the agent fetches the files, verifies them and runs the action with them.

    action_download_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest args]
"""

import glob
import hashlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_world_test import (ActionsOfTheAgent, action, group, item, out,  # noqa: E402
                               until_written)

MIRROR = "/vkmirror/downloads"
ACTION_ID = 601


def content(size, seed):
    """Bytes that differ from block to block, so that a misplaced block shows."""
    blocks = []
    for i in range(0, size, 64):
        blocks.append(hashlib.sha256(b"%d-%d" % (seed, i)).hexdigest().encode())
    return b"".join(blocks)[:size]


# Large enough that a transfer cut after a part is resumed rather than fetched in one read.
FILES = [("a.bin", content(700000, 1)), ("b.bin", content(3000, 2))]


def prefetch_line(name, data):
    return "prefetch %s sha1:%s size:%d http://download.invalid/%s sha256:%s\n" % (
        name, hashlib.sha1(data).hexdigest(), len(data), name, hashlib.sha256(data).hexdigest())


class DownloadingAction(ActionsOfTheAgent):
    """Action 601 prefetches both files, then copies them from its "__Download" folder to
    out/, lists the folder its relevance names, and counts its runs; relevant until it has
    run once."""

    faults = []
    settings = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.world.settings.update(cls.settings)

    @staticmethod
    def actions(world):
        script = "".join(prefetch_line(name, data) for name, data in FILES)
        # The action's own commands read its download folder (relative to its site's folder).
        script += "".join('copy __Download/%s "%s"\n' % (name, out(world, name))
                          for name, _ in FILES)
        # Relevance in a line reads the same folder, whatever the evaluation did meanwhile.
        script += ('wait /bin/sh -c "ls \'{pathname of download folder}\' > %s"\n' %
                   out(world, "listing"))
        script += 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs"\n'
        return {"downloading.zqf": action(ACTION_ID, script,
                                          relevance=until_written(world, "runs"))}

    def plan(self):
        served = []
        for ordinal, (name, data) in enumerate(FILES, 1):
            local = os.path.join(self.world.folder, "served-" + name)
            with open(local, "wb") as f:
                f.write(data)
            served.append({"path": "%s/%d/%d" % (MIRROR, ACTION_ID, ordinal), "file": local})
        return {"download_files": served, "download_available_root": MIRROR,
                "download_available_actions": [ACTION_ID], "faults": self.faults}

    def transfers(self):
        return self.world.transfers()

    def runs(self):
        try:
            with open(out(self.world, "runs")) as f:
                return f.read().count("ran\n")
        except OSError:
            return 0

    def assert_ran_once_with_both_files(self):
        self.wait_for(lambda: self.lines("(action:%d) ending action" % ACTION_ID),
                      "the action's end")
        self.stop()
        self.assertEqual(self.runs(), 1, self.story())
        self.assertEqual(len(self.lines("(action:%d) starting action" % ACTION_ID)), 1)
        for name, data in FILES:
            path = out(self.world, name)
            self.assertTrue(os.path.exists(path), self.story())
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
        with open(out(self.world, "listing")) as f:
            self.assertEqual(f.read().split(), sorted(name for name, _ in FILES), self.story())

    def story(self):
        """The action's log lines and the relay's transfers, for a failure's message."""
        return "\n".join(self.lines("(action:%d)" % ACTION_ID) + self.lines("Command ") +
                         [json.dumps(t) for t in self.transfers()])


class BothFilesArrive(DownloadingAction):
    def test_the_action_runs_once_with_both_files_in_its_download_folder(self):
        self.start()
        self.assert_ran_once_with_both_files()
        # Each file was fetched from the relay once, whole.
        self.assertEqual(
            sorted((t["path"], t["first"], t["body_bytes_sent"]) for t in self.transfers()),
            [("%s/%d/%d" % (MIRROR, ACTION_ID, n), 0, len(data))
             for n, (_, data) in enumerate(FILES, 1)])


class CutMidFile(DownloadingAction):
    # The first answer for a.bin stops after a part of its body.
    faults = [{"match": "download-file", "kind": "body_cut", "after": 250000}]

    def test_a_cut_transfer_is_resumed_and_the_action_still_runs_once(self):
        self.start()
        self.assert_ran_once_with_both_files()
        first = "%s/%d/1" % (MIRROR, ACTION_ID)
        of_a = [t for t in self.transfers() if t["path"] == first]
        self.assertGreaterEqual(len(of_a), 2, of_a)
        self.assertEqual(of_a[0]["body_bytes_sent"], 250000)
        # The next request asked only for the rest, from where the cut left it.
        self.assertEqual(of_a[1]["status"], 206)
        self.assertGreater(of_a[1]["first"], 0)
        self.assertLessEqual(of_a[1]["first"], 250000)


class KilledMidDownload(DownloadingAction):
    """Action 601 fetches one file of 40,000 bytes served at 2,000 bytes a second; the agent
    is killed (SIGKILL) once 16,400 bytes are in its partial file. The next start fetches
    the rest only, from the end of the last whole block its digests verify."""

    SIZE = 40000
    FILE = ("c.bin", content(SIZE, 3))

    @classmethod
    def actions(cls, world):
        name, data = cls.FILE
        script = prefetch_line(name, data)
        script += 'copy __Download/%s "%s"\n' % (name, out(world, name))
        script += 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs"\n'
        return {"killed.zqf": action(ACTION_ID, script, relevance=until_written(world, "runs"))}

    def plan(self):
        local = os.path.join(self.world.folder, "served-killed")
        with open(local, "wb") as f:
            f.write(self.FILE[1])
        return {"download_files": [{"path": "%s/%d/1" % (MIRROR, ACTION_ID), "file": local}],
                "download_available_root": MIRROR, "download_available_actions": [ACTION_ID],
                "download_rate": 2000}

    def partial_size(self):
        found = glob.glob(os.path.join(self.world.root, "**/__Download/**/%d/1_tmp" % ACTION_ID),
                          recursive=True)
        return os.path.getsize(found[0]) if found else 0

    def test_a_download_cut_by_a_kill_resumes_at_its_last_verified_block(self):
        name, data = self.FILE
        self.start()
        self.wait_for(lambda: self.partial_size() >= 16400, "16,400 bytes of the file")
        self.agent.kill()
        self.agent.wait(60)
        held = self.partial_size()
        self.assertLess(held, self.SIZE, self.story())
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % ACTION_ID),
                      "the action's end")
        self.stop()
        self.assertEqual(self.runs(), 1, self.story())
        with open(out(self.world, name), "rb") as f:
            self.assertEqual(f.read(), data)
        fetches = [t for t in self.transfers() if t["path"] == "%s/%d/1" % (MIRROR, ACTION_ID)]
        # The killed transfer is the first; the one after the restart asked for the bytes
        # from the end of the last whole block of 10,000 the partial file held.
        self.assertEqual([t["first"] for t in fetches],
                         [0, held // 10000 * 10000], self.story())
        self.assertEqual(fetches[1]["status"], 206, self.story())
        self.assertEqual(fetches[1]["body_bytes_sent"], self.SIZE - held // 10000 * 10000)


class ServedCorrupted(DownloadingAction):
    # Every answer has one byte changed: no copy ever matches its digest.
    faults = [{"match": "download-file", "kind": "body_corrupt", "times": 0}]

    def test_a_file_that_never_matches_its_digest_waits_to_be_fetched_again(self):
        self.start()
        self.wait_for(lambda: self.lines(
            "(action:%d) JobHashMismatch - try again in 10 minutes" % ACTION_ID),
            "the mismatch's wait")
        self.stop()
        self.assertTrue(self.transfers())
        self.assertEqual(len(self.lines(
            "(action:%d) Download attempt failed due to hash mismatch." % ACTION_ID)), 1,
            self.story())
        # The mismatch does not fail the action, and the action waits instead of asking for
        # the file again and again.
        self.assertEqual(self.lines("(action:%d) JobFailed" % ACTION_ID), [], self.story())
        self.assertEqual(self.lines("(action:%d) DownloadJob" % ACTION_ID), [], self.story())
        self.assertEqual(len(self.lines("(action:%d) Submitting download request" % ACTION_ID)),
                         1, self.story())
        self.assertEqual(self.runs(), 0, self.story())
        self.assertEqual(self.lines("(action:%d) starting action" % ACTION_ID), [])


class CorruptedOnce(DownloadingAction):
    # The first answer has one byte changed; the file is good when it is asked for again.
    faults = [{"match": "download-file", "kind": "body_corrupt"}]

    def test_the_action_waits_and_a_later_attempt_fetches_the_file_anew(self):
        self.start()
        self.wait_for(lambda: self.lines(
            "(action:%d) JobHashMismatch - try again in 10 minutes" % ACTION_ID),
            "the mismatch's wait")
        self.stop()
        self.assertEqual(self.runs(), 0, self.story())
        # The next start takes the waiting action up again: the bad copy is gone and the
        # file is fetched anew.
        self.start()
        self.assert_ran_once_with_both_files()
        self.assertEqual(self.lines("(action:%d) JobFailed" % ACTION_ID), [], self.story())


class CorruptedWithoutRetries(DownloadingAction):
    faults = [{"match": "download-file", "kind": "body_corrupt", "times": 0}]
    settings = {"_ORVClient_Download_RetryHashMismatch": "0"}

    def test_a_mismatch_fails_the_action_when_mismatches_are_not_retried(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) DownloadJobHashMismatch" % ACTION_ID),
                      "the mismatch's failure")
        self.stop()
        self.assertEqual(len(self.lines(
            "(action:%d) JobHashMismatch - cancel and fail action" % ACTION_ID)), 1,
            self.story())
        self.assertEqual(self.lines("(action:%d) JobFailed" % ACTION_ID), [], self.story())
        self.assertEqual(self.runs(), 0, self.story())
        self.assertEqual(self.lines("(action:%d) starting action" % ACTION_ID), [])
        for name, _ in FILES:
            self.assertFalse(os.path.exists(out(self.world, name)), name)


class FailsAfterItsDownloads(DownloadingAction):
    """Action 601 fetches both files, runs and fails, and stays relevant: without a retry
    header it is neither run nor downloaded again."""

    @staticmethod
    def actions(world):
        script = "".join(prefetch_line(name, data) for name, data in FILES)
        script += 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs"\n'
        script += "continue if {false}\n"
        return {"downloading.zqf": action(ACTION_ID, script),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def test_a_failed_action_is_not_downloaded_or_run_again(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % ACTION_ID),
                      "the action's end")
        fetched = len(self.transfers())
        for _ in range(2):
            open(out(self.world, "later"), "w").close()
            self.report_with("\r\n+604\r\n")
            os.unlink(out(self.world, "later"))
            self.report_with("\r\n-604\r\n")
        self.stop()
        self.assertEqual(self.runs(), 1, self.story())
        self.assertEqual(len(self.lines("(action:%d) starting action" % ACTION_ID)), 1,
                         self.story())
        self.assertEqual(len(self.transfers()), fetched, self.story())


class OtherActions(DownloadingAction):
    """Actions beside 601 whose downloads are not the point: each writes its own files below
    out/ and counts its runs in out/runs-<id>."""

    def runs_of(self, pragle_id):
        try:
            with open(out(self.world, "runs-%d" % pragle_id)) as f:
                return f.read().count("ran\n")
        except OSError:
            return 0

    @staticmethod
    def ran(pragle_id):
        return 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs-%d"\n' % pragle_id


class DownloadsInABranchNotTaken(OtherActions):
    @staticmethod
    def actions(world):
        name, data = FILES[1]
        script = "if {false}\n" + prefetch_line(name, data) + "endif\n"
        script += OtherActions.ran(611)
        return {"skipped.zqf": action(611, script, relevance=until_written(world, "runs-611"))}

    def test_the_action_runs_without_the_downloads_it_does_not_reach(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:611) ending action"), "the action's end")
        self.stop()
        self.assertEqual(self.runs_of(611), 1, "\n".join(self.lines("(action:611)")))
        self.assertEqual(self.lines("MoveFiles before running action failed"), [])
        self.assertEqual(self.transfers(), [])


class ScriptsTheWalksMustRead(OtherActions):
    @staticmethod
    def actions(world):
        name, data = FILES[1]
        # A command the agent does not know, after a download: nothing may be fetched or run.
        unknown = prefetch_line(name, data) + OtherActions.ran(612) + "frobnicate the widgets\n"
        # Whether the script downloads rests on a parameter it sets itself.
        chosen = ('parameter "want" = "yes"\n' + 'if {parameter "want" = "yes"}\n' +
                  prefetch_line(name, data) + "endif\n" + OtherActions.ran(613))
        return {"unknown.zqf": action(612, unknown, relevance=until_written(world, "runs-612")),
                "chosen.zqf": action(613, chosen, relevance=until_written(world, "runs-613"))}

    def plan(self):
        served = []
        for pragle_id in (612, 613):
            local = os.path.join(self.world.folder, "served-%d" % pragle_id)
            with open(local, "wb") as f:
                f.write(FILES[1][1])
            served.append({"path": "%s/%d/1" % (MIRROR, pragle_id), "file": local})
        return {"download_files": served, "download_available_root": MIRROR,
                "download_available_actions": [612, 613]}

    def test_an_unknown_command_fails_the_action_before_it_fetches_or_runs(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:613) ending action"), "the chosen action's end")
        self.stop()
        story = "\n".join(self.lines("(action:61"))
        # The syntax error ended it once, before anything ran: the engine took other actions
        # (613) afterwards without taking it again.
        self.assertEqual(self.lines("(action:612) Unknown action command."),
                         ["ActionLogMessage: (action:612) Unknown action command."], story)
        self.assertEqual(self.lines("(action:612) starting action"), [], story)
        self.assertEqual(self.lines("(action:612) Submitting download request"), [], story)
        self.assertEqual(self.runs_of(612), 0, story)
        self.assertEqual([t for t in self.transfers() if "/612/" in t["path"]], [])
        # The parameter the script sets decides its download in the walk: the file was
        # fetched and the action started with it.
        self.assertEqual([t["path"] for t in self.transfers() if "/613/" in t["path"]],
                         ["%s/613/1" % MIRROR], story)
        self.assertEqual(len(self.lines("(action:613) starting action")), 1, story)


class HereDocumentsBeforeTheDownloads(OtherActions):
    """The download walk ends a here-document where the executor does, at the first place
    its delimiter stands: a download line in the body is text, the one after it is read."""

    # pragle id: the line that ends the body
    ENDS = {614: "bEND", 615: "xENDING"}

    @classmethod
    def actions(cls, world):
        inside, _ = FILES[0]
        name, data = FILES[1]
        made = {}
        for pragle_id, end in cls.ENDS.items():
            script = ("createfile until END\n" + prefetch_line(inside, b"not served") + end +
                      "\n" + prefetch_line(name, data) + OtherActions.ran(pragle_id))
            made["here-%d.zqf" % pragle_id] = action(
                pragle_id, script, relevance=until_written(world, "runs-%d" % pragle_id))
        return made

    def plan(self):
        served = []
        for pragle_id in self.ENDS:
            local = os.path.join(self.world.folder, "served-%d" % pragle_id)
            with open(local, "wb") as f:
                f.write(FILES[1][1])
            served.append({"path": "%s/%d/1" % (MIRROR, pragle_id), "file": local})
        return {"download_files": served, "download_available_root": MIRROR,
                "download_available_actions": list(self.ENDS)}

    def test_a_download_in_a_here_document_is_not_fetched_and_the_one_after_is(self):
        self.start()
        for pragle_id in self.ENDS:
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
        self.stop()
        story = "\n".join(self.lines("(action:61") + self.lines("Command "))
        for pragle_id in self.ENDS:
            self.assertEqual(self.runs_of(pragle_id), 1, story)
            self.assertEqual([t["path"] for t in self.transfers()
                              if "/%d/" % pragle_id in t["path"]],
                             ["%s/%d/1" % (MIRROR, pragle_id)], story)
        self.assertEqual(self.lines("Command failed"), [], story)


class RelevanceInItsFolder(DownloadingAction):
    """Action 601 checks its download by relative names, in every place relevance runs."""

    @staticmethod
    def actions(world):
        name, data = FILES[1]
        script = prefetch_line(name, data)
        script += 'continue if {exists folder "__Download"}\n'
        script += 'continue if {sha1 of file "%s" of folder "__Download" = "%s"}\n' % (
            name, hashlib.sha1(data).hexdigest())
        script += ('wait /bin/sh -c "echo {size of file "%s" of folder "__Download"} > %s"\n' %
                   (name, out(world, "size")))
        script += ('wait /bin/sh -c "echo {exists file "__Download/%s"} > %s"\n' %
                   (name, out(world, "exists")))
        script += 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs"\n'
        return {"folder.zqf": action(ACTION_ID, script, relevance=until_written(world, "runs"))}

    def plan(self):
        local = os.path.join(self.world.folder, "served-relative")
        with open(local, "wb") as f:
            f.write(FILES[1][1])
        return {"download_files": [{"path": "%s/%d/1" % (MIRROR, ACTION_ID), "file": local}],
                "download_available_root": MIRROR, "download_available_actions": [ACTION_ID]}

    def test_the_running_action_reads_its_site_folder_as_its_current_folder(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % ACTION_ID),
                      "the action's end")
        self.stop()
        self.assertEqual(self.runs(), 1, self.story())
        with open(out(self.world, "size")) as f:
            self.assertEqual(f.read(), "%d\n" % len(FILES[1][1]))
        with open(out(self.world, "exists")) as f:
            self.assertEqual(f.read(), "True\n")
        self.assertEqual(self.lines("Command failed"), [], self.story())


class HeldByTheSizeLimit(OtherActions):
    """The download size limit of 0 MB holds every download of an agent that is not on a
    relay it prefers. This one registers through its failover relay, which is none of its
    download relays (and no saved relay counts as near enough, whatever its hops): action
    620's file waits for the limit. Action 621, relevant once the test writes the relay's URL
    into out/prefer, makes that relay the agent's secondary download relay: the agent is now
    on its preferred relay, where the limit does not hold, and the held action is tested
    again, its file fetched and the action run, without the limit having changed."""

    HELD, SWITCH = 620, 621
    HOLD = "(action:620) JobSizeLimited - try again when Download Limit changes"

    @classmethod
    def actions(cls, world):
        name, data = FILES[1]
        held = prefetch_line(name, data) + OtherActions.ran(cls.HELD)
        prefer = out(world, "prefer")
        switch = ('setting "__RelayServer2"="{line 1 of file "%s"}" on "{now}" for client\n' %
                  prefer) + OtherActions.ran(cls.SWITCH)
        return {
            "held.zqf": action(cls.HELD, held,
                               relevance=until_written(world, "runs-%d" % cls.HELD)),
            "switch.zqf": action(cls.SWITCH, switch, relevance='exists file "%s" and %s' % (
                prefer, until_written(world, "runs-%d" % cls.SWITCH)))}

    def plan(self):
        local = os.path.join(self.world.folder, "served-held")
        with open(local, "wb") as f:
            f.write(FILES[1][1])
        return {"download_files": [{"path": "%s/%d/1" % (MIRROR, self.HELD), "file": local}],
                "download_available_root": MIRROR, "download_available_actions": [self.HELD]}

    def setUp(self):
        super().setUp()
        self.relay_url = "http://127.0.0.1:%d/vkmirror/downloads/" % self.world.port
        # Neither download relay is set: the agent reaches the relay as its failover relay.
        # That relay is no hop away, and a saved relay as near as that is preferred too unless
        # no hop count is near enough.
        self.world.settings.update({"__RelayServer1": "",
                                    "_ORVClient_RelaySelect_FailoverRelay": self.relay_url,
                                    "_ORVClient_PreferredRelay_MaximumHopCount": "0",
                                    "_ORVClient_Download_SizeLimitMB": "0"})
        self.world.write_settings()

    def story(self):
        return "\n".join(self.lines("action:62") + self.lines("Relay selected") +
                         [json.dumps(t) for t in self.transfers()])

    def test_a_held_action_is_fetched_and_run_once_the_agent_is_on_its_preferred_relay(self):
        data = FILES[1][1]
        self.start()
        self.wait_for(lambda: self.lines(self.HOLD), "the size limit's hold")
        self.assertEqual(self.transfers(), [], self.story())
        self.assertEqual(self.runs_of(self.HELD), 0, self.story())
        with open(out(self.world, "prefer"), "w") as f:
            f.write(self.relay_url + "\n")
        self.wait_for(lambda: self.runs_of(self.SWITCH) == 1, "the download relay's setting")
        self.wait_for(lambda: self.lines("(action:%d) ending action" % self.HELD),
                      "the held action's end")
        self.stop()
        self.assertEqual(self.runs_of(self.HELD), 1, self.story())
        self.assertEqual([(t["path"], t["body_bytes_sent"]) for t in self.transfers()],
                         [("%s/%d/1" % (MIRROR, self.HELD), len(data))], self.story())
        # Held once: until the agent was on its preferred relay the engine only tested the
        # hold again, it did not evaluate the action anew.
        self.assertEqual(len(self.lines(self.HOLD)), 1, self.story())


class GroupFetchedAhead(OtherActions):
    """Group 670 may download during the pre-cache stage and waits for out/go by its
    activation constraint; its member 671 prefetches b.bin and copies it to out/."""

    GROUP, MEMBER = 670, 671

    @classmethod
    def actions(cls, world):
        name, data = FILES[1]
        script = prefetch_line(name, data)
        script += 'copy __Download/%s "%s"\n' % (name, out(world, name))
        script += OtherActions.ran(cls.MEMBER)
        head = ("action-download-during-precachestage: 1\r\n" +
                "action-activation-constraint: exists file \"%s\"\r\n" % out(world, "go"))
        return {"fetched-ahead.zqf": group(
            cls.GROUP, [action(cls.MEMBER, script)],
            relevance=until_written(world, "runs-%d" % cls.MEMBER), head=head)}

    def plan(self):
        local = os.path.join(self.world.folder, "served-ahead")
        with open(local, "wb") as f:
            f.write(FILES[1][1])
        return {"download_files": [{"path": "%s/%d/1" % (MIRROR, self.MEMBER), "file": local}],
                "download_available_root": MIRROR, "download_available_actions": [self.MEMBER]}

    def story(self):
        return "\n".join(self.lines("action:67") + [json.dumps(t) for t in self.transfers()])

    def test_the_members_files_arrive_while_the_group_waits_and_serve_its_run(self):
        name, data = FILES[1]
        member = "%s/%d/1" % (MIRROR, self.MEMBER)
        self.start()
        # Whole, while the group's own test still holds it.
        self.wait_for(lambda: [t for t in self.transfers() if t["path"] == member and
                               t["body_bytes_sent"] == len(data)],
                      "the member's file fetched ahead")
        # Nothing has run.
        self.assertEqual(self.lines("(action:%d) starting group action" % self.GROUP), [],
                         self.story())
        self.assertEqual(self.runs_of(self.MEMBER), 0, self.story())
        self.assertEqual(len(self.lines(
            "action:%d) Submitting download request" % self.MEMBER)), 1, self.story())
        open(out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.lines("(action:%d) ending group action" % self.GROUP),
                      "the group's end")
        self.stop()
        self.assertEqual(self.runs_of(self.MEMBER), 1, self.story())
        with open(out(self.world, name), "rb") as f:
            self.assertEqual(f.read(), data)
        # The run used the copy fetched ahead: the file was asked for once.
        self.assertEqual([t["path"] for t in self.transfers()], [member], self.story())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
