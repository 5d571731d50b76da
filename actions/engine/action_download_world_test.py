#!/usr/bin/env python3
"""Actions with downloads taken by ORVClient as a real process: the test relay on loopback
serves the example action site and the actions' files (by action id and ordinal below its
download folder), answers whether they are available, and cuts or corrupts transfers as
each test plans; the agent fetches the files, verifies them and runs the action with them.

    action_download_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest args]
"""

import hashlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_world_test import ActionsOfTheAgent, action, item, out, until_written  # noqa: E402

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


class ServedCorrupted(DownloadingAction):
    # Every answer has one byte changed: no copy ever matches its digest. No retries, so
    # that the job's failure comes at once.
    faults = [{"match": "download-file", "kind": "body_corrupt", "times": 0}]
    settings = {"_ORVClient_Download_RetryLimit": "0"}

    def test_a_file_that_never_matches_its_digest_never_reaches_the_action(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) DownloadJobFailed" % ACTION_ID),
                      "the download's failure")
        self.stop()
        # The files were fetched, refused, and the action failed for its download.
        self.assertTrue(self.transfers())
        self.assertEqual(len(self.lines("(action:%d) JobFailed - cancel and fail action" %
                                        ACTION_ID)), 1, self.story())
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


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
