"""Agents in network namespaces of the test's own on one bridge, and the test relay in the
bridge's namespace: each agent has its own address and its own system root.

    bridge = Bridge("orvfl%d" % os.getpid(), "10.78.0")
    if not bridge.allowed(): skip              # needs root
    bridge.make(count)                         # namespaces PREFIXs, PREFIXa1..; 10.78.0.254
    relay = bridge.start_relay(world, plan)    # the relay's port, read with a bounded wait
    agent = bridge.start_agent(world, i, root, out_path)
    bridge.send_datagrams(port, [message, ...], ["10.78.0.1", ...])
    bridge.remove()

The relay's server certificate names the bridge's address and is issued by the example
deployment's root; it issues client certificates under the deployment's owner. From
allowed() to remove(), this process and what it starts see a /run of the bridge's own
(private_run), where `ip netns add` keeps the namespaces' names. Python standard library,
`ip` and `openssl`.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import private_run
from orvclient_world import ends_with_this_process

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY_MODULES = os.path.join(os.path.dirname(HERE), "relay")


class CommandFailed(Exception):
    """A command of the set-up failed; the text holds what it wrote."""


def sh(args, timeout=120):
    """Runs ARGS; a failure raises CommandFailed with the command's own words (stderr and
    stdout), so that the test's failure shows why `ip` or `openssl` refused."""
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=timeout)
    if run.returncode != 0:
        raise CommandFailed("%s exited with status %d:\n%s" % (
            " ".join(args[:2]), run.returncode,
            run.stdout.decode("utf-8", "replace").rstrip()))
    return run


def wait_until(predicate, what, timeout=240, processes=()):
    """Bounded poll: predicate() every 0.1 s until it holds; an ended process fails early."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        for p in processes:
            if p.poll() is not None:
                raise AssertionError("a process ended (status %s) while waiting for %s" %
                                     (p.returncode, what))
        time.sleep(0.1)
    raise AssertionError("%s never happened" % what)


class Bridge:
    def __init__(self, prefix, subnet):
        self.prefix = prefix
        self.subnet = subnet            # the first three parts of a /24
        self.switch = prefix + "s"
        self.relay_address = subnet + ".254"
        self.count = 0
        self.made = False
        self.relay = None
        self.refusal = ""               # what `ip netns add` said when it refused
        self.run_folder = None          # the /run of the bridge's own, while made

    def agent_namespace(self, i):
        return "%sa%d" % (self.prefix, i)

    def agent_address(self, i):
        return "%s.%d" % (self.subnet, i)

    def allowed(self):
        """Makes the bridge's namespace: False when namespaces cannot be made here."""
        if os.geteuid() != 0 or shutil.which("ip") is None:
            self.refusal = "needs root and the ip command"
            return False
        # The namespaces' names in a folder of the test's, not the machine's /run/netns.
        if self.run_folder is None:
            folder = tempfile.mkdtemp(prefix="orvnetns-")
            why = private_run.make(folder)
            if why:
                shutil.rmtree(folder, ignore_errors=True)
                self.refusal = "a /run of the test's own: " + why
                return False
            self.run_folder = folder
        run = subprocess.run(["ip", "netns", "add", self.switch], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        ok = run.returncode == 0
        self.refusal = "" if ok else run.stdout.decode("utf-8", "replace").strip()
        self.made = self.made or ok
        if not self.made:
            self.remove()
        return ok

    def make(self, count):
        """The bridge (the namespace allowed() made) and COUNT agent namespaces on it, each
        with IPv4 alone and a default route, as on a real network."""
        if count > 250:
            raise ValueError("at most 250 agents on one /24")
        self.count = count  # remove() deletes whatever of them was made, should this fail
        s = self.switch
        # -x: a failure's text names the command before the error `ip` printed.
        script = ["set -ex", "ip -n %s link set lo up" % s,
                  "ip -n %s link add br0 type bridge" % s,
                  "ip -n %s addr add %s/24 dev br0" % (s, self.relay_address),
                  "ip -n %s link set br0 up" % s]
        for i in range(1, count + 1):
            ns = self.agent_namespace(i)
            script += ["ip netns add %s" % ns, "ip -n %s link set lo up" % ns,
                       "ip -n %s link add eth0 type veth peer name v%d netns %s" % (ns, i, s),
                       "ip -n %s link set v%d master br0 up" % (s, i),
                       "ip -n %s addr add %s/24 dev eth0" % (ns, self.agent_address(i)),
                       "ip -n %s link set eth0 up" % ns,
                       "ip -n %s route add default dev eth0" % ns,
                       "ip netns exec %s sysctl -qw net.ipv6.conf.all.disable_ipv6=1" % ns]
        sh(["bash", "-c", "\n".join(script)], timeout=300)

    def remove(self):
        self.stop_relay()
        names = [self.agent_namespace(i) for i in range(1, self.count + 1)]
        if self.made:
            names.append(self.switch)
        for name in names:
            subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.made = False
        self.count = 0
        if self.run_folder is not None:
            private_run.undo()
            shutil.rmtree(self.run_folder, ignore_errors=True)
            self.run_folder = None

    # ---- the relay ----------------------------------------------------------------------
    def relay_certificate(self, folder):
        """The relay's server certificate for the bridge's address, issued by the example
        deployment's root (made once per folder)."""
        dep = os.path.join(folder, "deployment")
        cert = os.path.join(folder, "bridge-relay.pem")
        key = os.path.join(folder, "bridge-relay.key")
        if not os.path.exists(cert):
            csr = os.path.join(folder, "bridge-relay.csr")
            ext = os.path.join(folder, "bridge-relay.ext")
            with open(ext, "w") as f:
                f.write("subjectAltName = IP:%s\nextendedKeyUsage = serverAuth\n" %
                        self.relay_address)
            sh(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj",
                "/CN=ServerSigningCertificate fleet relay", "-keyout", key, "-out", csr])
            sh(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(dep, "root.pem"),
                "-CAkey", os.path.join(dep, "root.key"), "-set_serial", "7101", "-days", "30",
                "-extfile", ext, "-out", cert + ".partial"])
            os.rename(cert + ".partial", cert)
        return cert, key

    def start_relay(self, world, plan, lifetime=3600, timeout=60):
        """The test relay in the bridge's namespace over the world's site; its port."""
        records = world.records
        shutil.rmtree(records, ignore_errors=True)
        os.makedirs(records)
        full = {"sites": [{"folder": os.path.join(world.folder, "site"),
                           "archive_headers": True}]}
        full.update(plan)
        plan_file = os.path.join(world.folder, "plan.json")
        with open(plan_file, "w") as f:
            json.dump(full, f)
        cert, key = self.relay_certificate(world.folder)
        dep = os.path.join(world.folder, "deployment")
        out_path = os.path.join(world.folder, "relay.out")
        with open(out_path, "w") as out:
            self.relay = subprocess.Popen(
                ["ip", "netns", "exec", self.switch, sys.executable,
                 os.path.join(RELAY_MODULES, "test_relay.py"), records, "--plan", plan_file,
                 "--lifetime", str(lifetime), "--host", self.relay_address,
                 "--in-own-namespace", "--tls", cert, key,
                 "--client-ca", os.path.join(dep, "owner.pem"), os.path.join(dep, "owner.key")],
                stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                preexec_fn=ends_with_this_process())
        found = []

        def port():
            with open(out_path) as f:
                for line in f:
                    if line.startswith("PORT "):
                        found.append(int(line.split()[1]))
                        return True
            return False
        try:
            wait_until(port, "the relay's port", timeout, [self.relay])
        except AssertionError:
            with open(out_path) as f:
                raise AssertionError("the test relay did not start: " + f.read())
        world.port = found[0]
        return found[0]

    def stop_relay(self):
        if self.relay is not None:
            if self.relay.poll() is None:
                os.killpg(self.relay.pid, signal.SIGKILL)
            self.relay.wait(30)
            self.relay = None

    def relay_url(self, port):
        return "http://%s:%d/vkmirror/downloads/" % (self.relay_address, port)

    # ---- agents -------------------------------------------------------------------------
    def start_agent(self, program, i, root, out_path):
        """ORVClient -noservice in agent i's namespace over ROOT. `ip netns exec` replaces
        itself with the program, so the process's id is the agent's."""
        env = dict(os.environ)
        env["ORVClientSystemRoot"] = root
        with open(out_path, "ab") as out:
            return subprocess.Popen(["ip", "netns", "exec", self.agent_namespace(i), program,
                                     "-noservice"], env=env, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    preexec_fn=ends_with_this_process())

    def send_datagrams(self, port, messages, targets):
        """Each message as one datagram from the relay's address to every target's port."""
        code = ("import sys; sys.path.insert(0, %r); import relay_notify\n"
                "for t in %r:\n"
                "    relay_notify.send_datagrams(%d, [bytes.fromhex(m) for m in %r], %r, t)\n" %
                (RELAY_MODULES, list(targets), port, [m.hex() for m in messages],
                 self.relay_address))
        sh(["ip", "netns", "exec", self.switch, sys.executable, "-c", code])
