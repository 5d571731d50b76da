#!/usr/bin/env python3
"""What ORVClient, running as root, refuses to trust on its own disk: a query program
(`vantel` beside the agent) that others could change is never started, an action-site
masthead that others could write stops the agent as a missing one does, a settings file
others could write is neither read nor written, and a client key others could have changed
is dropped for a new one from the relay. Each refusal is one log line naming the file and
its owner or mode. The other user is uid 65534.

    local_trust_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_queries  # noqa: E402
from orvclient_world import make_client_authority  # noqa: E402
from world_case import QueryWorld, WorldCase, require  # noqa: E402

OTHER_USER = 65534
FAILURE = "A failure occurred while processing the query"
REFUSED = "Not starting the query program "


class ScriptedVantel(QueryWorld):
    """A world whose installed query program is a script that notes the user it runs as in
    a marker file and then runs the real query tool; `place` installs it for the case."""

    place = None

    def marker(self):
        return os.path.join(self.folder, "marks", "ran-as")

    def script_text(self):
        return "#!/bin/sh\nid -un > %s\nexec %s \"$@\"\n" % (self.marker(), self.vantel)

    def write_script(self, path, mode, owner=0):
        with open(path, "w") as f:
            f.write(self.script_text())
        os.chmod(path, mode)
        os.chown(path, owner, 0)

    def make_root(self, masthead=True):
        QueryWorld.make_root(self, masthead)
        installed = os.path.join(self.root, "opt/ORVClient/bin/vantel")
        os.unlink(installed)
        # Any user the program might run as can leave its mark.
        os.chmod(self.folder, 0o711)
        marks = os.path.dirname(self.marker())
        os.makedirs(marks, exist_ok=True)
        os.chmod(marks, 0o1777)
        if os.path.exists(self.marker()):
            os.unlink(self.marker())
        self.place(self, installed)


class QueryProgramTrust(WorldCase):
    """One way of installing the query program per class; each class runs as a test of its
    own, side by side with the others."""
    folder_prefix = "orvclient-trust-"
    world_settings = {"_ORVClient_Comm_CommandPollEnable": "1"}
    # How the class installs the program at the path the agent runs (ScriptedVantel.place),
    # and the entry the refusal names, relative to the system root ("" for a trusted one).
    faulty = ""

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "the agent runs as root and files are given to uid %d" %
                OTHER_USER)
        super(QueryProgramTrust, cls).setUpClass()

    @classmethod
    def make_world(cls, folder):
        world = ScriptedVantel(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)
        world.place = cls.place
        return world

    def logged(self, text):
        return [e for e in self.world.log_entries() if text in e]

    def report_of(self, query_id):
        found = []

        def posted():
            found[:] = [a for i, a in self.world.query_reports() if i == query_id]
            return bool(found)
        self.wait_for(posted, "the report of query %d" % query_id)
        return found[0]

    def ask(self):
        """Starts the relay announcing two queries of two questions each, and the agent;
        the reports of both."""
        w = self.world
        content = [relay_queries.query_content(n, ['"one"', '"two"'], master=True,
                                               issuer="operator-one") for n in (61, 62)]
        w.start_relay({"queries": {str(n): w.signed(c) for n, c in zip((61, 62), content)},
                       "commands": [["x-orv-command-query", "%d 0" % n] for n in (61, 62)]})
        w.make_root()
        self.agent = w.start_agent()
        return self.report_of(61), self.report_of(62)


class TrustedProgram(QueryProgramTrust):
    """The control: a script only root can change runs, and its mark says so."""

    def place(self, installed):
        self.write_script(installed, 0o755)

    def test_a_program_only_root_can_change_is_run(self):
        answered = {1: [("i", "string"), ("", "one")], 2: [("i", "string"), ("", "two")]}
        self.assertEqual(self.ask(), (answered, answered))
        with open(self.world.marker()) as f:
            self.assertEqual(f.read().strip(), "root")
        self.assertEqual(self.logged(REFUSED), [])


class Refused:
    """What every refused installation shows: no query program ran (no mark), every question
    has the failure answer, and one log line names the program and the faulty entry."""

    def check_refused(self):
        failed = {1: [("e", FAILURE)], 2: [("e", FAILURE)]}
        self.assertEqual(self.ask(), (failed, failed))
        self.assertFalse(os.path.exists(self.world.marker()), "the program ran")
        # The query thread's lines reach the log through the main thread.
        self.wait_for(lambda: self.logged("Query with id 62 completed"), "query 62's outcome")
        lines = [e.split("] ", 1)[-1] for e in self.logged(REFUSED)]
        installed = os.path.join(self.world.root, "opt/ORVClient/bin/vantel")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(REFUSED + installed + ": " +
                                            self.faulty_path()), lines[0])
        self.assertIn(self.says, lines[0])

    def faulty_path(self):
        return os.path.join(self.world.folder, self.faulty)


class WorldWritableProgram(Refused, QueryProgramTrust):
    def test_the_program_is_not_started(self):
        self.check_refused()

    faulty = "root/opt/ORVClient/bin/vantel"
    says = "is writable by others (mode 0777)"

    def place(self, installed):
        self.write_script(installed, 0o777)


class ProgramOfAnotherUser(Refused, QueryProgramTrust):
    def test_the_program_is_not_started(self):
        self.check_refused()

    faulty = "root/opt/ORVClient/bin/vantel"
    says = "(uid %d), not by root" % OTHER_USER

    def place(self, installed):
        self.write_script(installed, 0o755, OTHER_USER)


class WritableFolderAbove(Refused, QueryProgramTrust):
    def test_the_program_is_not_started(self):
        self.check_refused()

    faulty = "root/opt/ORVClient/bin"
    says = "is writable by others (mode 0777)"

    def place(self, installed):
        self.write_script(installed, 0o755)
        os.chmod(os.path.dirname(installed), 0o777)


class LinkToAnotherUsersWritableScript(Refused, QueryProgramTrust):
    def test_the_program_is_not_started(self):
        self.check_refused()

    faulty = "elsewhere/vantel"
    says = "(uid %d), not by root" % OTHER_USER

    def place(self, installed):
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        target = os.path.join(elsewhere, "vantel")
        if os.path.exists(target):
            os.unlink(target)
        self.write_script(target, 0o777, OTHER_USER)
        os.symlink(target, installed)


class MastheadOthersCanWrite(WorldCase):
    """A masthead others could write is refused: the agent stops as without a masthead."""
    folder_prefix = "orvclient-trust-masthead-"

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "files are given to uid %d" % OTHER_USER)
        super(MastheadOthersCanWrite, cls).setUpClass()

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def test_the_masthead_is_refused_and_the_agent_stops(self):
        w = self.world
        cases = [("mode 0666", lambda path: os.chmod(path, 0o666),
                  "is writable by others (mode 0666)"),
                 ("another user's", lambda path: os.chown(path, OTHER_USER, 0),
                  "(uid %d), not by root" % OTHER_USER)]
        w.start_relay()
        for label, spoil, says in cases:
            with self.subTest(label):
                w.make_root()
                spoil(w.masthead_path())
                self.agent = w.start_agent()
                self.wait_for(lambda: self.agent.poll() is not None or
                              any("Entering Service Loop." in e for e in w.log_entries()),
                              "the agent's end or its service loop", timeout=120)
                entries = [e.split("] ", 1)[-1] for e in w.log_entries()]
                refusals = [e for e in entries if e.startswith("Refusing the action site masthead")]
                self.assertEqual(len(refusals), 1, entries[-20:])
                self.assertTrue(refusals[0].startswith(
                    "Refusing the action site masthead: %s is " % w.masthead_path()), refusals)
                self.assertIn(says, refusals[0])
                self.assertTrue(any("Missing action site masthead" in e for e in entries))
                self.assertFalse(any("Entering Service Loop." in e for e in entries))
                self.agent.wait(60)


class SettingsOthersCanWrite(WorldCase):
    """A settings file others could write is not read, and the agent never writes over it:
    it runs on without those settings (here without the relay they name, so it never
    registers)."""
    folder_prefix = "orvclient-trust-settings-"

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def test_the_settings_file_is_refused_and_left_alone(self):
        w = self.world
        w.start_relay()
        w.make_root()
        settings = os.path.join(w.storage, "orvclient.config")
        os.chmod(settings, 0o666)
        with open(settings) as f:
            before = f.read()
        self.agent = w.start_agent()
        line = "Refusing the settings file: %s is writable by others (mode 0666)" % settings
        self.wait_for(lambda: any(e.endswith(line) for e in w.log_entries()), "the refusal")
        # Past the settings upgrade and the first settings writes of start-up; without the
        # relay its settings name the agent goes on selecting one.
        self.wait_for(lambda: any("Beginning Relay Select" in e for e in w.log_entries()),
                      "the relay selection")
        self.assertEqual(os.stat(settings).st_mode & 0o7777, 0o666)
        with open(settings) as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sum(1 for e in w.log_entries() if "Refusing the settings file" in e), 1)
        # Its relay was never asked to register the agent.
        self.assertEqual([r for r in w.requests() if "clientregister" in r["path"]], [])


class ClientKeyOthersCouldChange(WorldCase):
    """A client key others could have changed is not this agent's: at its next start the
    agent logs why, goes on as with no usable key and has the relay (which issues client
    certificates here) certify a new key of its own."""
    folder_prefix = "orvclient-trust-key-"
    EXCHANGED = "Completed automatic client authentication key exchange."

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "the key is given to uid %d" % OTHER_USER)
        super(ClientKeyOthersCouldChange, cls).setUpClass()
        make_client_authority(cls.world, serial=4663)

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def key_exchanges(self):
        return [r for r in self.world.requests() if r["path"].endswith("/key-exchange")]

    def test_the_key_is_refused_and_a_new_one_certified(self):
        w = self.world
        key = os.path.join(w.storage, "KeyStorage", "__ClientKey.pvk")
        cases = [("mode 0666", lambda path: os.chmod(path, 0o666),
                  "is writable by others (mode 0666)"),
                 ("another user's", lambda path: os.chown(path, OTHER_USER, 0),
                  "(uid %d), not by root" % OTHER_USER)]
        for label, spoil, says in cases:
            with self.subTest(label):
                w.stop_relay()
                w.start_relay()
                w.make_root()
                # The first run registers and has its key certified.
                self.agent = w.start_agent()
                self.wait_for(lambda: w.count(self.EXCHANGED) == 1, "the first key exchange")
                self.assertEqual(w.stop_agent(self.agent), 0)
                with open(key, "rb") as f:
                    spoilt = f.read()
                spoil(key)

                self.agent = w.start_agent()
                # Bounded below the class's time-out, so both cases can fail in it.
                self.wait_for(lambda: w.count(self.EXCHANGED) == 2,
                              "the key exchange of the next start", timeout=120)
                entries = [e.split("] ", 1)[-1] for e in w.log_entries()]
                refusals = [e for e in entries if "Refusing the client key: " in e]
                self.assertEqual(len(refusals), 1, entries[-30:])
                self.assertIn("Refusing the client key: %s " % key, refusals[0])
                self.assertIn(says, refusals[0])
                self.assertEqual(len(self.key_exchanges()), 2)
                # The key in use is a new one that only root can change.
                with open(key, "rb") as f:
                    self.assertNotEqual(f.read(), spoilt)
                held = os.stat(key)
                self.assertEqual((held.st_uid, held.st_mode & 0o7777), (0, 0o600))
                self.assertEqual(w.stop_agent(self.agent), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
