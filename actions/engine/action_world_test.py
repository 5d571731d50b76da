#!/usr/bin/env python3
"""Actions taken by ORVClient as a real process: the test relay on loopback serves the
example action site holding actions signed by the example deployment's operator (made when
the test runs); the agent registers, gathers, takes the relevant actions and reports their
state. The restart seam of the agent runs the shutdown program below its system root: the
test puts a recorder there, so the machine is never restarted.

    action_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

SIGNER is action_world_test_signer: it signs each action as the deployment's operator.
"""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

PROGRAM, SIGNER, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import orvclient_world  # noqa: E402
from orvclient_world import SITE_URL, World  # noqa: E402

NL = "\r\n"


def action(pragle_id, script, relevance="true", part_head="", subject=None,
           script_type="application/x-velkor-devuvazi-action"):
    """One action message as content authors write it."""
    return ("content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: %s" % (subject or "Action %d" % pragle_id) + NL +
            "x-relevant-when: %s" % relevance + NL + NL + "--r" + NL +
            "content-type: %s" % script_type + NL +
            "site-context: " + SITE_URL + NL + "pragle-context: %d" % pragle_id + NL +
            part_head + NL + script.replace("\n", NL) + "--r--" + NL)


class ActionWorld(World):
    """The example world whose site also holds the given actions, each signed by the
    deployment's operator with the attribute that authorizes actions."""

    def __init__(self, actions, *args):
        World.__init__(self, *args)
        self.actions = actions

    def make(self):
        os.makedirs(self.folder, exist_ok=True)
        dep = os.path.join(self.folder, "deployment")
        self._run(["sh", os.path.join(self.source, "testing/crypto/make_deployment.sh"), dep,
                   self.deployment_base], "make.log")
        self._run(["sh", os.path.join(self.source, "testing/sites/make_mastheads.sh"), dep,
                   os.path.join(self.folder, "mastheads")], "make.log")
        self._run(["sh", os.path.join(self.source, "testing/net/make_tls_fixtures.sh"),
                   os.path.join(self.folder, "tls")], "make.log")
        content = os.path.join(self.folder, "content")
        os.makedirs(content, exist_ok=True)
        for name, text in orvclient_world.CONTENT.items():
            with open(os.path.join(content, name), "w", newline="") as f:
                f.write(text)
        for name, text in self.actions.items():
            plain = os.path.join(self.folder, name + ".plain")
            with open(plain, "w", newline="") as f:
                f.write(text)
            self._run([SIGNER, os.path.join(dep, "operator.pem"), os.path.join(dep, "operator.key"),
                       os.path.join(dep, "owner-chain.pem"), plain, os.path.join(content, name)],
                      "make.log")
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "make", os.path.join(self.folder, "site"), "--from", content,
                   "--url", SITE_URL,
                   "--signer", os.path.join(dep, "owner.pem"), os.path.join(dep, "owner.key"),
                   "--chain", os.path.join(dep, "registrar-chain.pem")], "make.log")


class ActionsOfTheAgent(unittest.TestCase):
    """One world per content set; each test starts from a fresh system root."""

    CONTENT = {}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvclient-actions-")
        cls.world = ActionWorld(cls.CONTENT, PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
        cls.world.make()

    @classmethod
    def tearDownClass(cls):
        cls.world.stop_relay()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.world.start_relay()
        self.world.make_root()
        self.out = os.path.join(self.world.root, "out")
        os.makedirs(self.out)
        self.agent = None

    def tearDown(self):
        if self.agent is not None and self.agent.poll() is None:
            self.agent.kill()
            self.agent.wait(60)
        self.world.stop_relay()

    def start(self):
        self.agent = self.world.start_agent()
        return self.agent

    def stop(self):
        self.assertEqual(self.world.stop_agent(self.agent), 0)

    def wait_for(self, predicate, what, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            if self.agent is not None and self.agent.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("%s never happened; the client log ends:\n%s" %
                             (what, "\n".join(self.world.log_entries()[-30:])))

    def report_with(self, text):
        """Waits for a report holding text and gives it."""
        found = []

        def holds():
            found[:] = [r for r in self.world.reports() if text in r]
            return bool(found)
        self.wait_for(holds, "a report holding %r" % text)
        return found[-1]

    def lines(self, text):
        return [e for e in self.world.log_entries() if text in e]


OUT = "{pathname of folder \"out\" of folder (value of variable \"ORVClientSystemRoot\" of environment)}"
