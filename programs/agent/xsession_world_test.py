#!/usr/bin/env python3
"""Programs an action starts see the X session of the user at the console: ORVClient as a
real process against the test relay, a console login whose session process holds the display
of an X server of the test's own (Xvfb), an authority file name and a host name, and an action
whose script runs one program as the console user ("runas=currentuser") and one as the agent.
Each program writes who it runs as, the DISPLAY, XAUTHORITY and XAUTHLOCALHOSTNAME it was
given and what xwininfo shows of that display's root window.

    xsession_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Needs root (the program runs as the user "nobody"), Xvfb and xwininfo; under CI=true a
missing tool fails the test, elsewhere it is skipped.
"""

import os
import pwd
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
import action_world_test as actions  # noqa: E402
sys.path.insert(0, os.path.join(sys.argv[4], "testing/agent"))
from world_case import require  # noqa: E402
from session_fixtures import login_record, start_xvfb  # noqa: E402

USER = "nobody"
TOOLS = ["Xvfb", "xwininfo"]
AUTHORITY_NAME = "session-authority"
HOST_NAME = "session-host"




def shown(world, name):
    return actions.out(world, os.path.join("seen", name))


class ProgramsOfAnActionSeeTheSession(actions.ActionsOfTheAgent):
    folder_prefix = "orvclient-xsession-"

    @staticmethod
    def actions(world):
        # Relevant once the agent knows the console user (the session "runas=currentuser"
        # takes), until both programs wrote. Not "current user", which also wants an X
        # server's socket for display 0 in /tmp/.X11-unix: the display of the test's own
        # has none there, whatever its number.
        show = actions.out(world, "show.sh")
        script = ("override wait\nrunas=currentuser\n"
                  "wait /bin/sh %s %s\n" % (show, shown(world, "user")) +
                  "wait /bin/sh %s %s\n" % (show, shown(world, "agent")))
        return {"xsession.zqf": actions.action(
            530, script,
            relevance='exists logged on users and not exists file "%s"' % shown(world, "agent"),
            head="x-velkor-minimum-required-client-version: 7.0.0.0" + actions.NL)}

    @classmethod
    def setUpClass(cls):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        require(not missing, "needs " + ", ".join(missing))
        require(os.geteuid() == 0, "needs root: the program runs as another user")
        super(ProgramsOfAnActionSeeTheSession, cls).setUpClass()
        # The user's program reads and writes below the system root: the folders on the
        # way are the user's to pass.
        os.chmod(cls.folder, 0o755)
        # The console's login names the session's user; any filter text lets the agent look
        # for it without an X server on display 0.
        cls.world.settings["_ORVClient_ActionManager_UIRemote"] = "any"

    def setUp(self):
        actions.ActionsOfTheAgent.setUp(self)
        self.xvfb = None
        self.session = None
        os.chmod(self.world.root, 0o755)
        os.chmod(self.out, 0o755)
        seen = os.path.join(self.out, "seen")
        os.makedirs(seen)
        os.chmod(seen, 0o777)
        with open(os.path.join(self.out, "show.sh"), "w") as f:
            f.write('{ id -un; echo "DISPLAY=$DISPLAY"; echo "XAUTHORITY=$XAUTHORITY"\n'
                    '  echo "XAUTHLOCALHOSTNAME=$XAUTHLOCALHOSTNAME"\n'
                    '  %s -root 2>&1 | grep -o "(the root window)"; } > "$1.part"\n'
                    'mv "$1.part" "$1"\n' % shutil.which("xwininfo"))
        os.chmod(os.path.join(self.out, "show.sh"), 0o755)
        self.start_display()
        self.authority = os.path.join(self.world.folder, AUTHORITY_NAME)
        # The session: a process of the user that holds its X values in its environment.
        user = pwd.getpwnam(USER)
        self.session = subprocess.Popen(
            ["/bin/sleep", "3600"], user=user.pw_uid, group=user.pw_gid, extra_groups=[],
            env={"DISPLAY": self.display, "XAUTHORITY": self.authority,
                 "XAUTHLOCALHOSTNAME": HOST_NAME})
        environ = "/proc/%d/environ" % self.session.pid

        def has_display():
            with open(environ, "rb") as f:
                return ("DISPLAY=" + self.display).encode() in f.read()
        self.wait_for(has_display, "the session's exec")
        os.makedirs(os.path.join(self.world.root, "var/run"), exist_ok=True)
        with open(os.path.join(self.world.root, "var/run/utmp"), "wb") as f:
            f.write(login_record(USER, "console", self.session.pid))

    def tearDown(self):
        actions.ActionsOfTheAgent.tearDown(self)
        for process in (self.session, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(60)

    def start_display(self):
        self.xvfb, self.display = start_xvfb(self.world.folder, "640x480x24")
        self.assertTrue(self.display, "Xvfb gave no display")

    def test_the_console_users_program_and_the_agents_see_the_sessions_display(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:530) ending action"), "the action's end")
        # A report made before the agent knew the console user states the action as not
        # relevant yet: the state wanted is the one after its run.
        state = self.action_state(
            530, lambda s: s["s"] not in ("Running", "Waiting", "Not Relevant"))
        self.assertEqual((state["id"], state["s"]), ("530", "Executed"), state)
        session = ["DISPLAY=" + self.display, "XAUTHORITY=" + self.authority,
                   "XAUTHLOCALHOSTNAME=" + HOST_NAME, "(the root window)"]
        for who, name in ((USER, "user"), ("root", "agent")):
            with open(shown(self.world, name)) as f:
                self.assertEqual(f.read().splitlines(), [who] + session, name)
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
