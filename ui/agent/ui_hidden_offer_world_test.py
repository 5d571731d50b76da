#!/usr/bin/env python3
"""A user's hide of an offer with the whole agent: ORVClient as a real process against the test
relay and a console user, as ui_world_test.py sets them up, whose UI process is a stand-in in
XORVClientUI's place (the dialogs program shows no offers): it hides every offer it is told of
at once ("HideOfferMessage"), then asks for that offer's progress, whose answer says that the
agent has handled the hide. The action history is marked immutable while the agent starts
(the dialogs' side then holds no history), and the mark is lifted once the hide was handled:
the history then holds the offer hidden for the user, as it does when the dialogs held a
history all along.

    ui_hidden_offer_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT XORVClientUI
                                  SCREENSHOTS [unittest arguments]

Needs what ui_world_test.py needs, and chattr with a file system that keeps its marks (root).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ui_world_test as session  # noqa: E402  (reads the arguments above)
from ui_world_test import NL, USER  # noqa: E402
from world_case import require  # noqa: E402
import offer_stand_in  # noqa: E402

actions = session.actions

OFFER = 540


def chattr_keeps_marks(folder):
    """Whether chattr +i makes a file of the folder refuse to be opened for writing."""
    if os.geteuid() != 0 or shutil.which("chattr") is None:
        return False
    probe = tempfile.NamedTemporaryFile(dir=folder, delete=False)
    probe.close()
    try:
        if subprocess.run(["chattr", "+i", probe.name], capture_output=True).returncode != 0:
            return False
        try:
            open(probe.name, "a").close()
            return False
        except PermissionError:
            return True
        finally:
            subprocess.run(["chattr", "-i", probe.name], check=True)
    finally:
        os.unlink(probe.name)


class HiddenWhileNoHistory(session.UserAtTheConsole):
    """Offer 540 is relevant from the start; the console user's stand-in hides it once told."""

    @staticmethod
    def actions(world):
        return {"offer.zqf": actions.action(
            OFFER, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/offer"\n',
            head="x-offer: 1" + NL + "action-ui-name: Fonts" + NL)}

    @classmethod
    def setUpClass(cls):
        super(HiddenWhileNoHistory, cls).setUpClass()
        require(chattr_keeps_marks(cls.folder),
                "root, chattr and a file system that keeps its marks, to make the history "
                "refuse writes")

    def setUp(self):
        session.UserAtTheConsole.setUp(self)
        offer_stand_in.install(self, ask_progress=True)
        self.marked = False

    def tearDown(self):
        if self.marked:
            self.set_mark(False)
        session.UserAtTheConsole.tearDown(self)

    def history(self):
        return os.path.join(self.world.storage, "__ORVData", "__Global", "ActionHistory.db")

    def set_mark(self, on):
        subprocess.run(["chattr", "+i" if on else "-i", self.history()], check=True)
        self.marked = on

    def noted(self, line):
        return line in offer_stand_in.noted(self)

    def told(self):
        """Whether the stand-in was told the offer (hidden or not)."""
        return any(line.startswith("offer %d " % OFFER) for line in offer_stand_in.noted(self))

    def hidden_for_the_user(self):
        return offer_stand_in.hidden_in(self.history(), OFFER, USER)

    def story(self):
        try:
            with open(self.notes) as f:
                notes = f.read()
        except FileNotFoundError:
            notes = "(none)\n"
        return "the stand-in noted:\n%sthe client log ends:\n%s\nthe agent's output ends:\n%s" % (
            notes, "\n".join(self.world.log_entries()[-30:]), self.world.agent_output())

    def hides(self, marked):
        """The agent makes its history and stops; with marked the history is marked immutable,
        so that the dialogs' side starts without it. The mark goes, the engine opens the
        history and the offer reaches the user; the mark comes back, so that the dialogs'
        side cannot take a write whether it opened the history meanwhile or not, and the user
        hides the offer. Once the hide is handled the mark goes for good: the history holds
        the offer hidden for the user, as when no mark was ever made."""
        self.start()
        self.wait_for(lambda: os.path.exists(self.history()), "the history")
        self.wait_for(self.told, "the offer\n" + self.story())
        self.stop()
        os.unlink(self.notes)
        if marked:
            self.set_mark(True)
        self.start()
        if marked:
            self.wait_for(lambda: self.lines("ActionHistoryIO failed to initialize: "),
                          "the dialogs' side without its history\n" + self.story())
            self.set_mark(False)
        self.wait_for(self.told, "the offer\n" + self.story())
        if marked:
            self.set_mark(True)
        open(self.trigger, "w").close()
        self.wait_for(lambda: self.noted("answered %d" % OFFER),
                      "the hide handled\n" + self.story())
        if marked:
            self.set_mark(False)
        self.wait_for(lambda: self.hidden_for_the_user(),
                      "the offer hidden for %s in the history" % USER, timeout=60)
        self.stop()

    def test_a_hide_made_while_the_dialogs_cannot_write_their_history_is_kept(self):
        for number, (name, marked) in enumerate(
                [("no mark, the oracle", False),
                 ("the history marked immutable as the dialogs' side starts", True)]):
            with self.subTest(name):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                self.hides(marked)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
