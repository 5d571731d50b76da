#!/usr/bin/env python3
"""The memory of a real ORVClient after large gathers: its site holds ITEMS items more than the
example's, each in a message file of its own, and the running agent gathers three versions
one after the other in which every one of those items changed (new subjects, and which half
is relevant turned over). Once each gather and the report of its changes are done, the
agent's resident memory (VmRSS, read once it has settled) stays within a bound of what the
same agent holds when it is started afresh over the same content, round after round, and
its diagnostic log says after each gather that it gave the memory the gather freed back to
the system.

Under AddressSanitizer (the test build) the memory bound cannot tell that giving back from
its absence: the sanitizer's allocator returns large blocks when they are freed and keeps
freed small ones in size classes that the next ones reuse, so the agent settles near its
fresh start either way. There the diagnostic line is what fails when the memory is not
given back; in an optimised build the bound fails too.

    gather_memory_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_GATHER_MEMORY_ITEMS (1,000 by default); the benchmark row with 10,000 items and
the 10% goal is BM_ResidentMemoryAfterGathers (bench/orvclient_footprint_benchmark.cpp).
Python standard library.
"""

import collections
import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase, free_udp_port, rss_kb  # noqa: E402

ITEMS = int(os.environ.get("ORV_GATHER_MEMORY_ITEMS", "1000"))
ROUNDS = 3
REPORTED = "Report posted successfully"
GIVEN_BACK = "AutomaticGather: freed memory given back to the system"
# Each round's settled memory against the fresh start's: at most this share of it more, and
# this many KB besides (the fresh start may settle a little lower or higher from one run to
# the next). Giving back what each gather freed, an optimised build settles about 5% above
# its fresh start over 1,000 files (30.0 to 30.3 MB against 28.6).
RSS_SHARE = 0.20
RSS_SLACK_KB = 3072
# An agent built with AddressSanitizer (the test build: ORV_SANITIZE, set by CTest) keeps
# every freed block in its quarantine, which grows for as long as the agent runs: its
# memory would never settle. For this test the quarantine is off; the rest of the sanitizer
# stays on.
if "address" in os.environ.get("ORV_SANITIZE", ""):
    os.environ["ASAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("ASAN_OPTIONS", ""),
                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0") if o)


class GatherMemory(WorldCase):
    folder_prefix = "orvclient-gather-memory-"
    wait_timeout = 300
    world_settings = {
        # The rounds are counted in the whole run's client log: its day's file must not roll
        # over.
        "_ORVClient_Log_MaxSize": str(256 << 20),
        # Half a core rather than the idle pace: a gather of thousands of files then takes
        # seconds rather than minutes.
        "_ORVClient_Resource_WorkIdle": "100",
        "_ORVClient_Resource_SleepIdle": "100",
        # Each round's report goes once its pass ends, not a minute after the last one.
        "_ORVClient_Report_MinimumInterval": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS, items_per_file=1)

    def diagnostic_log(self):
        return os.path.join(self.world.storage, "diagnostic.log")

    def given_back(self):
        """The diagnostic log's lines of memory given back after a gather."""
        try:
            with open(self.diagnostic_log(), errors="replace") as f:
                return [line.strip() for line in f if GIVEN_BACK in line]
        except FileNotFoundError:
            return []

    def settled_rss(self, span=10.0, spread=0.02, timeout=300):
        """VmRSS (KB) once it has kept within SPREAD of itself for SPAN seconds: a bounded
        poll, read every 0.2 s; the last reading."""
        readings = collections.deque()
        deadline = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            readings.append((now, rss_kb(self.agent.pid)))
            while now - readings[0][0] > span:
                readings.popleft()
            values = [v for _, v in readings]
            if now - readings[0][0] >= span - 0.3 and max(values) - min(values) <= \
                    spread * max(values):
                return values[-1]
            if now > deadline:
                raise AssertionError("the agent's memory never settled: %s" % values[-10:])
            if self.agent.poll() is not None:
                raise AssertionError("the agent ended (status %s)" % self.agent.returncode)
            time.sleep(0.2)

    def test_memory_after_each_large_gather_stays_near_a_fresh_start(self):
        w = self.world
        w.settings.update({"_ORVClient_EMsg_Detail": "10",
                           "_ORVClient_EMsg_File": self.diagnostic_log()})
        w.start_relay(plan={"listen_port": free_udp_port()})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Full Report posted successfully") >= 1,
                      "the first full report")
        rounds = []
        for n in range(1, ROUNDS + 1):
            # Counted before the version exists, so that a gather quick to take it is seen.
            reported = w.count(REPORTED)
            given = len(self.given_back())
            version = w.change_bulk_content(n)
            self.assertTrue(w.gather_version(version, timeout=self.wait_timeout,
                                             agent=self.agent),
                            "round %d: version %d was never synchronized" % (n, version))
            # The pass that synchronized gives it back when it ends, which on a busy machine
            # may be long after the synchronization's line.
            self.wait_for(lambda: len(self.given_back()) > given,
                          "round %d's memory given back" % n)
            # The changes of every item: relevance turned over for each.
            self.wait_for(lambda: w.count(REPORTED) > reported,
                          "round %d's report" % n)
            rounds.append(self.settled_rss())
        self.assertEqual(w.stop_agent(self.agent), 0)

        # The same content, gathered already: what the agent holds for it when it starts.
        started = w.count("Entering Service Loop.")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Entering Service Loop.") > started,
                      "the service loop of the fresh start")
        fresh = self.settled_rss()
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        figures = "VmRSS %s MB after the rounds, %.1f MB at a fresh start" % (
            ", ".join("%.1f" % (r / 1024) for r in rounds), fresh / 1024)
        print(figures, file=sys.stderr)
        print("\n".join(self.given_back()), file=sys.stderr)
        bound = fresh * (1 + RSS_SHARE) + RSS_SLACK_KB
        for n, rss in enumerate(rounds, 1):
            self.assertLessEqual(rss, bound, "round %d: %s" % (n, figures))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
