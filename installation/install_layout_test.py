#!/usr/bin/env python3
"""`cmake --install` of a build into a staging folder (DESTDIR): the programs and the fixed
folders where the programs look for them, with their modes; the systemd unit that the
agent's service control drives, checked with `systemd-analyze verify`; the installed agent
and vantel run from the staged tree as a system root of its own.

    install_layout_test.py CMAKE BUILD-FOLDER SERVICE-UNIT-SCRIPT [unittest arguments]

Nothing outside the temporary folders is written: DESTDIR is always a fresh folder.
"""

import glob
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, UNIT_SCRIPT = sys.argv[1:4]
VERSION = "10.0.14.63"
PROGRAMS = ("ORVClient", "vantel", "xvantel", "XORVClientUI")
# StopClient waits 60 times 2 s for the service to stop; systemd must have ended the agent
# by then (runtime/control/service_control.h).
STOP_CLIENT_WAIT_SECONDS = 120
RELAY = "http://relay.example.test:52311/vkmirror/downloads/"

# The command in a mount namespace of its own (and a user namespace when not root, where the
# machine allows one) whose /run and /tmp are folders of the test's: systemd's verify, a
# system manager of its own, marks the time it loaded units in
# /run/systemd/systemd-units-load and makes its working folders in /tmp whatever TMPDIR
# says. The folder of /tmp that holds the test's own (the run's, when TMPDIR lies in /tmp)
# stays in view at its place, so the unit and the programs it names are found. Where no
# namespace can be made, it runs as it is.
OWN_FOLDERS = r"""
import ctypes, os, sys
CLONE_NEWNS, CLONE_NEWUSER = 0x20000, 0x10000000
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 0x40000
libc = ctypes.CDLL(None, use_errno=True)
folder, command = os.path.realpath(sys.argv[1]), sys.argv[2:]
root = os.geteuid() == 0
uid, gid = os.geteuid(), os.getegid()
def own():
    inside = os.path.relpath(folder, os.path.realpath("/tmp"))
    top = None if inside.startswith("..") else inside.split(os.sep)[0]
    if top:
        os.makedirs(os.path.join(folder, "tmp", top), exist_ok=True)
    if libc.unshare(CLONE_NEWNS | (0 if root else CLONE_NEWUSER)) != 0:
        return
    try:
        if not root:
            for name, text in (("setgroups", "deny"), ("uid_map", "%d %d 1" % (uid, uid)),
                               ("gid_map", "%d %d 1" % (gid, gid))):
                with open("/proc/self/" + name, "w") as f:
                    f.write(text)
    except OSError:
        return
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return
    machines_tmp = os.open("/tmp", os.O_PATH | os.O_DIRECTORY)  # as this namespace has it
    libc.mount(os.fsencode(os.path.join(folder, "run")), b"/run", None, MS_BIND, None)
    if libc.mount(os.fsencode(os.path.join(folder, "tmp")), b"/tmp", None, MS_BIND, None) == 0 \
            and top:
        libc.mount(os.fsencode("/proc/self/fd/%d/%s" % (machines_tmp, top)),
                   os.fsencode("/tmp/" + top), None, MS_BIND, None)
own()
os.execvp(command[0], command)
"""


def in_own_folders(folder, command):
    for place in ("run", "tmp"):
        os.makedirs(os.path.join(folder, place), exist_ok=True)
    return [sys.executable, "-c", OWN_FOLDERS, folder] + command


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise AssertionError("%s is not in the build's cache" % name)


def normal_root(root):
    return root.rstrip("/")


def render_unit(root, output):
    return subprocess.run([CMAKE, "-DORV_INSTALL_ROOT=" + root, "-DORV_UNIT_OUTPUT=" + output,
                           "-P", UNIT_SCRIPT], capture_output=True, text=True, timeout=60)


def unit_entries(path):
    """(section, key) -> [values] of a unit file."""
    entries = {}
    section = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, _, value = line.partition("=")
            entries.setdefault((section, key), []).append(value)
    return entries


def require_tool(case, name):
    path = shutil.which(name)
    if path is None:
        if os.environ.get("CI") == "true":
            case.fail("%s is missing (build-aux/install-deps installs it)" % name)
        case.skipTest("%s is missing" % name)
    return path


class InstalledLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orv-install-")
        cls.stage = os.path.join(cls.folder, "stage")
        os.mkdir(cls.stage)
        env = dict(os.environ, DESTDIR=cls.stage)
        # Stripped: the programs of a sanitizer build are hundreds of megabytes each.
        cls.install = subprocess.run([CMAKE, "--install", BUILD, "--component", "ORVClient",
                                      "--strip"],
                                     env=env, capture_output=True, text=True, timeout=240)
        cls.root = normal_root(cache_value("ORV_INSTALL_ROOT"))
        cls.unit_dir = (normal_root(cache_value("ORV_SYSTEMD_UNIT_DIR")) or
                        cls.root + "/lib/systemd/system")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout + self.install.stderr)

    def staged(self, path):
        """The staged copy of an installed absolute path."""
        return self.stage + path

    def expected(self):
        """Installed path -> (kind, mode)."""
        r = self.root
        paths = {r + "/opt/ORVClient": ("folder", 0o755),
                 r + "/opt/ORVClient/bin": ("folder", 0o755),
                 r + "/opt/ORVClient/ORVLib": ("folder", 0o755),
                 r + "/var/opt/ORVClient": ("folder", 0o755),
                 r + "/var/opt/ORVClient/orvclient.config.default": ("file", 0o644),
                 r + "/etc/opt/ORVClient": ("folder", 0o755),
                 self.unit_dir + "/ORVClient.service": ("file", 0o644)}
        for name in PROGRAMS:
            paths[r + "/opt/ORVClient/bin/" + name] = ("file", 0o755)
        return paths

    def test_layout_modes_and_nothing_else(self):
        expected = self.expected()
        for path, (kind, mode) in sorted(expected.items()):
            with self.subTest(path=path):
                st = os.lstat(self.staged(path))
                self.assertTrue(stat.S_ISDIR(st.st_mode) if kind == "folder"
                                else stat.S_ISREG(st.st_mode), kind)
                self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(mode))
                if os.getuid() == 0:
                    self.assertEqual((st.st_uid, st.st_gid), (0, 0))
        # Every other staged entry is a folder above one of them (/opt, /var/opt, ...).
        ancestors = set()
        for path in expected:
            while path not in ("", "/"):
                path = os.path.dirname(path)
                ancestors.add(path)
        for top, folders, files in os.walk(self.stage):
            for name in folders + files:
                path = os.path.join(top, name)[len(self.stage):]
                with self.subTest(extra=path):
                    self.assertTrue(path in expected or path in ancestors)

    def test_unit_fits_the_service_control(self):
        unit = self.staged(self.unit_dir + "/ORVClient.service")
        e = unit_entries(unit)
        program = self.root + "/opt/ORVClient/bin/ORVClient"
        # The agent stays in the foreground under systemd, which stops it with SIGTERM (an
        # orderly shutdown) and only it: a "client restart" child survives the stop.
        self.assertEqual(e[("Service", "Type")], ["simple"])
        self.assertEqual(e[("Service", "ExecStart")], [program + " -noservice"])
        self.assertEqual(e[("Service", "KillSignal")], ["SIGTERM"])
        self.assertEqual(e[("Service", "KillMode")], ["process"])
        self.assertLessEqual(int(e[("Service", "TimeoutStopSec")][0]), STOP_CLIENT_WAIT_SECONDS)
        self.assertNotIn(("Service", "PIDFile"), e)
        self.assertEqual(e[("Install", "WantedBy")], ["multi-user.target"])
        if self.root == "":
            self.assertNotIn(("Service", "Environment"), e)
        else:
            self.assertEqual(e[("Service", "Environment")], ["ORVClientSystemRoot=" + self.root])
        # The configured unit is what the script writes for the same root.
        again = os.path.join(self.folder, "again.service")
        result = render_unit(self.root or "/", again)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(unit) as a, open(again) as b:
            self.assertEqual(a.read(), b.read())

    def test_unit_below_another_root_names_it(self):
        # The staged tree as a system root of its own: the unit points at its programs and
        # tells the agent the root, and systemd accepts it.
        root = self.staged(self.root)
        unit = os.path.join(self.folder, "ORVClient.service")
        for written in (root, root + "/"):
            with self.subTest(root=written):
                result = render_unit(written, unit)
                self.assertEqual(result.returncode, 0, result.stderr)
                e = unit_entries(unit)
                self.assertEqual(e[("Service", "ExecStart")],
                                 [root + "/opt/ORVClient/bin/ORVClient -noservice"])
                self.assertEqual(e[("Service", "Environment")], ["ORVClientSystemRoot=" + root])
        tool = require_tool(self, "systemd-analyze")
        verify = subprocess.run(in_own_folders(os.path.join(self.folder, "verify"),
                                               [tool, "verify", "--man=no", unit]),
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertEqual([line for line in (verify.stdout + verify.stderr).splitlines()
                          if "ORVClient" in line], [])

    def test_roots_the_unit_cannot_carry_are_refused(self):
        unit = os.path.join(self.folder, "refused.service")
        for root, says in (("opt/relative", "absolute path"), ("/srv/a b", "blank"),
                           ("/srv/50%", "'%'"), ("/srv/$HOME", "'$'"), ('/srv/"q"', "quote")):
            with self.subTest(root=root):
                result = render_unit(root, unit)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(says, " ".join(result.stderr.split()))
                self.assertFalse(os.path.exists(unit))

    def run_root(self, name):
        """A copy of the staged tree for a program to run over: its folders made anew with
        their modes, its files linked (a program never writes the installed files)."""
        copy = os.path.join(self.folder, name)
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(self.stage, copy, symlinks=True, copy_function=os.link)
        return copy + self.root

    def test_installed_agent_starts_from_its_folders(self):
        # Over the installed folders alone, without a masthead: the agent starts from the
        # default settings, logs into the installed storage folder and stops on the missing
        # masthead, naming the installed place.
        root = self.run_root("agent-root")
        env = dict(os.environ, ORVClientSystemRoot=root)
        env.pop("ORVClientActionMastheadPath", None)
        agent = subprocess.run([root + "/opt/ORVClient/bin/ORVClient", "-noservice"], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=240)
        self.assertEqual(agent.returncode, 1, agent.stdout + agent.stderr)
        self.assertNotIn("config file", agent.stderr)
        self.assertTrue(os.path.isfile(root + "/var/opt/ORVClient/orvclient.config"))
        logs = glob.glob(root + "/var/opt/ORVClient/__ORVData/__Global/Logs/*.log")
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0], encoding="utf-8", errors="replace") as f:
            log = f.read()
        for text in ("Executable Location: %s/opt/ORVClient/bin/ORVClient\n" % root,
                     "Starting client version " + VERSION + "\n",
                     "Client shutdown (Missing action site masthead '%s/etc/opt/ORVClient/"
                     "actionsite.azqm')\n" % root):
            self.assertIn(text, log)

    def test_settings_verb_writes_into_a_fresh_install(self):
        # The README's first setting. The verb refuses while any process named ORVClient
        # runs, so it runs in a process namespace of its own.
        tool = require_tool(self, "unshare")
        root = self.run_root("settings-root")
        request = os.path.join(self.folder, "relay.json")
        with open(request, "w") as f:
            json.dump({"client_settings": [{"key": "__RelayServer1", "value": RELAY}],
                       "global_settings": []}, f)
        env = dict(os.environ, ORVClientSystemRoot=root)
        verb = subprocess.run([tool, "--pid", "--fork", "--mount-proc",
                               root + "/opt/ORVClient/bin/ORVClient", "-setSettings", request],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
        if verb.returncode != 0 and "unshare:" in verb.stderr:
            self.skipTest("a process namespace of its own is not allowed here: " + verb.stderr)
        self.assertEqual(verb.returncode, 0, verb.stdout + verb.stderr)
        with open(root + "/var/opt/ORVClient/orvclient.config") as f:
            settings = f.read()
        self.assertIn("\\Settings\\Client\\__RelayServer1]\n", settings)
        self.assertIn("= " + RELAY + "\n", settings)

    def test_installed_vantel_answers(self):
        root = self.run_root("vantel-root")
        env = dict(os.environ, ORVClientSystemRoot=root)
        vantel = subprocess.run([root + "/opt/ORVClient/bin/vantel"], env=env,
                                input="1 + 1\nlength of \"ORVClient\"\n",
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(vantel.returncode, 0, vantel.stdout + vantel.stderr)
        # The prompts "Q: " end no line.
        answers = re.findall(r"A: [^\n]*", vantel.stdout)
        self.assertEqual(answers, ["A: 2", "A: 9"], vantel.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
