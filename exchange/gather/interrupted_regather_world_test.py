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
and posts no full report, but after a kill that came once it had posted a report (a kill before
the post's end is recorded makes the next report a full one, by the agent's rule).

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
from orvclient_world import (CONTENT, SITE_NAME, World, action_message,  # noqa: E402
                             bulk_relevant_ids, write_signed_action)
from stopped_agent import TwinAgentCase  # noqa: E402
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
# Actions signed by the deployment's operator, each run once under the first version: the
# next one signs the first again, unchanged, and swaps the files of the other two.
KEPT_ACTION, SWAPPED_ACTIONS = 9001, (9002, 9003)
ACTION_FILES = {"action-kept.zqf": KEPT_ACTION, "action-one.zqf": SWAPPED_ACTIONS[0],
                "action-two.zqf": SWAPPED_ACTIONS[1]}
ACTIONS = {str(KEPT_ACTION)} | {str(a) for a in SWAPPED_ACTIONS}
# The state's fields that hold a moment of the agent's own run: compared with the same agent's
# before the next version, as kept or changed.
MOMENTS = ("pt", "ct", "ast", "lat", "lct")
# The result ids of the site's analysis (its two properties); the next version words it anew
# and changes what its second property measures.
RESULTS = ("1031", "1032")


def action(pragle_id):
    return action_message(pragle_id, 'wait /bin/sh -c "exit 0"\n', "true",
                          "Run once %d" % pragle_id)


class ActionSiteWorld(World):
    """The world's site with the actions of ACTION_FILES beside its analysis and items."""

    def add_content(self, content, deployment):
        for name, pragle_id in ACTION_FILES.items():
            write_signed_action(os.path.join(content, name), action(pragle_id), deployment)


def signed(world, message):
    """The bytes of the action MESSAGE signed by WORLD's deployment operator."""
    path = os.path.join(world.folder, "signing.zqf")
    write_signed_action(path, message, os.path.join(world.folder, "deployment"))
    with open(path, "rb") as f:
        return f.read()


def message(pragle_id, relevant, words):
    return ("content-type: text/plain\r\nx-pragle-id: %d\r\nsubject: %s %d\r\n"
            "x-relevant-when: %s\r\n\r\n%s %d.\r\n" %
            (pragle_id, words, pragle_id, "true" if relevant else "false", words, pragle_id))


def next_version(world):
    """(changed {name: bytes}, removed names, added {name: bytes}, the relevant ids, the
    removed ids, the moved ids) of WORLD's site's next version."""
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
    changed["action-kept.zqf"] = signed(world, action(KEPT_ACTION))
    changed["action-one.zqf"] = signed(world, action(SWAPPED_ACTIONS[1]))
    changed["action-two.zqf"] = signed(world, action(SWAPPED_ACTIONS[0]))
    changed["analysis.zqf"] = CONTENT["analysis.zqf"].replace(
        "subject: Client facts", "subject: Client facts, worded anew").replace(
        'length of "ORVClient"', 'length of "ORVClient agent"').encode()
    return changed, removed, added, relevant, gone, moved


def ours(pragle_id):
    n = int(pragle_id)
    return FIRST_ID <= n < FIRST_ID + ITEMS or ADDED_ID <= n < ADDED_ID + ADDED


def view(reports):
    """{id: relevant} of the relay's view: the last full report (range start 0) and every
    report after it; an item the full report leaves out is gone (False)."""
    state = {}
    for r in reports:
        if "ReportSequenceRangeStart: 0\r\n" in r:
            state = {i: False for i in state}
        for line in r.splitlines():
            if line[:1] in "+=-!" and line[1:].isdigit() and ours(line[1:]):
                state[line[1:]] = line[0] in "+="
    return state


def stated(reports):
    """({action id: its state's fields}, {result id: value}) of the relay's view: the last
    statement of each in the last full report and every report after it."""
    actions, values = {}, {}
    for r in reports:
        if "ReportSequenceRangeStart: 0\r\n" in r:
            actions, values = {}, {}
        for line in r.splitlines():
            head, _, rest = line.partition(": ")
            if head in ACTIONS and rest.startswith(":"):
                fields = dict(p.split("=", 1) for p in rest.split(":") if "=" in p)
                actions[head] = fields
            elif head in RESULTS:
                values[head] = rest
    return actions, values


def against(now, before):
    """stated()'s NOW with each moment of an action's state told as kept from BEFORE (the
    same agent's, earlier) or changed."""
    actions, values = now
    return ({a: {k: ("kept" if before[0].get(a, {}).get(k) == v else "changed")
                 if k in MOMENTS else v for k, v in fields.items()}
             for a, fields in actions.items()}, values)


def restated(reports):
    """The actions and result ids the reports state."""
    return {line.partition(": ")[0] for r in reports for line in r.splitlines()
            if line.partition(": ")[0] in ACTIONS or line.partition(": ")[0] in RESULTS}


def named(reports):
    return {line[1:] for r in reports for line in r.splitlines()
            if line[:1] in "+=-!" and line[1:].isdigit() and ours(line[1:])}


class InterruptedRegather(TwinAgentCase):
    folder_prefix = "orvclient-interrupted-regather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE
    wait_timeout = 600

    @classmethod
    def make_world(cls, folder):
        return ActionSiteWorld(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS, items_per_file=1)

    def shown_both(self, figures):
        return "%s\nthe twin's client log ends:\n%s\n%s" % (
            figures, "\n".join(self.twin.log_entries()[-20:]), self.shown(""))

    # Whether an interruption killed the agent after it had posted a report.
    killed_after_post = False

    def carry(self):
        return os.path.join(self.site_folder(), "__Local", "Carried")

    def interrupt(self, rng, port, version, fetched_before, files):
        """Starts the agent, interrupts its gather at a random point; what was done. FILES:
        the files the gather fetches."""
        w = self.world
        phase = rng.choice(["hold", "removals", "merge", "adding", "anywhere"])
        how = rng.choice(["term", "kill", "term-kill", "term-kill in the carry"])
        counts = {p: w.count(t) for p, t in PHASES.items()}
        synced = w.count(SYNCED % version)
        posted = len(w.reports())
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
        if status == -signal.SIGKILL and len(w.reports()) > posted:
            # The gather had ended and a report was posted: a kill before the post's end is
            # recorded makes the next report a full one, by the agent's rule.
            self.killed_after_post = True
            return "%s in the %s, after a report" % (how, phase)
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

        def ran(world):
            actions, values = stated(world.reports())
            return set(actions) == ACTIONS and set(values) == set(RESULTS) and all(
                a.get("s") not in (None, "Running", "Waiting", "Pending")
                for a in actions.values())
        self.wait_for(lambda: w.reported_relevant(first) and twin.reported_relevant(first) and
                      ran(w) and ran(twin),
                      "the first full reports with every relevant item, the actions run and "
                      "the analysis's values")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        w_ran, twin_ran = stated(w.reports()), stated(twin.reports())

        changed, removed, added, relevant, gone, moved = next_version(w)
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
        files = len(changed) + len(added)
        done = [self.interrupt(rng, port, version, fetched_before, files)
                for _ in range(ROUNDS)]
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
        # The actions' states and the analysis's values: the twin's, once its new value is in.
        new_value = str(len("ORVClient agent"))

        def alike():
            return against(stated(w.reports()), w_ran), against(stated(twin.reports()), twin_ran)
        try:
            self.wait_for(lambda: stated(twin.reports())[1].get(RESULTS[1]) == new_value and
                          alike()[0] == alike()[1],
                          "the actions' states and the analysis's values as the twin's",
                          timeout=120)
        except AssertionError:
            raise AssertionError(self.shown_both(
                "after %s the interrupted agent's actions and analysis values %s; the twin's "
                "%s" % ((", ".join(done),) + alike())))
        # A full report states everything again: the differential ones say what changed.
        full = [r for r in w.reports()[reports_before:] if "ReportSequenceRangeStart: 0\r\n" in r]
        after = [r for r in w.reports()[reports_before:] if r not in full]
        twin_named = named(twin.reports()[twin_before:])
        extra = named(after) - twin_named
        stated_again = restated(after) - restated(twin.reports()[twin_before:])
        self.assertFalse(stated_again, self.shown_both(
            "after %s the interrupted agent stated actions or values the twin did not: %s" % (
                ", ".join(done), sorted(stated_again))))
        self.assertFalse(extra, self.shown_both(
            "after %s the interrupted agent named items the twin never did (moved ids among "
            "them: %s): %s" % (", ".join(done), sorted(extra & moved)[:10], sorted(extra)[:10])))
        self.assertFalse(full and not self.killed_after_post,
                         self.shown("after %s a full report hid what the others said" %
                                    ", ".join(done)))
        print("%s: the view of %d relevant and %d removed items as the twin's" %
              (", ".join(done), len(relevant), len(gone)), file=sys.stderr)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
