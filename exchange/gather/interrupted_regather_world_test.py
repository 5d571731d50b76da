#!/usr/bin/env python3
"""A re-gather stopped, killed, and stopped then killed at random points of its phases, against
a twin that is never interrupted: two real ORVClient agents, each with a test relay of its own
serving the same site of ITEMS one-item message files, three actions signed by the deployment's
operator (each run once) and an analysis of two properties, gather and report it. The site's
next version removes every tenth file (a relevant item each), turns the relevance of the other
files' items both ways, swaps the ids of pairs of files (each id keeps its relevance, so no
report should name it), adds files, signs one action again unchanged, swaps the files of the
other two, and words the analysis anew with a new measure for its second property. The twin
gathers it in one go. The other agent is interrupted ROUNDS times during its gather (SIGTERM,
SIGKILL, SIGTERM and SIGKILL 0 to 0.3 s later, or SIGTERM and SIGKILL as the stop begins to
write its carry, as its removals, merge or adding begin, as its last file arrives or at a
random moment) and started again each time, then left to gather. "The relay's view" of each
agent is its last full report with every report after it applied: both views end with exactly
the new version's relevant items, every removed item reported gone, and the same state of each
action (each field; a moment as kept from the agent's own earlier statement or changed) and
value of each property; the interrupted agent names no item the twin never named (a moved id
reported newly relevant again, say), states no action or value the twin did not state again,
and posts no full report, but after a kill that came once a post had begun (a kill before the
post's end is recorded makes the next report a full one, by the agent's rule, whether the relay
received the report or not) or where another rule of the agent asks for one.

CutsInARow stops the gather in its merge, then cuts the resumed one (a stop, a kill, or a stop
then a kill, in its merge, its adding, its carry or at a random moment); OvertakenByANewerVersion
cuts the gather in its merge and makes a version after it current while the agent is down,
every message file worded anew: the agent started again gathers that one, as the twin does after
the whole of the first. Both use a version that swaps the items of early files with late ones,
so that a merge cut half way has reached one of a pair and not the other.

    interrupted_regather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [CLASS] [unittest
    arguments]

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
from regather_twin import FULL_REPORT, PHASES, SYNCED, TwinRegatherCase  # noqa: E402

ITEMS = int(os.environ.get("ORV_INTERRUPTED_REGATHER_ITEMS", "800"))
ROUNDS = int(os.environ.get("ORV_INTERRUPTED_REGATHER_ROUNDS", "3"))


class RegatherCuts(TwinRegatherCase):
    folder_prefix = "orvclient-interrupted-regather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def carry(self):
        return os.path.join(self.site_folder(), "__Local", "Carried")

    def interrupt(self, rng, port, version, fetched_before, files, phases=None, hows=None):
        """Starts the agent, interrupts its gather at a random point (of PHASES, by one of HOWS
        when given); what was done. FILES: the files the gather fetches."""
        w = self.world
        phase = rng.choice(phases or ["hold", "removals", "merge", "adding", "anywhere"])
        how = rng.choice(hows or ["term", "kill", "term-kill", "term-kill in the carry"])
        counts = {p: w.count(t) for p, t in PHASES.items()}
        synced = w.count(SYNCED % version)
        lines, posted = len(self.diagnostics.read()), len(w.reports())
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
            elif how == "term-kill in the carry":
                # The carry's writing begins by setting the journal aside: the kill comes as
                # soon as it shows, or never when the stop carries nothing.
                journal = os.path.join(self.carry(), "journal")
                deadline = time.monotonic() + 120
                while self.agent.poll() is None and time.monotonic() < deadline:
                    if os.path.exists(journal):
                        self.agent.send_signal(signal.SIGKILL)
                        break
                else:
                    how = "term (no carry to kill in)"
        status = self.agent.wait(600)
        self.agent = None
        if how == "term" and status != 0:
            raise AssertionError(self.shown("a SIGTERM in the %s ended the agent with status %s" %
                                            (phase, status)))
        done = "%s in the %s" % (how, phase)
        if self.killed(status, lines, done):
            # The relay may not hold the report yet, or ever: the agent's rule holds all the same.
            return done + (", in a post whose report the relay holds" if len(w.reports()) >
                           posted else ", in a post whose report the relay does not hold")
        return done

    def seeded(self):
        seed = int(os.environ.get("ORV_INTERRUPTED_REGATHER_SEED", str(os.getpid())))
        print("seed %d" % seed, file=sys.stderr)
        return random.Random(seed)

    def gathered_after(self, port, version, done):
        """The agent started again, until it synchronized VERSION; DONE: what it met before."""
        w = self.world
        self.agent = w.start_agent()
        self.wait_for(self.telling(w, port, version, lambda: w.count(SYNCED % version) >= 1),
                      "the gather after " + ", ".join(done))

    def first_reports_then_stopped(self):
        """The first reports of the agent and its twin (their relays' ports), the agent then
        stopped."""
        ports = self.first_reports()
        self.assertEqual(self.world.stop_agent(self.agent), 0)
        self.agent = None
        return ports

    def alike_then_stopped(self, done):
        """The relay holds the view the twin's holds after DONE; the agent is stopped."""
        self.assert_views_alike(", ".join(done))
        full = sum(1 for r in self.world.reports()[self.reports_before:] if FULL_REPORT in r)
        print("%s: the view of %d relevant and %d removed items as the twin's (%d full reports)"
              % (", ".join(done), len(self.relevant), len(self.gone), full), file=sys.stderr)
        self.assertEqual(self.world.stop_agent(self.agent), 0)
        self.agent = None


class InterruptedRegather(RegatherCuts):
    def test_an_interrupted_regather_leaves_the_relay_the_view_of_one_never_interrupted(self):
        rng = self.seeded()
        port, twin_port = self.first_reports_then_stopped()
        version = self.next_version_made(twin_port)
        # The twin gathered it in one go; the other is interrupted.
        done = [self.interrupt(rng, port, version, self.fetched_before, self.files)
                for _ in range(ROUNDS)]
        self.gathered_after(port, version, done)
        self.alike_then_stopped(done)


class CutsInARow(RegatherCuts):
    def test_a_regather_resumed_after_a_stop_and_cut_again_loses_no_moved_item(self):
        rng = self.seeded()
        port, twin_port = self.first_reports_then_stopped()
        version = self.next_version_made(twin_port, far=True)
        done = [self.interrupt(rng, port, version, self.fetched_before, self.files,
                               phases=["merge"], hows=["term"])]
        done.append(self.interrupt(rng, port, version, self.fetched_before, self.files,
                                   phases=["merge", "adding", "anywhere"]))
        self.gathered_after(port, version, done)
        self.alike_then_stopped(done)


class OvertakenByANewerVersion(RegatherCuts):
    # A file merged before the cut is at neither the version the archive of the newer one
    # starts from nor that version: the agent fetches it alone, and the listed address names
    # a host of the deployment that this world has not.
    local_address = "/local/site/"

    def test_a_regather_cut_with_a_newer_version_current_at_the_restart_loses_no_moved_item(
            self):
        rng = self.seeded()
        port, twin_port = self.first_reports_then_stopped()
        version = self.next_version_made(twin_port, far=True)
        done = [self.interrupt(rng, port, version, self.fetched_before, self.files,
                               phases=["merge"], hows=["term", "kill", "term-kill"])]
        newer = self.newer_version_made(twin_port)
        done.append("version %d current at the restart" % newer)
        self.gathered_after(port, newer, done)
        self.alike_then_stopped(done)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
