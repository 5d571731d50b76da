"""What the world tests share: a unittest case over one World per class, a World whose
agent answers real-time queries through the query tool beside it, and the skip of a test
whose tools or rights are missing here (a failure under CI=true).

    class Wakes(WorldCase):
        folder_prefix = "orvclient-wakes-"
        world_settings = {"_ORVClient_Comm_CommandPollEnable": "1"}

        @classmethod
        def make_world(cls, folder):
            return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

        def test_it(self):
            self.world.start_relay(); self.world.make_root()
            self.agent = self.world.start_agent()
            self.wait_for(lambda: ..., "what it waits for")

The world is made once per class in a folder of its own, removed at the end; each test
starts with no agent, and the agent it started and the relay are stopped after it. A test or
subtest that fails or errs, whatever ended it (an assertion, an exception, an agent ended by a
signal the test never sent), writes the agent's standard error and the client log's end to the
test's standard error at once, while the world still holds them (shown_on_failure). Python
standard library.
"""

import http.client
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "relay"))
import claimed_ports  # noqa: E402
from orvclient_world import World  # noqa: E402
import relay_queries  # noqa: E402


def require(present, missing):
    """Skips the test (from setUpClass, the class) where what it needs is not PRESENT here;
    under CI=true, where every test must run, fails it. MISSING says what is missing."""
    if present:
        return
    if os.environ.get("CI") == "true":
        raise AssertionError(missing)
    raise unittest.SkipTest(missing)


def rss_kb(pid):
    """The VmRSS of process PID in KB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for process %d" % pid)


def free_udp_port():
    """A UDP port for the agent's notification listener that no other process takes before
    the agent binds it (claimed_ports)."""
    return claimed_ports.udp_port()


def notify_from_relay(world, port, messages, persistent=False):
    """Has the world's relay send MESSAGES (bytes) from its own address to the agent's
    notification PORT, or, PERSISTENT, down its persistent connections."""
    conn = http.client.HTTPConnection("127.0.0.1", world.port, timeout=30)
    try:
        conn.request("POST", "/test-relay/notify", body=json.dumps(
            {"port": port, "messages": [m.hex() for m in messages], "persistent": persistent}))
        answer = conn.getresponse()
        text = answer.read()
    finally:
        conn.close()
    if answer.status != 200:
        raise AssertionError("the relay did not send the notification (%d): %r" %
                             (answer.status, text))


def world_shown(world, agent=None, lines=60):
    """The end of WORLD's client log and of what its agents wrote to standard output and error,
    with how its AGENT (a Popen) ended, for a failing test to show."""
    if agent is None:
        state = "no agent started"
    elif agent.poll() is None:
        state = "the agent (process %d) still runs" % agent.pid
    elif agent.returncode < 0:
        try:
            name = signal.Signals(-agent.returncode).name
        except ValueError:
            name = "unnamed"
        state = "the agent ended by signal %d (%s)" % (-agent.returncode, name)
    else:
        state = "the agent ended, status %d" % agent.returncode
    return "%s; the client log ends:\n%s\nthe agent's output ends:\n%s" % (
        state, "\n".join(world.log_entries()[-lines:]), world.agent_output())


class _ShowingFailures:
    """The result of one test, which shows the test's world (WorldCase.shown_on_failure) on
    the test's standard error as each failure or error of it or of a subtest of it comes,
    before the next subtest's fresh root or the class's end removes what it shows."""

    def __init__(self, result, case):
        self._result = result
        self._case = case

    def __getattr__(self, name):
        return getattr(self._result, name)

    def _show(self, test):
        try:
            text = self._case.shown_on_failure()
        except Exception as e:  # the failure itself is reported whatever this finds
            text = "(the world could not be shown: %r)" % e
        sys.stderr.write("\n---- %s failed; its world:\n%s\n----\n" % (test.id(), text))
        sys.stderr.flush()

    def addFailure(self, test, err):
        self._show(test)
        self._result.addFailure(test, err)

    def addError(self, test, err):
        self._show(test)
        self._result.addError(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None and not issubclass(err[0], unittest.SkipTest):
            self._show(subtest)
        self._result.addSubTest(test, subtest, err)


class WorldCase(unittest.TestCase):
    folder_prefix = "orvclient-world-"
    # Settings every agent of the class has (a test may change world.settings further).
    world_settings = {}
    # wait_for's default bound, seconds.
    wait_timeout = 180

    @classmethod
    def make_world(cls, folder):
        """The class's World in FOLDER."""
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix=cls.folder_prefix)
        try:
            cls.world = cls.make_world(cls.folder)
            cls.world.settings.update(cls.world_settings)
            cls.world.make()
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.world.stop_relay()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run(self, result=None):
        if result is None:
            return unittest.TestCase.run(self, result)
        return unittest.TestCase.run(self, _ShowingFailures(result, self))

    def shown_on_failure(self):
        """What a failing test shows of its world: how its agent ended, the end of the client
        log and the agent's standard output and error (where the test build's checks write
        what they found before they abort). A test of more than one world adds theirs."""
        return world_shown(self.world, getattr(self, "agent", None))

    def setUp(self):
        self.agent = None

    def tearDown(self):
        if self.agent is not None and self.agent.poll() is None:
            self.agent.kill()
            self.agent.wait(60)
        self.world.stop_relay()

    def wait_for(self, predicate, what, timeout=None, world=None, agent=None):
        """Bounded poll until predicate() holds; fails at once when the agent has ended. WORLD
        and its AGENT, for a test of more than one world: the class's world and self.agent
        unless given."""
        world = self.world if world is None else world
        agent = self.agent if agent is None else agent
        deadline = time.monotonic() + (self.wait_timeout if timeout is None else timeout)
        ended = ""
        while time.monotonic() < deadline:
            if predicate():
                return
            if agent is not None and agent.poll() is not None:
                # What the agent did before it ended may be what was waited for.
                if predicate():
                    return
                ended = " (the agent ended, status %s)" % agent.returncode
                break
            time.sleep(0.05)
        raise AssertionError("%s never happened%s; the client log ends:\n%s\nthe agent's "
                             "output ends:\n%s" % (what, ended,
                                                   "\n".join(world.log_entries()[-40:]),
                                                   world.agent_output()))


class QueryWorld(World):
    """A world whose agent has the query tool VANTEL beside its program (its co-process), and
    whose deployment signs queries."""

    def __init__(self, vantel, *args, **kwargs):
        World.__init__(self, *args, **kwargs)
        self.vantel = os.path.abspath(vantel)

    def make_root(self, masthead=True):
        World.make_root(self, masthead)
        os.symlink(self.vantel, os.path.join(self.root, "opt/ORVClient/bin/vantel"))

    def deployment(self, name):
        return os.path.join(self.folder, "deployment", name)

    def signed(self, content, signer="operator", chain="owner-chain.pem"):
        return relay_queries.signed_query(content, self.deployment(signer + ".pem"),
                                          self.deployment(signer + ".key"),
                                          self.deployment(chain))

    def fetched(self, query_id):
        """The relay's records of the agent's fetches of query QUERY_ID's content."""
        return [r for r in self.requests() if r["path"].endswith("/retrieve-query-content")
                and ("query-id", str(query_id)) in [tuple(q) for q in r["query"]]]
