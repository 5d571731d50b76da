#!/usr/bin/env python3
"""When the running ORVClient posts the report of a change, as the test relay receives it.

The report step after an evaluation pass runs while a change waits, and then only the
minimum report interval since the last post and the retry timer hold it back: an attempt
that found nothing, or that the interval refused, holds back none after it.

  ChangeLongAfterAPost       a change 65 s after a post (interval 60) goes in its pass
  ChangeWithinTheInterval    a change 30 s after a post (interval 60) goes when the interval
                             since the post ends
  GatherActionWithinTheInterval  a GatherAction command 42 s after a post (interval 60): its
                             report when the interval since the post ends
  ActionEndingAfterAGather   an action that ends 12 s after a gather command (interval 60):
                             its final state one interval after the last post
  RetryAfterARefusedPost     a post the relay answers with an error (interval 60): the next
                             attempt 60 to 90 s after it
  WaitingOutTheInterval      a change 30 s after a post (interval 60): the report step is
                             entered once or twice while it waits, not at every pass
  ForcedReportAtTheRetryTimer  an action that starts and ends and a ForceRefresh while a
                             refused post's retry timer runs: the forced report waits for the
                             timer without the step being entered at every pass

A post's time is when the relay wrote its record (within milliseconds of its arrival). Each
case allows 2 s. A post due at an interval's end goes in the first pass after it, so that a
busy machine's longer passes make it later: the cases measuring one allow, beyond the 2 s,
what the same run's control took, a change long after a post to the post holding it (the
first pass after a moment too). The classes run as separate tests, side by side; each takes
minutes.

    report_timing_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest args]

Python standard library.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
sys.path.insert(0, os.path.join(sys.argv[4], "testing/relay"))
from action_world_test import (ActionsOfTheAgent, SIGNER, action, item,  # noqa: E402
                               out, toggle)
from world_case import free_udp_port  # noqa: E402
import relay_notify  # noqa: E402
import site_maker  # noqa: E402

ITEM = 901
SLACK = 2.0


class ReportTimes(ActionsOfTheAgent):
    """Item ITEM is relevant while the file "flip" exists; the agent listens for the relay's
    notifications. INTERVAL is the minimum report interval of the class."""

    INTERVAL = 60
    wait_timeout = 300

    @classmethod
    def setUpClass(cls):
        cls.world_settings = dict(ActionsOfTheAgent.world_settings,
                                  _ORVClient_Report_MinimumInterval=str(cls.INTERVAL))
        super().setUpClass()

    @staticmethod
    def actions(world):
        return {"flip.zqf": item(ITEM, 'exists file "%s"' % out(world, "flip"))}

    def plan(self):
        self.listen_port = free_udp_port()
        return {"listen_port": self.listen_port}

    def posts(self):
        """(time, text, record) of each report post the relay received, oldest first."""
        found = []
        for r in self.world.requests():
            if r["method"] != "POST" or not r["path"].endswith("PostResults.exe"):
                continue
            name = os.path.join(self.world.records, "request-%04d" % r["index"])
            try:
                when = os.stat(name + ".json").st_mtime
                with open(name + ".body", "rb") as f:
                    text = self.world.decode_report(f.read())
            except OSError:
                continue
            found.append((when, text, r))
        return found

    def settled(self, quiet=8.0):
        """Starts the agent, waits for its first full report and then until no post came for
        QUIET seconds; the time of the last post."""
        self.start()
        self.wait_for(lambda: self.world.count("Full Report posted successfully"),
                      "the first report")
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")

        def quiet_since_last():
            posts = self.posts()
            return posts and time.time() - posts[-1][0] >= quiet
        self.wait_for(quiet_since_last, "%g s without a post" % quiet)
        return self.posts()[-1][0]

    def until(self, moment):
        """Waits (bounded) until the wall clock reaches MOMENT."""
        self.wait_for(lambda: time.time() >= moment, "the clock at %.1f" % moment,
                      timeout=moment - time.time() + 30)

    def post_holding(self, text, after):
        """Waits for the first post after AFTER that holds TEXT; (its time, every post after
        AFTER up to and including it)."""
        found = []

        def holds():
            later = [p for p in self.posts() if p[0] > after]
            for k, p in enumerate(later):
                if text in p[1]:
                    found[:] = [p[0], later[:k + 1]]
                    return True
            return False
        self.wait_for(holds, "a post holding %r" % text.strip())
        return found[0], found[1]

    def flip(self):
        open(out(self.world, "flip"), "w").close()
        return time.time()

    def control(self):
        """The same run's control: once no post came for an interval and 5 s, the seconds from
        a change of ITEM's relevance to the post holding it (one pass, as ChangeLongAfterAPost
        shows)."""
        self.wait_for(lambda: time.time() - self.posts()[-1][0] >= self.INTERVAL + 5,
                      "%d s without a post" % (self.INTERVAL + 5), timeout=self.INTERVAL + 60)
        after = self.posts()[-1][0]
        line = toggle(out(self.world, "flip"), ITEM)
        changed = time.time()
        when, _ = self.post_holding(line, after)
        return when - changed

    def at_the_interval(self, case, late):
        """Checks that a post due at the interval's end came LATE seconds after the last post:
        not before the interval's end, and within SLACK after it beyond what the control took."""
        control = self.control()
        bound = self.INTERVAL + SLACK + control
        self.report(case, late, "%d..%.2f, control %.2f s" % (self.INTERVAL, bound, control))
        self.assertGreaterEqual(late, self.INTERVAL)
        self.assertLessEqual(late, bound)

    def report(self, case, measured, bound):
        """Writes a measured time (seconds) or, an int, a count, with its bound."""
        value = "%d" % measured if isinstance(measured, int) else "%.2f s" % measured
        sys.stderr.write("%s: %s = %s (bound %s)\n" % (type(self).__name__, case, value, bound))


class ChangeLongAfterAPost(ReportTimes):
    folder_prefix = "orvclient-report-time-late-"

    def test_a_change_65_s_after_a_post_goes_in_its_pass(self):
        posted = self.settled()
        self.until(posted + 65)
        changed = self.flip()
        when, between = self.post_holding("+%d\r\n" % ITEM, posted)
        self.report("post - change", when - changed, "<= %g" % SLACK)
        self.assertEqual(len(between), 1, "another post came between")
        self.assertLessEqual(when - changed, SLACK)
        self.stop()


class ChangeWithinTheInterval(ReportTimes):
    folder_prefix = "orvclient-report-time-within-"

    def test_a_change_half_an_interval_after_a_post_goes_at_the_interval(self):
        posted = self.settled()
        self.until(posted + self.INTERVAL / 2)
        self.flip()
        when, between = self.post_holding("+%d\r\n" % ITEM, posted)
        self.assertEqual(len(between), 1, "another post came between")
        self.at_the_interval("post - last post", when - posted)
        self.stop()


class WaitingOutTheInterval(ReportTimes):
    """A change 30 s after a post (interval 60), the diagnostic log at detail 1000: the step
    waits for the interval's end instead of being entered and refused at every pass, and the
    change still goes when the interval since the post ends."""
    folder_prefix = "orvclient-report-time-quiet-"
    ENTERED = "Entering Reporting Logic."
    REFUSED = ("Not sending report because client minimum report interval has not yet been "
               "reached.")
    DIAGNOSTIC = {"_ORVClient_EMsg_Detail": "1000"}

    def setUp(self):
        ReportTimes.setUp(self)
        self.world.settings.update(self.DIAGNOSTIC,
                                   _ORVClient_EMsg_File=self.world.diagnostic_log())
        self.world.write_settings()

    def tearDown(self):
        ReportTimes.tearDown(self)
        for name in list(self.DIAGNOSTIC) + ["_ORVClient_EMsg_File"]:
            self.world.settings.pop(name, None)

    def test_the_step_waits_for_the_interval_without_entering_at_every_pass(self):
        posted = self.settled()
        self.until(posted + self.INTERVAL / 2)
        count = self.world.diagnostic_count
        entered, refused = count(self.ENTERED), count(self.REFUSED)
        self.flip()
        when, between = self.post_holding("+%d\r\n" % ITEM, posted)
        entered = count(self.ENTERED) - entered
        refused = count(self.REFUSED) - refused
        self.report("steps entered while the change waited", entered, "<= 2")
        self.report("refusals at the interval's gate", refused, "<= 1")
        self.assertEqual(len(between), 1, "another post came between")
        # The post's own entry, and at most one of the loop's own attempt per interval.
        self.assertGreaterEqual(entered, 1, "no entry logged: is the detail too low?")
        self.assertLessEqual(entered, 2)
        self.assertLessEqual(refused, 1)
        self.at_the_interval("post - last post", when - posted)
        self.stop()


def signed_item(world, pragle_id, text, name):
    """The message TEXT signed by the deployment's operator, as file NAME below the root."""
    dep = os.path.join(world.folder, "deployment")
    plain = os.path.join(world.root, name + ".plain")
    with open(plain, "w", newline="") as f:
        f.write(text)
    target = os.path.join(world.root, name)
    subprocess.run([SIGNER, os.path.join(dep, "operator.pem"), os.path.join(dep, "operator.key"),
                    os.path.join(dep, "owner-chain.pem"), plain, target],
                   check=True, capture_output=True, timeout=120)
    return target


def add_waiting_action(world, action_id):
    """Adds to the site, as act.zqf, the action ACTION_ID that touches out/started and runs
    until out/release exists; the site's new version."""
    script = ('wait /bin/sh -c "touch $ORVClientSystemRoot/out/started; '
              'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done"\n')
    site = site_maker.Site(os.path.join(world.folder, "site"))
    version = site.version + 1
    site.change(add={"act.zqf": signed_item(
        world, action_id,
        action(action_id, script, relevance='not exists file "%s"' % out(world, "release"),
               head="x-velkor-minimum-required-client-version: 7.0.0.0\r\n"), "act.zqf")})
    return version


class GatherActionWithinTheInterval(ReportTimes):
    folder_prefix = "orvclient-report-time-gather-"
    NEW = 902

    def test_the_report_of_a_gather_goes_at_the_interval_since_the_post(self):
        posted = self.settled()
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        version = site.version + 1
        site.change(add={"new.zqf": signed_item(self.world, self.NEW, item(self.NEW, "true"),
                                                "new.zqf")})
        self.until(posted + self.INTERVAL * 0.7)
        self.world.notify(self.listen_port,
                          relay_notify.short(9021, relay_notify.GATHER_ACTION, version))
        when, between = self.post_holding("+%d\r\n" % self.NEW, posted)
        self.assertTrue(self.lines("(version %d)" % version), "the gather")
        self.assertEqual(len(between), 1, "another post came between")
        self.at_the_interval("post - last post", when - posted)
        self.stop()


class ActionEndingAfterAGather(ReportTimes):
    """A new version brings an action that runs until the test releases it, 0.2 of an
    interval after the gather command."""
    folder_prefix = "orvclient-report-time-action-"
    ACTION = 903

    def test_the_final_state_goes_one_interval_after_the_last_post(self):
        posted = self.settled()
        version = add_waiting_action(self.world, self.ACTION)
        self.until(posted + 1)
        self.world.notify(self.listen_port,
                          relay_notify.short(9031, relay_notify.GATHER_ACTION, version))
        commanded = time.time()
        self.wait_for(lambda: os.path.exists(out(self.world, "started")), "the action's start")
        self.until(commanded + self.INTERVAL * 0.2)
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % self.ACTION),
                      "the action's end")
        ended = time.time()
        posts = [p for p in self.posts() if p[0] <= ended]
        last = posts[-1][0]

        def final(p):
            for line in p[1].split("\r\n"):
                if line.startswith("%d: :" % self.ACTION):
                    state = dict(x.split("=", 1) for x in line.split(":")[2:] if "=" in x)
                    if state.get("s") not in (None, "Running"):
                        return True
            return False
        self.wait_for(lambda: [p for p in self.posts() if p[0] > last and final(p)],
                      "the report of the action's final state")
        when = [p for p in self.posts() if p[0] > last and final(p)][0][0]
        self.report("final state - end", when - ended, "")
        self.at_the_interval("final state - last post", when - last)
        self.stop()


class RetryAfterARefusedPost(ReportTimes):
    folder_prefix = "orvclient-report-time-retry-"

    def test_a_refused_post_is_tried_again_60_to_90_s_later(self):
        posted = self.settled()
        self.world.update_plan({"faults": [{"match": "report", "kind": "status",
                                            "status": 500}]})
        self.until(posted + self.INTERVAL + 1)
        self.flip()
        failed, _ = self.post_holding("+%d\r\n" % ITEM, posted)
        taken = self.world.count("Report posted successfully")
        again, _ = self.post_holding("+%d\r\n" % ITEM, failed)
        self.report("retry - failure", again - failed, "60..%g" % (90 + SLACK))
        self.assertGreaterEqual(again - failed, 60)
        self.assertLessEqual(again - failed, 90 + SLACK)
        self.wait_for(lambda: self.world.count("Report posted successfully") > taken,
                      "the retried post taken")
        self.stop()


class ForcedReportAtTheRetryTimer(ReportTimes):
    """A post the relay refuses arms the retry timer; an action then starts and ends, and the
    relay's ForceRefresh forces a report. The diagnostic log at detail 1000 counts the report
    step's entries from the refused post to the retried one."""
    folder_prefix = "orvclient-report-time-forced-"
    ACTION = 904
    ENTERED = WaitingOutTheInterval.ENTERED
    WAITING = "Not sending report; waiting for retry interval to timeout."
    DIAGNOSTIC = WaitingOutTheInterval.DIAGNOSTIC
    setUp = WaitingOutTheInterval.setUp
    tearDown = WaitingOutTheInterval.tearDown

    def test_a_forced_report_waits_for_the_retry_timer_without_entering_at_every_pass(self):
        posted = self.settled()
        self.world.update_plan({"faults": [{"match": "report", "kind": "status",
                                            "status": 500}]})
        self.until(posted + self.INTERVAL + 1)
        count = self.world.diagnostic_count
        self.flip()
        failed, _ = self.post_holding("+%d\r\n" % ITEM, posted)
        entered, waiting = count(self.ENTERED), count(self.WAITING)
        self.world.update_plan({"faults": []})
        version = add_waiting_action(self.world, self.ACTION)
        self.world.notify(self.listen_port,
                          relay_notify.short(9041, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: os.path.exists(out(self.world, "started")), "the action's start")
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % self.ACTION),
                      "the action's end")
        # The relay's ForceRefresh forces the report.
        self.world.notify(self.listen_port,
                          relay_notify.short(9042, relay_notify.FORCE_REFRESH, version))
        self.wait_for(lambda: self.lines("ForceRefresh command received"), "the ForceRefresh")
        forced = time.time()
        retried, _ = self.post_holding("", failed)
        self.assertLess(forced, retried, "the report was forced after the retried post")
        entered = count(self.ENTERED) - entered
        waiting = count(self.WAITING) - waiting
        self.report("steps entered during the retry wait", entered, "<= 12")
        self.report("refusals at the retry timer", waiting, "<= 3")
        self.report("retry - failure", retried - failed, "60..%g" % (90 + SLACK))
        # The retried post's own entry, the ForceRefresh's own attempt, the action's, the
        # loop's own attempt once an interval before the force, and the full report's waits
        # for an evaluation that completes (a few, 1 to 4 seen): not one at every pass (over
        # 8,000 when the force let the step through the timer's gate).
        self.assertGreaterEqual(entered, 1, "no entry logged: is the detail too low?")
        self.assertLessEqual(entered, 12)
        self.assertLessEqual(waiting, 3)
        self.assertGreaterEqual(retried - failed, 60)
        self.assertLessEqual(retried - failed, 90 + SLACK)
        self.wait_for(lambda: [p for p in self.posts()
                               if p[0] >= retried and "%d: :" % self.ACTION in p[1]],
                      "a post holding the action's state")
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
