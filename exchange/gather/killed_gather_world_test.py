#!/usr/bin/env python3
"""Gathers killed with SIGKILL: a real ORVClient gathers versions of the test relay's site
that each add many new message files, and is killed at a random moment of each gather
(some rounds just after it starts moving the new files into the site folder, others at a
random moment after its start). Afterwards the agent is started once more and left to
gather: every message file the site lists is recorded in the agent's site database, and
every item of the site is relevant in the next full report ("+" or "=" before its id).

    killed_gather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

The number of rounds is ORV_KILLED_GATHER_ROUNDS (50 by default); each adds
ORV_KILLED_GATHER_FILES new files (40 by default). Python standard library.
"""

import json
import os
import random
import signal
import sqlite3
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402
import relay_notify  # noqa: E402

ROUNDS = int(os.environ.get("ORV_KILLED_GATHER_ROUNDS", "50"))
FILES = int(os.environ.get("ORV_KILLED_GATHER_FILES", "40"))
SITE_NAME = "Example Action Site"
FIRST_ID = 30000
NL = "\r\n"
MOVING = "Gather::SyncSiteByFile adding files - count: "


def item(pragle_id):
    return ("content-type: text/plain" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: Gathered item %d" % pragle_id + NL + "x-relevant-when: true" + NL + NL +
            "Item %d." % pragle_id + NL)


class KilledGathers(WorldCase):
    folder_prefix = "orvclient-killed-gather-"
    wait_timeout = 300
    # The rounds are told apart by counting lines of the whole run's client log, and the
    # files re-added after each kill log a line each: the day's file must not roll over.
    world_settings = {"_ORVClient_Log_MaxSize": str(256 << 20)}

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def add_round(self, n):
        """A new version of the site with FILES more items; their ids."""
        work = os.path.join(self.folder, "changes", str(n))
        os.makedirs(work)
        ids = list(range(FIRST_ID + n * FILES, FIRST_ID + (n + 1) * FILES))
        adds = []
        for pragle_id in ids:
            name = "gathered-%d.zqf" % pragle_id
            with open(os.path.join(work, name), "w", newline="") as f:
                f.write(item(pragle_id))
            adds += ["--add", name, os.path.join(work, name)]
        dep = os.path.join(self.folder, "deployment")
        self.world._run([sys.executable, os.path.join(SOURCE, "testing/relay/site_maker.py"),
                         "change", os.path.join(self.folder, "site")] + adds +
                        ["--signer", os.path.join(dep, "owner.pem"),
                         os.path.join(dep, "owner.key"),
                         "--chain", os.path.join(dep, "registrar-chain.pem")], "make.log")
        return ids

    def listed_message_files(self):
        site = os.path.join(self.folder, "site")
        with open(os.path.join(site, "current")) as f:
            version = int(f.read())
        with open(os.path.join(site, "v%d" % version, "manifest.json")) as f:
            manifest = json.load(f)
        return sorted(e["name"] for e in manifest["entries"] if e["name"].endswith(".zqf"))

    def recorded_message_files(self):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(
            self.world.storage, "__ORVData", "SiteData.db"), uri=True)
        try:
            rows = db.execute("select File_Name from MESSAGEFILE_INFO where Site_Name = ?",
                              (SITE_NAME,)).fetchall()
        finally:
            db.close()
        return sorted(os.path.basename(r[0]) for r in rows)

    def test_every_listed_file_is_recorded_and_reported_after_kills(self):
        w = self.world
        self.listen_port = free_udp_port()
        w.start_relay(plan={"listen_port": self.listen_port})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        rng = random.Random(int(os.environ.get("ORV_KILLED_GATHER_SEED", str(os.getpid()))))
        ids = []
        killed = 0
        for n in range(ROUNDS):
            ids += self.add_round(n)
            moving = w.count(MOVING)
            self.agent = w.start_agent()
            if n % 2 == 0:
                # Just after the moves into the site folder begin.
                self.wait_for(lambda: w.count(MOVING) > moving or self.agent.poll() is not None,
                              "round %d's gather" % n)
                time.sleep(rng.uniform(0, 0.05))
            else:
                # Anywhere from the start to the end of the gather.
                time.sleep(rng.uniform(0, 1.5))
            if self.agent.poll() is None:
                self.agent.send_signal(signal.SIGKILL)
                killed += 1
            self.agent.wait(60)
            self.agent = None
        print("%d rounds of %d new files, %d agents killed" % (ROUNDS, FILES, killed))

        # Once more, left to gather, evaluate and report.
        synchronized = w.count("Successful Synchronization")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Successful Synchronization") > synchronized,
                      "the last gather")
        wanted = [str(i) for i in ids]

        def relevant(report):
            # "+id" newly relevant, "=id" relevant as before.
            return {line[1:] for line in report.splitlines() if line[:1] in "+="}

        seen = {"reports": len(w.reports()), "asked": 0.0}

        def fully_reported():
            reports = w.reports()
            if reports and relevant(reports[-1]).issuperset(wanted):
                return True
            # Each report without them asks for a full one again.
            if len(reports) > seen["reports"] or time.monotonic() - seen["asked"] > 20:
                seen["reports"] = len(reports)
                seen["asked"] = time.monotonic()
                relay_notify.send_datagrams(self.listen_port, [relay_notify.short(
                    int(time.monotonic() * 1000) % 1000000, relay_notify.FORCE_REFRESH)])
            return False

        try:
            self.wait_for(fully_reported, "a full report with every gathered item")
        except AssertionError:
            report = relevant(w.reports()[-1]) if w.reports() else set()
            missing = [i for i in wanted if i not in report]
            raise AssertionError("the last report lacks %d of %d items, first %s" %
                                 (len(missing), len(wanted), missing[:10]))
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        listed = self.listed_message_files()
        recorded = self.recorded_message_files()
        self.assertEqual([n for n in listed if n not in recorded], [])
        self.assertGreaterEqual(len(listed), len(ids))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
