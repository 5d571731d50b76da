#!/usr/bin/env python3
"""The peer download cache between real agents: three ORVClient processes, each in a network
namespace of the test's own on one bridge, registered to the test relay (in the bridge's
namespace) that issues their client certificates under the example deployment and serves an
action whose file the three need. One agent fetches the file from the relay; the others
take it from that agent's HTTPS file server, so the relay's log shows one transfer. The file
server admits only peers with a certificate of the deployment, and clients without one that
hold as many connections as it admits peers (testing/net/holding_clients.py) keep no peer
out and are closed at the read time-out. An agent whose prefetch plug-in fails has told its
peers (a listener on the bridge, testing/net/peer_listener.py) of the files collected
before it.

    peer_cache_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest args]

Needs root for the namespaces; skipped without it, failed under CI=true.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, SIGNER, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from action_world_test import ActionWorld, action  # noqa: E402
from agent_namespaces import Bridge, sh, wait_until  # noqa: E402
from world_case import require  # noqa: E402

MIRROR = "/vkmirror/downloads"
ACTION_ID = 701
SUBNET = "10.77.9"
AGENTS = 3
PORT = 52311
DATA = b"".join(hashlib.sha256(b"peer-%d" % i).hexdigest().encode() for i in range(6000))
DIGEST = hashlib.sha256(DATA).hexdigest()


class PeerWorld(ActionWorld):
    """The example world with one action that prefetches DATA and records its run below the
    agent's own system root; one system root per agent."""

    def __init__(self, *args):
        ActionWorld.__init__(self, self.actions_of, *args)

    @staticmethod
    def actions_of(world):
        line = "prefetch peer.bin sha1:%s size:%d http://download.invalid/peer.bin sha256:%s\n" % (
            hashlib.sha1(DATA).hexdigest(), len(DATA), DIGEST)
        # Each agent writes below its own system root, which its children see.
        script = line + ('wait /bin/sh -c "cp \'{pathname of download folder}/peer.bin\' '
                         '$ORVClientSystemRoot/out/peer.bin && '
                         'echo ran >> $ORVClientSystemRoot/out/runs"\n')
        relevance = ('not exists file ((value of variable "ORVClientSystemRoot" of '
                     'environment) & "/out/runs")')
        return {"peer.zqf": action(ACTION_ID, script, relevance=relevance)}

    def use_root(self, n):
        self.root = os.path.join(self.folder, "root%d" % n)
        self.storage = os.path.join(self.root, "var/opt/ORVClient")


class BridgedAgents(unittest.TestCase):
    """Agents in network namespaces of the test's own on one bridge (the relay's address is
    .254 of the subnet, agent i's .i; each with IPv4 alone and a default route, which
    multicast leaves by, as on a real network), over one world of the class's world_class
    with the class's settings."""
    bridge_prefix = subnet = folder_prefix = world_class = None
    agents = 1
    settings = {}

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge("%s%d" % (cls.bridge_prefix, os.getpid()), cls.subnet)
        require(cls.bridge.allowed(), "network namespaces are not allowed here (needs root)")
        cls.folder = tempfile.mkdtemp(prefix=cls.folder_prefix)
        try:
            cls.bridge.make(cls.agents)
            cls.world = cls.world_class(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
            cls.world.settings.update(cls.settings)
            cls.world.make()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bridge.remove()
        shutil.rmtree(cls.folder, ignore_errors=True)


class PeerCacheBetweenAgents(BridgedAgents):
    bridge_prefix, subnet, agents = "orvpw", SUBNET, AGENTS
    folder_prefix, world_class = "orvclient-peers-", PeerWorld
    settings = {
        "_ORVClient_Report_MinimumInterval": "1",
        "_ORVClient_Kestrin_Enabled": "1",
        "_ORVClient_Kestrin_ResponseTimeoutSeconds": "5",
        # A short read time-out, so that clients holding the file server's connections are
        # seen off within the test's patience.
        "_ORVClient_HTTPServer_ReadTimeOut": "5",
        # The diagnostic log at debug detail: the cache's lines reach it from the main
        # thread while the listener and the download jobs write theirs too.
        "_ORVClient_EMsg_Detail": "10",
    }

    def start_relay(self):
        """The relay in the bridge's namespace, over TLS with a server-signing certificate
        issued by the deployment's root (the agents send their client certificates only to
        a relay that proves itself so), serving the action's file; its port."""
        served = os.path.join(self.folder, "served-peer.bin")
        with open(served, "wb") as f:
            f.write(DATA)
        plan = {"authenticating": True, "listen_port": PORT,
                "download_files": [{"path": "%s/%d/1" % (MIRROR, ACTION_ID), "file": served}],
                "download_available_root": MIRROR,
                "download_available_actions": [ACTION_ID]}
        return self.bridge.start_relay(self.world, plan, lifetime=900)

    def setUp(self):
        self.folder = self.world.folder
        self.agents = []
        relay_port = self.start_relay()
        self.world.settings["__RelayServer1"] = self.bridge.relay_url(relay_port)
        self.roots = []
        for i in range(1, AGENTS + 1):
            self.world.use_root(i)
            self.world.port = None
            self.world.settings["_ORVClient_Kestrin_DebugOutPath"] = os.path.join(
                self.world.root, "kestrin.log")
            self.world.settings["_ORVClient_EMsg_File"] = os.path.join(self.world.root,
                                                                       "emsg.log")
            self.world.make_root()
            os.makedirs(os.path.join(self.world.root, "out"))
            self.roots.append(self.world.root)

    def tearDown(self):
        for a in self.agents:
            if a.poll() is None:
                a.kill()
                a.wait(60)
        self.bridge.stop_relay()

    def start_agent(self, i):
        a = self.bridge.start_agent(PROGRAM, i, self.roots[i - 1],
                                    os.path.join(self.folder, "agent%d.out" % i))
        self.agents.append(a)
        return a

    # ---- what the agents and the relay wrote ------------------------------------------------
    def ran(self, i):
        return os.path.exists(os.path.join(self.roots[i - 1], "out/runs"))

    def transfers(self):
        return self.world.transfers()

    def story(self):
        text = ["relay transfers: %r" % self.transfers()]
        for i, root in enumerate(self.roots, 1):
            for name in ("kestrin.log",):
                try:
                    with open(os.path.join(root, name), errors="replace") as f:
                        text.append("---- agent %d %s\n%s" % (i, name, f.read()[-6000:]))
                except OSError:
                    pass
            self.world.use_root(i)
            text.append("---- agent %d log\n%s" % (i, "\n".join(self.world.log_entries()[-40:])))
        return "\n".join(text)

    def key_storage(self, i):
        return os.path.join(self.roots[i - 1], "var/opt/ORVClient/KeyStorage")

    def fetch(self, i, cert=None, key=None, name=DIGEST):
        """GET of a file from agent i's file server, from the relay's namespace: the status,
        or "refused" when the handshake or the connection failed."""
        url = "https://%s:%d/%s" % (self.bridge.agent_address(i), PORT, name)
        args = ["ip", "netns", "exec", self.bridge.switch, "curl", "-sk", "--path-as-is",
                "--max-time", "20", "-o", os.path.join(self.folder, "fetched"),
                "-w", "%{http_code}", url]
        if cert:
            args[6:6] = ["--cert", cert, "--key", key]
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        code = r.stdout.decode().strip()
        return code if r.returncode == 0 and code != "000" else "refused"

    def need_curl(self):
        require(shutil.which("curl") is not None, "curl is missing")

    def stranger(self):
        """A self-signed certificate from outside the deployment: its path, without ".pem"
        or ".key"."""
        stranger = os.path.join(self.folder, "stranger")
        sh(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
            "/CN=stranger", "-days", "2", "-keyout", stranger + ".key", "-out",
            stranger + ".pem"])
        return stranger

    def cache_folder(self, i):
        return os.path.join(self.roots[i - 1], "var/opt/ORVClient/__ORVData/__Global/__PeerCache")

    def test_the_file_server_serves_its_cache_to_agents_of_the_deployment_only(self):
        self.need_curl()
        for i in (1, 2):
            self.start_agent(i)
        mine = self.key_storage(2)
        cert = os.path.join(mine, "__ClientCertificate.crt")
        key = os.path.join(mine, "__ClientKey.pvk")
        wait_until(lambda: os.path.exists(cert) and os.path.isdir(self.cache_folder(1)),
                   "the second agent's certificate and the first one's cache folder", 240,
                   self.agents)
        with open(os.path.join(self.cache_folder(1), DIGEST), "wb") as f:
            f.write(DATA)
        # The first agent's server runs once its own certificate has come.
        try:
            wait_until(lambda: self.fetch(1, cert, key) == "200", "the first agent's file server",
                       240, self.agents)
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())
        with open(os.path.join(self.folder, "fetched"), "rb") as f:
            self.assertEqual(f.read(), DATA)
        # No certificate, or one from outside the deployment: refused.
        self.assertNotEqual(self.fetch(1), "200")
        stranger = self.stranger()
        self.assertNotEqual(self.fetch(1, stranger + ".pem", stranger + ".key"), "200")
        # Only the cache folder is served: a path out of it finds nothing.
        self.assertNotEqual(self.fetch(1, cert, key, "../KeyStorage/__ClientKey.pvk"), "200")

    def test_clients_without_a_peer_certificate_hold_no_connection_past_the_read_time_out(self):
        self.need_curl()
        for i in (1, 2):
            self.start_agent(i)
        mine = self.key_storage(2)
        cert = os.path.join(mine, "__ClientCertificate.crt")
        key = os.path.join(mine, "__ClientKey.pvk")
        wait_until(lambda: os.path.exists(cert) and os.path.isdir(self.cache_folder(1)),
                   "the second agent's certificate and the first one's cache folder", 240,
                   self.agents)
        with open(os.path.join(self.cache_folder(1), DIGEST), "wb") as f:
            f.write(DATA)
        try:
            wait_until(lambda: self.fetch(1, cert, key) == "200", "the first agent's file server",
                       240, self.agents)
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())
        # As many connections as the server admits peers (20 with the default settings) held
        # by TLS clients that never present a certificate and trickle one header line for
        # far longer than the peer below waits; the peer is served beside them, and each is
        # closed at the read time-out of its accept.
        holders = subprocess.Popen(
            ["ip", "netns", "exec", self.bridge.switch, sys.executable,
             os.path.join(SOURCE, "testing/net/holding_clients.py"), self.bridge.agent_address(1),
             str(PORT), "20", "120", "header"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            self.assertEqual(holders.stdout.readline().strip(), "held")
            self.assertEqual(self.fetch(1, cert, key), "200")
            out = holders.communicate(timeout=180)[0]
        finally:
            if holders.poll() is None:
                holders.kill()
                holders.wait(60)
        self.assertIn("done 20", out)

    def relay_fetchers(self):
        """The agents (numbers) whose client certificates fetched the action's file from the
        relay, one entry per request."""
        mine = {}
        for i in range(1, AGENTS + 1):
            with open(os.path.join(self.key_storage(i), "__ClientCertificate.crt")) as f:
                mine[f.read().strip()] = i
        return [mine.get((r.get("client_certificate") or "").strip(), 0)
                for r in self.world.requests()
                if r["path"] == "%s/%d/1" % (MIRROR, ACTION_ID)]

    def peer_urls(self, i):
        """The peer URLs agent i's download job was given."""
        try:
            with open(os.path.join(self.roots[i - 1], "kestrin.log"), errors="replace") as f:
                return [line.split("Kestrin: Download peer URL ", 1)[1].strip()
                        for line in f if "Kestrin: Download peer URL " in line]
        except OSError:
            return []

    def test_one_agent_fetches_from_the_relay_and_the_others_from_it(self):
        self.need_curl()
        for i in range(1, AGENTS + 1):
            self.start_agent(i)
        try:
            wait_until(lambda: all(self.ran(i) for i in range(1, AGENTS + 1)),
                       "the action's run on every agent", 300, self.agents)
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())
        for i in range(1, AGENTS + 1):
            with open(os.path.join(self.roots[i - 1], "out/peer.bin"), "rb") as f:
                self.assertEqual(f.read(), DATA, "agent %d" % i)
        # The relay sent the file once, whole (a download asks for its bytes from the first
        # on, answered 206); the other agents took it from that agent.
        of_file = [t for t in self.transfers() if t["path"] == "%s/%d/1" % (MIRROR, ACTION_ID)]
        self.assertEqual([(t["first"], t["body_bytes_sent"]) for t in of_file],
                         [(0, len(DATA))], self.story())
        self.assertIn(of_file[0]["status"], (200, 206), self.story())
        # That one request came from an agent of the three; each of the others was sent to
        # a peer agent's file server.
        fetchers = self.relay_fetchers()
        self.assertEqual(len(fetchers), 1, self.story())
        self.assertIn(fetchers[0], range(1, AGENTS + 1), self.story())
        for i in range(1, AGENTS + 1):
            if i == fetchers[0]:
                continue
            urls = self.peer_urls(i)
            self.assertTrue(urls, "agent %d\n%s" % (i, self.story()))
            for url in urls:
                self.assertRegex(url, r"^https://%s\.[1-%d]:%d/%s$" %
                                 (SUBNET.replace(".", "\\."), AGENTS, PORT, DIGEST))
                self.assertNotEqual(url.split("/")[2].split(":")[0],
                                    self.bridge.agent_address(i))

        holders = [i for i in range(1, AGENTS + 1)
                   if os.path.exists(os.path.join(self.roots[i - 1],
                                                  "var/opt/ORVClient/__ORVData/__Global/__PeerCache",
                                                  DIGEST))]
        self.assertTrue(holders, self.story())
        server = holders[0]
        other = 1 if server != 1 else 2
        # A peer with a certificate of the deployment is served; one without a certificate
        # or with a certificate from elsewhere is refused.
        mine = self.key_storage(other)
        self.assertEqual(self.fetch(server, os.path.join(mine, "__ClientCertificate.crt"),
                                    os.path.join(mine, "__ClientKey.pvk")), "200", self.story())
        with open(os.path.join(self.folder, "fetched"), "rb") as f:
            self.assertEqual(f.read(), DATA)
        self.assertNotEqual(self.fetch(server), "200")
        stranger = self.stranger()
        self.assertNotEqual(self.fetch(server, stranger + ".pem", stranger + ".key"), "200")


PLUGIN_ACTION_ID = 702
PLUGIN_SUBNET = "10.77.10"
PLUGIN_FAILED = "(action:%d) Execute prefetch plug-in returned non-zero exit code." % (
    PLUGIN_ACTION_ID)


class PlugInWorld(PeerWorld):
    """The example world with one action whose prefetch block collects DATA and then runs a
    prefetch plug-in below the agent's system root."""

    @staticmethod
    def actions_of(world):
        script = ("begin prefetch block\n"
                  "add prefetch item name=peer.bin sha1=%s size=%d "
                  "url=http://download.invalid/peer.bin sha256=%s\n" % (
                      hashlib.sha1(DATA).hexdigest(), len(DATA), DIGEST) +
                  "collect prefetch items\n"
                  'execute prefetch plug-in {value of variable "ORVClientSystemRoot" of '
                  'environment}/out/plugin.sh\n'
                  "end prefetch block\n"
                  'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/runs"\n')
        relevance = ('not exists file ((value of variable "ORVClientSystemRoot" of '
                     'environment) & "/out/plugin-runs")')
        return {"plugin.zqf": action(PLUGIN_ACTION_ID, script, relevance=relevance)}


class PlugInFailsAfterItsFiles(BridgedAgents):
    """One agent that takes part in peer caching, and a listener on the bridge in its peers'
    place. The action's prefetch plug-in fails; before it runs, the file collected for it
    goes into the agent's peer cache and the peers are told that the agent holds it."""

    bridge_prefix, subnet = "orvpf", PLUGIN_SUBNET
    folder_prefix, world_class = "orvclient-peer-plugin-", PlugInWorld
    settings = {
        "_ORVClient_Report_MinimumInterval": "1",
        "_ORVClient_Kestrin_Enabled": "1",
        # No peer answers: the file comes from the relay after a short wait.
        "_ORVClient_Kestrin_ResponseTimeoutSeconds": "5",
    }

    def setUp(self):
        self.agent = None
        self.listener = None
        served = os.path.join(self.folder, "served-plugin.bin")
        with open(served, "wb") as f:
            f.write(DATA)
        path = "%s/%d/1" % (MIRROR, PLUGIN_ACTION_ID)
        relay_port = self.bridge.start_relay(self.world, {
            "authenticating": True, "listen_port": PORT,
            "download_files": [{"path": path, "file": served}],
            "download_available_root": MIRROR,
            "download_available_actions": [PLUGIN_ACTION_ID]}, lifetime=900)
        self.world.settings["__RelayServer1"] = self.bridge.relay_url(relay_port)
        self.world.use_root(1)
        self.world.port = None
        self.world.settings["_ORVClient_Kestrin_DebugOutPath"] = os.path.join(
            self.world.root, "kestrin.log")
        self.world.make_root()
        os.makedirs(os.path.join(self.world.root, "out"))
        plugin = os.path.join(self.world.root, "out/plugin.sh")
        with open(plugin, "w") as f:
            f.write("#!/bin/sh\necho ran >> %s\nexit 5\n" %
                    os.path.join(self.world.root, "out/plugin-runs"))
        os.chmod(plugin, 0o755)
        self.heard_file = os.path.join(self.folder, "heard")
        open(self.heard_file, "w").close()

    def tearDown(self):
        for p in (self.agent, self.listener):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait(60)
        if self.listener is not None:
            self.listener.stdout.close()
        self.bridge.stop_relay()

    def listen(self):
        self.listener = subprocess.Popen(
            ["ip", "netns", "exec", self.bridge.switch, sys.executable,
             os.path.join(SOURCE, "testing/net/peer_listener.py"), self.bridge.relay_address,
             str(PORT), self.heard_file, "600"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(self.listener.stdout.readline().strip(), "listening")

    def heard(self, command):
        """The payloads of the peer messages COMMAND about the file the listener received."""
        with open(self.heard_file) as f:
            return [line for line in f.read().splitlines()
                    if line.startswith("%d %s," % (command, DIGEST))]

    def story(self):
        text = ["relay transfers: %r" % self.world.transfers()]
        with open(self.heard_file) as f:
            text.append("---- heard\n" + f.read())
        try:
            with open(os.path.join(self.world.root, "kestrin.log"), errors="replace") as f:
                text.append("---- kestrin.log\n" + f.read()[-6000:])
        except OSError:
            pass
        text.append("---- log\n" + "\n".join(self.world.log_entries()[-40:]))
        return "\n".join(text)

    def cached(self):
        return os.path.join(self.world.storage, "__ORVData/__Global/__PeerCache", DIGEST)

    def test_the_peers_hear_of_the_files_collected_before_a_plug_in_that_fails(self):
        self.listen()
        self.agent = self.bridge.start_agent(PROGRAM, 1, self.world.root,
                                             os.path.join(self.folder, "agent.out"))
        try:
            wait_until(lambda: any(PLUGIN_FAILED in e for e in self.world.log_entries()),
                       "the plug-in's failure", 300, [self.agent])
            wait_until(lambda: self.heard(4), "the peers' notice of the file", 60,
                       [self.agent])
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())
        self.assertEqual(self.world.stop_agent(self.agent), 0)
        self.agent = None
        root = self.world.root
        self.assertTrue(os.path.exists(os.path.join(root, "out/plugin-runs")), self.story())
        self.assertFalse(os.path.exists(os.path.join(root, "out/runs")), self.story())
        # Fetched from the relay once; the copy in the peer cache is whole.
        self.assertEqual([t["path"] for t in self.world.transfers()],
                         ["%s/%d/1" % (MIRROR, PLUGIN_ACTION_ID)], self.story())
        with open(self.cached(), "rb") as f:
            self.assertEqual(f.read(), DATA)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
