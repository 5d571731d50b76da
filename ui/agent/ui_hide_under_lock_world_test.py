#!/usr/bin/env python3
"""A user's hide of an offer while another process holds the action history locked, with the
whole agent: ORVClient as a real process against the test relay and a console user on a
display of the test's own (Xvfb), as ui_world_test.py sets them up, whose UI process is a
stand-in in XORVClientUI's place (the dialogs program shows no offers). The stand-in notes
every "OfferAvailable" it is told with its "Hidden" text, and hides every offer it is told of
once the test's trigger is there ("HideOfferMessage").

- A stop (SIGTERM) while the hide waits for the locked history takes no longer than the same
  stop with the same lock and no hide waiting, measured in the same run, and the offer is
  told hidden after the restart, the history holding it hidden for the user.
- A kill (SIGKILL) in the same state loses the hide no more than the stop does.
- An offer nothing changes is told the stand-in once, not at each of the engine's passes.

    ui_hide_under_lock_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT XORVClientUI
                                     SCREENSHOTS [unittest arguments]

Needs what ui_world_test.py needs.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

import ui_world_test as session  # noqa: E402  (reads the arguments above)
from ui_world_test import NL, USER  # noqa: E402
import offer_stand_in  # noqa: E402

actions = session.actions

OFFER = 605
# The seconds a stop while a hide waits may take beyond the control's.
STOP_MARGIN = 5.0
# The window over which an offer nothing changes is counted, and the most it may be told.
QUIET_WINDOW = 10.0
QUIET_MOST = 2

# Another process that holds the history: "begin exclusive" until its input ends.
HOLDER = r'''
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=120, isolation_level=None)
db.execute("begin exclusive")
print("held", flush=True)
sys.stdin.read()
db.execute("rollback")
'''


class HideUnderALockedHistory(session.UserAtTheConsole):
    """Offer 605 is relevant from the start; the console user's stand-in hides it once told
    to."""

    @staticmethod
    def actions(world):
        return {"offer.zqf": actions.action(
            OFFER, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/offer"\n',
            head="x-offer: 1" + NL + "action-ui-name: Fonts" + NL)}

    def setUp(self):
        session.UserAtTheConsole.setUp(self)
        offer_stand_in.install(self)
        self.holder = None

    def tearDown(self):
        self.release()
        session.UserAtTheConsole.tearDown(self)

    def global_file(self, name):
        return os.path.join(self.world.storage, "__ORVData", "__Global", name)

    def history(self):
        return self.global_file("ActionHistory.db")

    def hold(self):
        self.holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.history()],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.holder.stdout.readline().strip(), "held")

    def release(self):
        if self.holder is not None:
            self.holder.stdin.close()
            self.holder.wait(60)
            self.holder.stdout.close()
            self.holder = None

    def noted(self):
        return offer_stand_in.noted(self)

    def told(self, hidden):
        return "offer %d hidden=%s" % (OFFER, "true" if hidden else "false") in self.noted()

    def hidden_in_the_history(self):
        return offer_stand_in.hidden_in(self.history(), OFFER, USER)

    def story(self):
        notes = "\n".join(self.noted()[-20:]) or "(none)"
        return "the stand-in noted:\n%s\nthe client log ends:\n%s\nthe agent's output ends:\n%s" % (
            notes, "\n".join(self.world.log_entries()[-30:]), self.world.agent_output())

    def started_and_told(self, hidden=False):
        """Starts the agent with fresh notes and waits until the stand-in is told the offer."""
        if os.path.exists(self.notes):
            os.unlink(self.notes)
        self.start()
        self.wait_for(lambda: os.path.exists(self.history()), "the history")
        self.wait_for(lambda: self.told(hidden),
                      "the offer told %s\n" % ("hidden" if hidden else "shown") + self.story())

    def ended_by(self, sig):
        """Signals the agent, waits for its end; the seconds that took."""
        started = time.monotonic()
        status = self.world.stop_agent(self.agent, sig)
        seconds = time.monotonic() - started
        if sig == signal.SIGTERM:
            self.assertEqual(status, 0, self.story())
        return seconds

    def hide_waiting(self):
        """The history held by another process, the user hides the offer; returns once the
        agent has the hide (its pending record holds it)."""
        self.hold()
        open(self.trigger, "w").close()
        self.wait_for(lambda: "hid %d" % OFFER in self.noted(), "the hide\n" + self.story())
        record = self.global_file("__PendingOfferHides")

        def recorded():
            try:
                with open(record) as f:
                    return "<OfferID>%d</OfferID>" % OFFER in f.read()
            except FileNotFoundError:
                return False
        self.wait_for(recorded, "the hide with the agent\n" + self.story())
        os.unlink(self.trigger)  # the next stand-in hides nothing itself

    def test_a_stop_while_a_hide_waits_for_a_locked_history_ends_at_once_and_keeps_the_hide(self):
        # The control: the same lock, no hide waiting.
        self.started_and_told()
        self.hold()
        control = self.ended_by(signal.SIGTERM)
        self.release()

        self.started_and_told()
        self.hide_waiting()
        waiting = self.ended_by(signal.SIGTERM)
        self.release()
        self.assertLess(waiting, control + STOP_MARGIN,
                        "the stop took %.2f s, the control's %.2f s\n%s" % (
                            waiting, control, self.story()))

        self.started_and_told(hidden=True)
        self.wait_for(lambda: self.hidden_in_the_history(),
                      "the offer hidden for %s in the history\n" % USER + self.story())
        self.stop()

    def test_a_kill_while_a_hide_waits_for_a_locked_history_loses_no_hide(self):
        self.started_and_told()
        self.hide_waiting()
        self.ended_by(signal.SIGKILL)
        self.release()

        self.started_and_told(hidden=True)
        self.assertNotIn("offer %d hidden=false" % OFFER, self.noted(), self.story())
        self.wait_for(lambda: self.hidden_in_the_history(),
                      "the offer hidden for %s in the history\n" % USER + self.story())
        self.stop()

    def test_an_offer_nothing_changes_is_told_once(self):
        self.started_and_told()
        first = len(self.noted())
        ends = time.monotonic() + QUIET_WINDOW
        while time.monotonic() < ends:
            self.assertIsNone(self.agent.poll(), self.story())
            time.sleep(0.5)
        told = [line for line in self.noted()[first:] if line.startswith("offer %d " % OFFER)]
        self.assertLessEqual(len(told), QUIET_MOST,
                             "told %d times in %.0f s\n%s" % (len(told), QUIET_WINDOW,
                                                               self.story()))
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
