"""What the world tests of a stop in the middle of a long gather share: a world of ITEMS
one-item message files, the agent's stop timed from its SIGTERM, the stop's bound, and a twin
agent never stopped to compare with.

The bound is 10 s, or, on a machine so busy that the same agent's stop after a report (the
control, measured in the same run) takes longer than a quiet machine's 7 s, 10 s and what the
control took beyond them. Python standard library.
"""

import os
import signal
import subprocess
import time

from orvclient_world import SITE_NAME, World, relay_notify
from world_case import WorldCase

STOP_BOUND = 10.0
# A quiet machine's stop of the agent after its first report: 3.2 to 7.0 s.
QUIET_CONTROL = 7.0
# How long a stop is waited for before the test fails.
STOP_WAIT = 600


class StoppedAgentCase(WorldCase):
    # The world's one-item message files; PROGRAM, DEPLOYMENT_BASE and SOURCE as the test
    # was given them.
    items = 0
    program = deployment_base = source = None
    wait_timeout = 900
    world_settings = {
        "_ORVClient_Log_MaxSize": str(256 << 20),
        "_ORVClient_Report_MinimumInterval": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return World(cls.program, cls.deployment_base, cls.source, folder, cls.items,
                     items_per_file=1)

    def site_folder(self):
        return os.path.join(self.world.storage, "__ORVData", SITE_NAME)

    def stop_seconds(self):
        """SIGTERM to the agent: the seconds to its end, and its status."""
        start = time.monotonic()
        self.agent.send_signal(signal.SIGTERM)
        try:
            status = self.agent.wait(STOP_WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(self.shown("the agent had not ended %d s after its SIGTERM" %
                                            STOP_WAIT)) from None
        return time.monotonic() - start, status

    @staticmethod
    def stop_bound(control):
        return STOP_BOUND + max(0.0, control - QUIET_CONTROL)

    def shown(self, figures):
        """FIGURES with the end of the client log and of the agent's output."""
        w = self.world
        return "%s\nthe client log ends:\n%s\nthe agent's output ends:\n%s" % (
            figures, "\n".join(w.log_entries()[-40:]), w.agent_output())

    @staticmethod
    def telling(world, port, version, predicate):
        """PREDICATE, telling WORLD's agent (its notification PORT) of VERSION first and again
        every 15 s while it does not hold (a datagram may be lost, or come while the listener
        reopens its socket)."""
        told = [None]

        def check():
            if predicate():
                return True
            if told[0] is None or time.monotonic() - told[0] > 15:
                world.notify(port, relay_notify.short(
                    int(time.monotonic() * 1000) % 1000000, relay_notify.GATHER_ACTION, version))
                told[0] = time.monotonic()
            return False
        return check


class TwinAgentCase(StoppedAgentCase):
    """A stopped agent beside its twin: an agent of a world, relay and data folder of its own
    (self.twin, self.twin_agent once started) that meets the same versions and is never
    stopped, so that what the relay is told by both can be compared."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.twin = cls.make_world(os.path.join(cls.folder, "twin"))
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
