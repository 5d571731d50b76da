"""What the world tests of a re-gather against its twin share: a site of one-item message files
beside three actions signed by the deployment's operator (each run once) and an analysis of two
properties; its next version; "the relay's view" of an agent's reports; and a case over two
agents, each with a test relay of its own serving the same site, of which the twin gathers the
next version in one go.

The next version removes every tenth file (a relevant item each), turns the relevance of the
other files' items both ways, swaps the ids of pairs of files (each id keeps its relevance, so
no report should name it), adds files, signs one action again unchanged, swaps the files of the
other two, and words the analysis anew with a new measure for its second property. The relay's
view is the last full report with every report after it applied. Python standard library.

    class Case(TwinRegatherCase):
        items = 800
        def test_it(self):
            port, twin_port = self.first_reports()
            version = self.next_version_made(twin_port)
            ...  # the agent gathers VERSION its own way
            self.assert_views_alike("what was done", allowed_full=False)
"""

import os
import signal

from orvclient_world import (CONTENT, SITE_NAME, World, action_message, bulk_relevant_ids,
                             write_signed_action)
from stopped_agent import TwinAgentCase
from world_case import free_udp_port
import site_maker

FIRST_ID = 10000
ADDED_ID = 20000
PHASES = {"removals": "Gather::SyncSiteByFile deleting files - count: ",
          "merge": "Gather::SyncSiteByFile merging files - count: ",
          "adding": "Gather::SyncSiteByFile adding files - count: "}
SYNCED = "Successful Synchronization with site '%s' (version %%d)" % SITE_NAME
FULL_REPORT = "ReportSequenceRangeStart: 0\r\n"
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
# The lines of the agent's rules that make its next report a full one: a save failed after a
# gather or at a save of the changed sites, the gather's end could not write the list of the
# items gone, a stop could not save a site or left changed files' notations unsaved.
FULL_REPORT_ASKED = (
    "Failed saving site after gather, setup for full report.",
    "Failed saving site, setup for full report.",
    "the list of the items gone could not be written; the next report is a full one",
    "; the next start evaluates its changed files again and sends a full report",
    "; the next start evaluates them again and sends a full report")
# A post begins: a kill from here until its end is recorded makes the next report a full one.
# A failed post's end is followed by a line of its failure; no line follows a posted report's,
# so a kill once such a post began counts.
POSTING = "ReportManager - Attempting to post report"
POST_FAILED = "ReportManager - Post Report "


def added_count(items):
    return max(items // 10, 1)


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


def next_version(world, into_added=0, far=False):
    """(changed {name: bytes}, removed names, added {name: bytes}, the relevant ids, the
    removed ids, the moved ids) of WORLD's site's next version. In the first INTO_ADDED tens
    of files the item of the seventh file moves into an added file of its own and the
    removed first file's item takes its place, each relevant as before; the kept action moves
    into an added file too: the adding takes over what the merge held of them. With FAR the
    fourth file of each ten in the first half swaps its item with the fifth file of the ten
    half the files later, so that a merge cut half way has reached one of each pair and not
    the other, whichever way the id moves."""
    items = world.items
    half = items // 10 // 2
    changed, removed, added = {}, [], {}
    relevant, gone, moved = set(), set(), set()
    for n in range(items):
        name = "item-%06d.zqf" % n
        if n % 10 == 0:
            removed.append(name)
            if n // 10 >= into_added:
                gone.add(str(FIRST_ID + n))
        elif n % 10 == 6 and n // 10 < into_added:
            # Its item moves into an added file, and the removed file's before it takes its
            # place: both relevant, as before.
            changed[name] = message(FIRST_ID + n - 6, True, "Moved item").encode()
            added["added-moved-%06d.zqf" % n] = message(FIRST_ID + n, True,
                                                        "Moved into an added item").encode()
            moved |= {str(FIRST_ID + n - 6), str(FIRST_ID + n)}
            relevant |= {str(FIRST_ID + n - 6), str(FIRST_ID + n)}
        elif far and ((n % 10 == 3 and n // 10 < half) or
                      (n % 10 == 4 and half <= n // 10 < 2 * half)):
            # An early file and a late one swap their items, each id keeping its relevance.
            other = n + half * 10 + 1 if n % 10 == 3 else n - half * 10 - 1
            changed[name] = message(FIRST_ID + other, other % 2 == 0, "Moved far").encode()
            moved.add(str(FIRST_ID + other))
            if other % 2 == 0:
                relevant.add(str(FIRST_ID + other))
        elif not far and n % 10 in (3, 4) and n - n % 10 + 4 < items:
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
    for k in range(added_count(items)):
        added["added-%06d.zqf" % k] = message(ADDED_ID + k, k % 2 == 0, "Added item").encode()
        if k % 2 == 0:
            relevant.add(str(ADDED_ID + k))
    if into_added:
        # The kept action moves into an added file too, its state with it.
        removed.append("action-kept.zqf")
        added["added-action-kept.zqf"] = signed(world, action(KEPT_ACTION))
    else:
        changed["action-kept.zqf"] = signed(world, action(KEPT_ACTION))
    changed["action-one.zqf"] = signed(world, action(SWAPPED_ACTIONS[1]))
    changed["action-two.zqf"] = signed(world, action(SWAPPED_ACTIONS[0]))
    changed["analysis.zqf"] = CONTENT["analysis.zqf"].replace(
        "subject: Client facts", "subject: Client facts, worded anew").replace(
        'length of "ORVClient"', 'length of "ORVClient agent"').encode()
    return changed, removed, added, relevant, gone, moved


def ours(pragle_id, items):
    n = int(pragle_id)
    return FIRST_ID <= n < FIRST_ID + items or ADDED_ID <= n < ADDED_ID + added_count(items)


def view(reports, items=None):
    """{id: relevant} of the relay's view: the last full report (range start 0) and every
    report after it; an item the full report leaves out is gone (False). With ITEMS, only the
    site's items (ours); else every id."""
    state = {}
    for r in reports:
        if FULL_REPORT in r:
            state = {i: False for i in state}
        for line in r.splitlines():
            if line[:1] in "+=-!" and line[1:].isdigit() and (
                    items is None or ours(line[1:], items)):
                state[line[1:]] = line[0] in "+="
    return state


def stated(reports, actions_of=ACTIONS):
    """({action id: its state's fields}, {result id: value}) of the relay's view: the last
    statement of each in the last full report and every report after it; the actions of
    ACTIONS_OF (ids as text)."""
    actions, values = {}, {}
    for r in reports:
        if FULL_REPORT in r:
            actions, values = {}, {}
        for line in r.splitlines():
            head, _, rest = line.partition(": ")
            if head in actions_of and rest.startswith(":"):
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


def named(reports, items):
    return {line[1:] for r in reports for line in r.splitlines()
            if line[:1] in "+=-!" and line[1:].isdigit() and ours(line[1:], items)}


class DiagnosticLog:
    """The lines of a diagnostic log file as it grows, read from where the last read ended."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.lines = []
        self.tail = b""

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                more = f.read()
        except FileNotFoundError:
            return self.lines
        self.offset += len(more)
        parts = (self.tail + more).split(b"\n")
        self.tail = parts.pop()
        self.lines.extend(p.decode("utf-8", "replace") for p in parts)
        return self.lines

    def count(self, text):
        return sum(1 for line in self.read() if text in line)


class TwinRegatherCase(TwinAgentCase):
    """Two worlds of the site above, the agent's (self.world) and its twin's (self.twin), which
    gathers the next version in one go and is never stopped."""

    wait_timeout = 600
    # The relays outlive the test's waits at any load.
    relay_lifetime = 3600
    # A path the relays name as their local address, which the agents then fetch each file
    # from by its name (and no archive), rather than from its listed address; None: the listed
    # addresses and the archives.
    local_address = None
    # Every client-log entry and the debug lines (a post's start among them) in the agent's
    # diagnostic log, which tells the agent's rules that asked for a full report.
    world_settings = dict(TwinAgentCase.world_settings, _ORVClient_EMsg_Detail="10")

    def setUp(self):
        super().setUp()
        # Off the data folder, which a test may fill.
        self.diagnostics = DiagnosticLog(os.path.join(self.world.folder, "diagnostic.log"))
        self.world.settings["_ORVClient_EMsg_File"] = self.diagnostics.path
        # What was done when a kill came once a post had begun; the diagnostic log's lines
        # before the next version.
        self.kills_in_a_post = []
        self.asked_from = 0

    def killed(self, status, lines_before, done):
        """Notes DONE as a kill in a post when STATUS is the agent's end by SIGKILL and the
        diagnostic log's lines after LINES_BEFORE (its length at the agent's start) show a
        post begun and not failed since."""
        posts = [POSTING in line for line in self.diagnostics.read()[lines_before:]
                 if POSTING in line or POST_FAILED in line]
        if status == -signal.SIGKILL and posts and posts[-1]:
            self.kills_in_a_post.append(done)
            return True
        return False

    def full_report_asked(self):
        """The lines since the next version that ask for a full report by the agent's rules,
        and what was done when a kill came in a post."""
        return [line for line in self.diagnostics.read()[self.asked_from:]
                if any(text in line for text in FULL_REPORT_ASKED)] + [
            "a kill in a post: " + done for done in self.kills_in_a_post]

    @classmethod
    def make_world(cls, folder):
        return ActionSiteWorld(cls.program, cls.deployment_base, cls.source, folder, cls.items,
                               items_per_file=1)

    def shown_both(self, figures):
        """FIGURES with the ends of both agents' client logs and output."""
        return "%s\nthe twin's client log ends:\n%s\nthe twin's output ends:\n%s\n%s" % (
            figures, "\n".join(self.twin.log_entries()[-20:]), self.twin.agent_output(20),
            self.shown(""))

    @staticmethod
    def fetched(world):
        return sum(1 for r in world.requests() if r["path"].endswith(".zqf"))

    def first_reports(self, before_start=None):
        """Both relays and agents started (BEFORE_START called in between), until the first
        full reports name every relevant item, the actions ran and the analysis's values are
        in: the agents' notification ports."""
        w, twin = self.world, self.twin
        port, twin_port = free_udp_port(), free_udp_port()
        for world, listen in ((w, port), (twin, twin_port)):
            plan = {"listen_port": listen}
            if self.local_address:
                plan["sites"] = [{"folder": os.path.join(world.folder, "site"),
                                  "archive_headers": True, "local_address": self.local_address}]
            world.start_relay(plan=plan, lifetime=self.relay_lifetime)
        w.make_root()
        twin.make_root()
        if before_start is not None:
            before_start()
        self.agent = w.start_agent()
        self.twin_agent = twin.start_agent()
        first = bulk_relevant_ids(self.items)

        def ran(world):
            actions, values = stated(world.reports())
            return set(actions) == ACTIONS and set(values) == set(RESULTS) and all(
                a.get("s") not in (None, "Running", "Waiting", "Pending")
                for a in actions.values())
        self.wait_for(lambda: w.reported_relevant(first) and twin.reported_relevant(first) and
                      ran(w) and ran(twin),
                      "the first full reports with every relevant item, the actions run and "
                      "the analysis's values")
        return port, twin_port

    def next_version_made(self, twin_port, into_added=0, twin_first=True, far=False):
        """Both sites changed to the next version (next_version's INTO_ADDED and FAR), which
        the twin gathers, before this returns when TWIN_FIRST, else meanwhile (twin_gathered
        waits for it): the agent's version. Records what the views are compared against."""
        w, twin = self.world, self.twin
        self.asked_from = len(self.diagnostics.read())
        self.w_ran, self.twin_ran = stated(w.reports()), stated(twin.reports())
        changed, removed, added, self.relevant, self.gone, self.moved = next_version(
            w, into_added, far)
        # The message files of that version, which a version after it words anew.
        self.items_of_version = {name: text for name, text in {**changed, **added}.items()
                                 if name.startswith(("item-", "added-"))}
        versions = []
        for world in (w, twin):
            versions.append(site_maker.Site(os.path.join(world.folder, "site")).change(
                add=added, change=changed, remove=removed))
        version, twin_version = versions
        self.reports_before, self.twin_before = len(w.reports()), len(twin.reports())
        self.fetched_before = self.fetched(w)
        self.files = len(changed) + len(added)
        self.twin_told = self.telling(twin, twin_port, twin_version,
                                      lambda: twin.count(SYNCED % twin_version) >= 1)
        if twin_first:
            self.twin_gathered()
        else:
            self.twin_told()
        return version

    def twin_gathered(self):
        self.wait_for(self.twin_told, "the twin's gather")

    def newer_version_made(self, twin_port):
        """Both sites changed once more: every message file of the last version worded anew,
        each keeping its item and that item its relevance; the twin gathers it before this
        returns: the agent's version."""
        w, twin = self.world, self.twin
        changed = {name: text.replace(b"subject: ", b"subject: Worded again, ")
                   for name, text in self.items_of_version.items()}
        versions = [site_maker.Site(os.path.join(world.folder, "site")).change(change=changed)
                    for world in (w, twin)]
        version, twin_version = versions
        self.fetched_before = self.fetched(w)
        self.files = len(changed)
        self.wait_for(self.telling(twin, twin_port, twin_version,
                                   lambda: twin.count(SYNCED % twin_version) >= 1),
                      "the twin's gather of the version after")
        return version

    def assert_views_alike(self, done):
        """The relay's view of both agents: exactly the new version's relevant items, every
        removed item reported gone, and the same state of each action and value of each
        property; the agent names no item and states no action or value the twin did not,
        and posts no full report unless one of the agent's rules asked for one since the next
        version (full_report_asked). DONE says what the agent met."""
        w, twin, items = self.world, self.twin, self.items
        relevant, gone = self.relevant, self.gone
        for world, what in ((twin, "the twin"), (w, "the agent")):
            def settled():
                seen = view(world.reports(), items)
                return {i for i, v in seen.items() if v} == relevant and \
                    all(seen.get(i) is False for i in gone)
            try:
                self.wait_for(settled, "%s's view of the new version" % what, timeout=300)
            except AssertionError:
                seen = view(world.reports(), items)
                have = {i for i, v in seen.items() if v}
                raise AssertionError(self.shown_both(
                    "%s after %s: relevant but not in the version %s; relevant in the version "
                    "but not so in the view %s; removed but not reported gone %s" % (
                        what, done, sorted(have - relevant)[:10], sorted(relevant - have)[:10],
                        sorted(i for i in gone if seen.get(i) is not False)[:10])))
        # The actions' states and the analysis's values: the twin's, once its new value is in.
        new_value = str(len("ORVClient agent"))

        def alike():
            return (against(stated(w.reports()), self.w_ran),
                    against(stated(twin.reports()), self.twin_ran))
        try:
            self.wait_for(lambda: stated(twin.reports())[1].get(RESULTS[1]) == new_value and
                          alike()[0] == alike()[1],
                          "the actions' states and the analysis's values as the twin's",
                          timeout=120)
        except AssertionError:
            raise AssertionError(self.shown_both(
                "after %s the agent's actions and analysis values %s; the twin's %s" % (
                    (done,) + alike())))
        # A full report states everything again: the differential ones say what changed.
        full = [r for r in w.reports()[self.reports_before:] if FULL_REPORT in r]
        after = [r for r in w.reports()[self.reports_before:] if r not in full]
        twin_named = named(twin.reports()[self.twin_before:], items)
        extra = named(after, items) - twin_named
        stated_again = restated(after) - restated(twin.reports()[self.twin_before:])
        self.assertFalse(stated_again, self.shown_both(
            "after %s the agent stated actions or values the twin did not: %s" % (
                done, sorted(stated_again))))
        self.assertFalse(extra, self.shown_both(
            "after %s the agent named items the twin never did (moved ids among them: %s): "
            "%s" % (done, sorted(extra & self.moved)[:10], sorted(extra)[:10])))
        asked = self.full_report_asked()
        # Any line that speaks of a full report, to tell a rule this list does not know.
        said = [line for line in self.diagnostics.read()[self.asked_from:]
                if "full report" in line or "full one" in line]
        self.assertFalse(full and not asked, self.shown(
            "after %s a full report hid what the others said; no rule of the agent asked for "
            "one; the lines that speak of a full report since the next version:\n%s" % (
                done, "\n".join(said) or "(none)")))
