#!/usr/bin/env python3
"""The whole agent with its user interface: ORVClient as a real process against the test
relay, a logged-on user with a display of the test's own (Xvfb), and an action that asks that
user. The agent starts XORVClientUI as the user on the user's display, the action request
dialog shows the action, xdotool clicks "Take Action", and the action runs (its script's
file and the client log show it).

    ui_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT XORVClientUI SCREENSHOTS
                     [unittest arguments]

The login is the console record of the system root's login record file, naming a process of
the user "nobody" whose environment holds the display (the agent reads the session's display
there, as it does on a real machine). Screenshots go to SCREENSHOTS. Needs root (the agent
starts the UI as another user), Xvfb, xdotool, xwininfo, xwd, xwdtopnm and pnmtopng; under
CI=true a missing tool fails the test, elsewhere it is skipped.
"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import time
import unittest

PROGRAM, SIGNER, DEPLOYMENT_BASE, SOURCE, UI_PROGRAM, SCREENSHOTS = sys.argv[1:7]
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
sys.argv = sys.argv[:5] + sys.argv[7:]  # what the action world's module reads
import action_world_test as actions  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from world_case import require  # noqa: E402
from session_fixtures import login_record, start_xvfb  # noqa: E402

NL = "\r\n"
USER = "nobody"
TOOLS = ["Xvfb", "xdotool", "xwininfo", "xwd", "xwdtopnm", "pnmtopng"]
TITLE = "Velkor Action Requests"




def boxes(display, window):
    """The child windows of window on the screen: (x, y, width, height), creation order."""
    listing = subprocess.run(["xwininfo", "-children", "-id", window], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display)).stdout
    return [(int(m[2]), int(m[3]), int(m[0]), int(m[1])) for m in
            re.findall(r"\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", listing)]


def first_child(display, window):
    listing = subprocess.run(["xwininfo", "-children", "-id", window], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display)).stdout
    found = re.search(r"\n\s+(0x[0-9a-f]+) ", listing)
    return found.group(1) if found else ""


class UserAtTheConsole(actions.ActionsOfTheAgent):
    """A console user with an X display of the test's own, for whom the agent starts
    XORVClientUI; the helpers find its windows and click them."""

    @classmethod
    def setUpClass(cls):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        require(not missing, "needs " + ", ".join(missing))
        require(os.geteuid() == 0, "needs root: the agent starts the UI as another user")
        super(UserAtTheConsole, cls).setUpClass()
        # The user's UI program runs from below the system root: the folders on the way are
        # the user's to pass.
        os.chmod(cls.folder, 0o755)
        # The console's login names the session's user; any filter text lets the agent look
        # for it without an X server on display 0.
        cls.world.settings["_ORVClient_ActionManager_UIRemote"] = "any"

    def setUp(self):
        actions.ActionsOfTheAgent.setUp(self)
        self.xvfb = None
        self.session = None
        os.chmod(self.world.root, 0o755)
        self.start_display()
        # The UI program where the agent looks for it, beside the agent: a copy, which the
        # user can read wherever the build folder lies (a link into a home of mode 0700
        # would not be).
        shutil.copy(os.path.abspath(UI_PROGRAM),
                    os.path.join(self.world.root, "opt/ORVClient/bin/XORVClientUI"))
        # The folder of the UI processes' own folders, in the root's temporary folder.
        logins = os.path.join(self.world.root, "var/tmp/ORV/ClientUI")
        os.makedirs(logins)
        os.chmod(logins, 0o1777)
        # The session: a process of the user that holds the display in its environment.
        user = pwd.getpwnam(USER)
        self.session = subprocess.Popen(
            ["/bin/sleep", "3600"], user=user.pw_uid, group=user.pw_gid, extra_groups=[],
            env={"DISPLAY": self.display,
                 "XAUTHORITY": os.path.join(self.world.folder, "no-such-authority")})
        environ = "/proc/%d/environ" % self.session.pid
        def has_display():
            with open(environ, "rb") as f:
                return ("DISPLAY=" + self.display).encode() in f.read()
        self.wait_for(has_display, "the session's exec")
        os.makedirs(os.path.join(self.world.root, "var/run"), exist_ok=True)
        with open(os.path.join(self.world.root, "var/run/utmp"), "wb") as f:
            f.write(login_record(USER, "console", self.session.pid))

    def tearDown(self):
        actions.ActionsOfTheAgent.tearDown(self)  # the agent first: its UI ends with it
        for process in (self.session, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(60)

    def start_display(self):
        self.xvfb, self.display = start_xvfb(self.world.folder, "800x600x24")
        self.assertTrue(self.display, "Xvfb gave no display")

    def x(self, *args, timeout=120):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, DISPLAY=self.display)).stdout

    def click(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        subprocess.run("xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng > '%s'" %
                       os.path.join(SCREENSHOTS, name + ".png"), shell=True,
                       env=dict(os.environ, DISPLAY=self.display))

    def dialog(self, title=TITLE):
        found = self.x("timeout", "100", "xdotool", "search", "--sync", "--onlyvisible",
                       "--name", "^%s$" % re.escape(title))
        return found.split("\n")[0]


class ActionAskingTheUser(UserAtTheConsole):
    @staticmethod
    def actions(world):
        # The user is asked first ("action-ui-1": a user is needed, the request may be
        # cancelled); the script notes that it ran, which makes the action irrelevant. It is
        # relevant from the start: the agent's first look at the login may come after it. Its
        # minimum client version makes the agent report its state itself, its user-interface
        # settings in the message's head.
        head = ("x-velkor-minimum-required-client-version: 7.0.0.0" + NL +
                "action-ui-1: 1,0,1" + NL + "action-active-user-requirement: RequireUser" + NL +
                "action-ui-name: Install the update" + NL +
                "action-ui-short-description: Brings the agent's tools up to date." + NL)
        return {"asking.zqf": actions.action(
            520, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/asking"\n',
            relevance=actions.until_written(world, "asking"), head=head)}

    def test_the_user_takes_the_action_in_the_dialog_and_it_runs(self):
        self.start()
        window = self.dialog()
        if not window:
            self.screenshot("ui_world_no_dialog")
        self.assertTrue(window, "no action request dialog; the client log ends:\n%s\nthe agent's "
                        "output ends:\n%s" % ("\n".join(self.world.log_entries()[-30:]),
                                              self.world.agent_output()))
        form = first_child(self.display, window)
        controls = boxes(self.display, form)
        self.assertEqual(len(controls), 11, self.x("xwininfo", "-tree", "-id", window))
        self.screenshot("ui_world_action_request")
        # Nothing runs before the user says so.
        self.assertFalse(os.path.exists(actions.out(self.world, "asking")))
        # The list is refreshed every second: a click that meets it disabled is lost, so the
        # row and "Take Action" are clicked until the script has run.
        viewport, take = controls[3], controls[5]
        deadline = time.monotonic() + 120
        ran = actions.out(self.world, "asking")
        while not os.path.exists(ran) and time.monotonic() < deadline:
            self.click(viewport[0] + 40, viewport[1] + 8)
            self.click(take[0] + take[2] // 2, take[1] + take[3] // 2)
            wait_until = time.monotonic() + 10
            while not os.path.exists(ran) and time.monotonic() < wait_until:
                time.sleep(0.1)
        self.wait_for(lambda: self.lines("(action:520) ending action"), "the action's end")
        self.screenshot("ui_world_action_taken")
        # A report states the taken action's end, as for an action that asks nobody.
        state = self.action_state(520, lambda s: s["s"] not in ("Running", "Waiting"))
        self.assertEqual((state["id"], state["s"]), ("520", "Executed"), state)
        with open(ran) as f:
            self.assertEqual(f.read(), "taken\n")
        self.assertEqual(self.lines("(action:520) starting action"),
                         ["ActionLogMessage: (action:520) starting action"])
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
