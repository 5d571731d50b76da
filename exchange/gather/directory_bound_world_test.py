#!/usr/bin/env python3
"""The bound of a site's file list through a real ORVClient and the test relay: a relay that
announces a list longer than the bound (the directory's Content-Length 2 GiB over its body)
is refused, and the agent's log line names the bound: "FAILED to Synchronize - Unexpected
remote directory listing error. - file list refused: longer than the bound of 1 GiB
(1073741824 bytes) for a site's file list", never "Content length error.". Nothing of the
list is kept, and once the relay serves the list as it is, the next gather takes it.

A real list longer than the bound of before (64 MiB: 200,000 one-item files take 73 MB)
gathered through the agent is the row BM_GatherPeakOverSettled/200000
(bench/orvclient_footprint_benchmark.cpp): it takes minutes in an optimised build.

    directory_bound_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Python standard library.
"""

import os
import sys
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_NAME, World  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402

REFUSED = ("FAILED to Synchronize - Unexpected remote directory listing error. - file list "
           "refused: longer than the bound of 1 GiB (1073741824 bytes) for a site's file list")
# The directory's announced length, this much over its body.
OVER = 2 << 30


class DirectoryBound(WorldCase):
    folder_prefix = "orvclient-directory-bound-"
    world_settings = {
        "_ORVClient_Resource_WorkIdle": "100",
        "_ORVClient_Resource_SleepIdle": "100",
    }

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def test_a_list_over_the_bound_is_refused_and_the_next_whole_one_taken(self):
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port(),
                            "faults": [{"kind": "wrong_length", "match": "site-directory",
                                        "delta": OVER, "times": 0}]})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(REFUSED) >= 1, "the refusal of the list")
        log = "\n".join(w.log_entries())
        self.assertNotIn("Content length error.", log)
        self.assertNotIn("Successful Synchronization with site", log)
        # The refused list is not on the disk, and no list was recorded.
        site = os.path.join(w.storage, "__ORVData", SITE_NAME, "__Local")
        for name in ("FileLNew", "FileList"):
            self.assertFalse(os.path.exists(os.path.join(site, name)), name)

        w.update_plan({"faults": []})
        self.assertTrue(w.gather_version(1, agent=self.agent),
                        "the whole list was never taken; the client log ends:\n%s" %
                        "\n".join(w.log_entries()[-30:]))
        self.assertTrue(os.path.exists(os.path.join(site, "FileList")))
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
