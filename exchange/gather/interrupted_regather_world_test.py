#!/usr/bin/env python3
"""A re-gather stopped, killed, and stopped then killed at random points of its phases, against
a twin that is never interrupted: two real ORVClient agents, each with a test relay of its own
serving the same site of ITEMS one-item message files, gather and report it. The site's next
version removes every tenth file (a relevant item each), turns the relevance of the other files'
items both ways, swaps the ids of pairs of files (each id keeps its relevance, so no report
should name it) and adds files. The twin gathers it in one go. The other agent is interrupted
ROUNDS times during its gather (SIGTERM, SIGKILL, or SIGTERM and SIGKILL 0 to 0.3 s later, as
its removals, merge or adding begin, as its last file arrives or at a random moment) and
started again each time, then left to gather. "The relay's view" of each agent is its last
full report with every report after it applied: both views end with exactly the new version's
relevant items, every removed item reported gone; the interrupted agent names no item the twin
never named (a moved id reported newly relevant again, say) and posts no full report.

    interrupted_regather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_INTERRUPTED_REGATHER_ITEMS (800 by default), ROUNDS ORV_INTERRUPTED_REGATHER_ROUNDS
(3), the seed of the random points ORV_INTERRUPTED_REGATHER_SEED (the process id); the seed is
printed. Python standard library.
"""

import os
import random
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import SITE_NAME, World, bulk_relevant_ids  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402
import site_maker  # noqa: E402

ITEMS = int(os.environ.get("ORV_INTERRUPTED_REGATHER_ITEMS", "800"))
ROUNDS = int(os.environ.get("ORV_INTERRUPTED_REGATHER_ROUNDS", "3"))
FIRST_ID = 10000
ADDED_ID = 20000
ADDED = max(ITEMS // 10, 1)
PHASES = {"removals": "Gather::SyncSiteByFile deleting files - count: ",
          "merge": "Gather::SyncSiteByFile merging files - count: ",
          "adding": "Gather::SyncSiteByFile adding files - count: "}
SYNCED = "Successful Synchronization with site '%s' (version %%d)" % SITE_NAME


def message(pragle_id, relevant, words):
    return ("content-type: text/plain\r\nx-pragle-id: %d\r\nsubject: %s %d\r\n"
            "x-relevant-when: %s\r\n\r\n%s %d.\r\n" %
            (pragle_id, words, pragle_id, "true" if relevant else "false", words, pragle_id))


def next_version():
    """(changed {name: bytes}, removed names, added {name: bytes}, the relevant ids, the
    removed ids, the moved ids) of the site's next version."""
    changed, removed, added = {}, [], {}
    relevant, gone, moved = set(), set(), set()
    for n in range(ITEMS):
        name = "item-%06d.zqf" % n
        if n % 10 == 0:
            removed.append(name)
            gone.add(str(FIRST_ID + n))
        elif n % 10 in (3, 4) and n - n % 10 + 4 < ITEMS:
            # 3 and 4 swap their items: each id keeps its relevance (even ids relevant).
            other = n + 1 if n % 10 == 3 else n - 1
            changed[name] = message(FIRST_ID + other, other % 2 == 0, "Moved item").encode()
            moved.add(str(FIRST_ID + other))
            if other % 2 == 0:
                relevant.add(str(FIRST_ID + other))
        else:
            changed[name] = message(FIRST_ID + n, n % 2 == 1, "Turned item").encode()
            if n % 2 == 1:
                relevant.add(str(FIRST_ID + n))
    for k in range(ADDED):
        added["added-%06d.zqf" % k] = message(ADDED_ID + k, k % 2 == 0, "Added item").encode()
        if k % 2 == 0:
            relevant.add(str(ADDED_ID + k))
    return changed, removed, added, relevant, gone, moved


def ours(pragle_id):
    n = int(pragle_id)
    return FIRST_ID <= n < FIRST_ID + ITEMS or ADDED_ID <= n < ADDED_ID + ADDED


def view(reports):
    """{id: relevant} of the relay's view: the last full report (range start 0) and every
    report after it."""
    state = {}
    for r in reports:
        if "ReportSequenceRangeStart: 0\r\n" in r:
            state = {}
        for line in r.splitlines():
            if line[:1] in "+=-!" and line[1:].isdigit() and ours(line[1:]):
                state[line[1:]] = line[0] in "+="
    return state


def named(reports):
    return {line[1:] for r in reports for line in r.splitlines()
            if line[:1] in "+=-!" and line[1:].isdigit() and ours(line[1:])}


class InterruptedRegather(StoppedAgentCase):
    folder_prefix = "orvclient-interrupted-regather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE
    wait_timeout = 600

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        twin_folder = os.path.join(cls.folder, "twin")
        cls.twin = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, twin_folder, ITEMS, items_per_file=1)
        cls.twin.settings.update(cls.world_settings)
        cls.twin.make()

    @classmethod
    def tearDownClass(cls):
        cls.twin.stop_relay()
        super().tearDownClass()

    def tearDown(self):
        twin = getattr(self, "twin_agent", None)
        if twin is not None and twin.poll() is None:
            twin.kill()
            twin.wait(60)
        super().tearDown()

    def shown_both(self, figures):
        return "%s\nthe twin's client log ends:\n%s\n%s" % (
            figures, "\n".join(self.twin.log_entries()[-20:]), self.shown(""))

    def interrupt(self, rng, port, version, fetched_before):
        """Starts the agent, interrupts its gather at a random point; what was done."""
        w = self.world
        phase = rng.choice(["hold", "removals", "merge", "adding", "anywhere"])
        how = rng.choice(["term", "kill", "term-kill"])
        counts = {p: w.count(t) for p, t in PHASES.items()}
        synced = w.count(SYNCED % version)
        self.agent = w.start_agent()
        started = time.monotonic()
        if phase == "anywhere":
            delay = rng.uniform(0, 4)
            self.wait_for(self.telling(w, port, version, lambda: time.monotonic() - started >
                                       delay or w.count(SYNCED % version) > synced),
                          "a moment of the gather")
        else:
            # The hold comes once the last changed file is in; after an earlier round they are
            # staged already, and the removals' start is the nearest point.
            text = PHASES["removals" if phase == "hold" else phase]
            files = len(next_version()[0]) + ADDED

            def reached():
                if phase == "hold" and self.fetched(w) - fetched_before >= files:
                    return True
                return w.count(text) > counts["removals" if phase == "hold" else phase] or \
                    w.count(SYNCED % version) > synced
            self.wait_for(self.telling(w, port, version, reached), "the gather's " + phase)
            time.sleep(rng.uniform(0, 0.05 if phase == "hold" else 0.3))
        if self.agent.poll() is None:
            self.agent.send_signal(signal.SIGKILL if how == "kill" else signal.SIGTERM)
            if how == "term-kill":
                time.sleep(rng.uniform(0, 0.3))
                if self.agent.poll() is None:
                    self.agent.send_signal(signal.SIGKILL)
        status = self.agent.wait(600)
        self.agent = None
        if how == "term" and status != 0:
            raise AssertionError(self.shown("a SIGTERM in the %s ended the agent with status %s" %
                                            (phase, status)))
        return "%s in the %s" % (how, phase)

    @staticmethod
    def fetched(world):
        return sum(1 for r in world.requests() if r["path"].endswith(".zqf"))

    def test_an_interrupted_regather_leaves_the_relay_the_view_of_one_never_interrupted(self):
        seed = int(os.environ.get("ORV_INTERRUPTED_REGATHER_SEED", str(os.getpid())))
        print("seed %d" % seed, file=sys.stderr)
        rng = random.Random(seed)
        w, twin = self.world, self.twin
        port, twin_port = free_udp_port(), free_udp_port()
        w.start_relay(plan={"listen_port": port})
        twin.start_relay(plan={"listen_port": twin_port})
        w.make_root()
        twin.make_root()
        self.agent = w.start_agent()
        self.twin_agent = twin.start_agent()
        first = bulk_relevant_ids(ITEMS)
        self.wait_for(lambda: w.reported_relevant(first) and twin.reported_relevant(first),
                      "the first full reports with every relevant item")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        changed, removed, added, relevant, gone, moved = next_version()
        versions = []
        for world in (w, twin):
            versions.append(site_maker.Site(os.path.join(world.folder, "site")).change(
                add=added, change=changed, remove=removed))
        version, twin_version = versions
        reports_before, twin_before = len(w.reports()), len(twin.reports())
        fetched_before = self.fetched(w)

        # The twin gathers it in one go while the other is interrupted.
        self.wait_for(self.telling(twin, twin_port, twin_version,
                                   lambda: twin.count(SYNCED % twin_version) >= 1),
                      "the twin's gather")
        done = [self.interrupt(rng, port, version, fetched_before) for _ in range(ROUNDS)]
        self.agent = w.start_agent()
        self.wait_for(self.telling(w, port, version, lambda: w.count(SYNCED % version) >= 1),
                      "the gather after " + ", ".join(done))

        for world, before, what in ((twin, twin_before, "the twin"), (w, reports_before,
                                                                    "the interrupted agent")):
            def settled():
                seen = view(world.reports())
                return {i for i, v in seen.items() if v} == relevant and \
                    all(seen.get(i) is False for i in gone)
            try:
                self.wait_for(settled, "%s's view of the new version" % what, timeout=300)
            except AssertionError:
                seen = view(world.reports())
                have = {i for i, v in seen.items() if v}
                raise AssertionError(self.shown_both(
                    "%s after %s: relevant but not in the version %s; relevant in the version "
                    "but not so in the view %s; removed but not reported gone %s" % (
                        what, ", ".join(done), sorted(have - relevant)[:10],
                        sorted(relevant - have)[:10],
                        sorted(i for i in gone if seen.get(i) is not False)[:10])))
        after = w.reports()[reports_before:]
        twin_named = named(twin.reports()[twin_before:])
        extra = named(after) - twin_named
        self.assertFalse(extra, self.shown_both(
            "after %s the interrupted agent named items the twin never did (moved ids among "
            "them: %s): %s" % (", ".join(done), sorted(extra & moved)[:10], sorted(extra)[:10])))
        self.assertFalse([r for r in after if "ReportSequenceRangeStart: 0\r\n" in r],
                         self.shown("after %s a full report hid what the others said" %
                                    ", ".join(done)))
        print("%s: the view of %d relevant and %d removed items as the twin's" %
              (", ".join(done), len(relevant), len(gone)), file=sys.stderr)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
