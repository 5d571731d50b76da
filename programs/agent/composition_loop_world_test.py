#!/usr/bin/env python3
"""What start-up installs for the service loop, as a user of the running ORVClient meets it:
an action that changes the FIPS mode restarts the agent through its own restart action and
the service manager, and once the agent is started again its first report states the
action's end, as it does for an action stopped in its own "client restart" line; "archive
now" sends the file sets to the relay; a real-time query announced to the agent's listener
ends its power save at once; a tray mode an action sets reaches the user's UI process while
the agent runs; the user's UI hears the agent busy while a report is posted; a UI that keeps
the agent accelerated does not hold back the report of a running action.

    composition_loop_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT VANTEL
                                   [unittest arguments]
"""

import ctypes
import fcntl
import glob
import os
import pwd
import re
import socket
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
from action_world_test import NL, ActionsOfTheAgent, action, item, out, runs  # noqa: E402
from action_world_test import until_written, PROGRAM, DEPLOYMENT_BASE, SOURCE  # noqa: E402
from world_case import QueryWorld, WorldCase, require  # noqa: E402
from orvclient_world import SETTINGS_SECTION  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import private_accounts  # noqa: E402
import relay_notify  # noqa: E402
import relay_queries  # noqa: E402
import relay_uploads  # noqa: E402
from world_case import free_udp_port, notify_from_relay  # noqa: E402
from session_fixtures import login_record, start_xvfb  # noqa: E402

VANTEL = os.path.abspath(sys.argv[5])
DATE = "Mon, 01 Jan 2024 00:00:00 +0000"

# The service manager as the restart verb meets it: each call is noted in service.log; the
# service is active while the agent's process (its id in agent.pid) lives.
SERVICE = """#!/bin/sh
folder=$(dirname "$0")
echo "$1" >> "$folder/service.log"
case "$1" in
  state) if kill -0 "$(cat "$folder/agent.pid")" 2>/dev/null; then echo active
         else echo inactive; fi ;;
  stop) kill -TERM "$(cat "$folder/agent.pid")" ;;
  start) : ;;
esac
"""


class ServiceManaged(ActionsOfTheAgent):
    """The agent under the service manager SERVICE stands for."""

    def setUp(self):
        self.service = os.path.join(self.world.folder, "service")
        subprocess.run(["rm", "-rf", self.service], check=True)
        os.makedirs(self.service)
        script = os.path.join(self.service, "service.sh")
        with open(script, "w") as f:
            f.write(SERVICE)
        for word, name in (("state", "State"), ("stop", "Stop"), ("start", "Start")):
            self.world.settings["_ORVClient_ServiceControl_%sCommand" % name] = (
                "/bin/sh %s %s" % (script, word))
        ActionsOfTheAgent.setUp(self)

    def calls(self):
        try:
            with open(os.path.join(self.service, "service.log")) as f:
                return f.read().split()
        except OSError:
            return []


class ClientRestart(ServiceManaged):
    folder_prefix = "orvclient-composition-restart-"

    @staticmethod
    def actions(world):
        # The agent has started outside FIPS mode; the setting now asks for it.
        script = ('setting "_ORVClient_Cryptography_FipsMode"="required" on "%s" for client\n'
                  'wait /bin/sh -c "touch $ORVClientSystemRoot/out/ran"\n' % DATE)
        return {"fips.zqf": action(711, script, relevance=until_written(world, "ran"))}

    def test_a_fips_change_restarts_the_agent_through_the_service_manager(self):
        self.start()
        with open(os.path.join(self.service, "agent.pid"), "w") as f:
            f.write("%d\n" % self.agent.pid)
        self.wait_for(lambda: self.lines("Starting self imposed client restart."),
                      "the restart's start")
        # The service manager stops the agent, which ends in order, and starts it again.
        self.wait_for(lambda: self.agent.poll() is not None, "the agent's end")
        self.assertEqual(self.agent.returncode, 0)
        self.agent = None  # ended in order; the restart verb goes on without it
        self.wait_for(lambda: "start" in self.calls(), "the service's start")
        calls = self.calls()
        self.assertEqual(calls[:2], ["state", "stop"], calls)
        self.assertEqual(calls[-2:], ["state", "start"], calls)
        self.assertTrue(self.lines("FIPS mode changed, restart required."))
        self.assertTrue(os.path.exists(out(self.world, "ran")))


# Actions as current content writes them: their state is reported after each run.
CURRENT = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL


class RestartedByTheService(ServiceManaged):
    """The agent restarted through the service manager while an action runs or has just
    ended, then started again as the manager's start would: the next start settles the
    action, and the first report of that start states its end (the agent before the stop
    could send no more)."""

    def restart_through_the_service(self, started):
        """Starts the agent, waits for the log line started, then for the stop the service
        manager makes and its start; then starts the agent again. The index of the first
        request of the second agent."""
        self.start()
        with open(os.path.join(self.service, "agent.pid"), "w") as f:
            f.write("%d\n" % self.agent.pid)
        self.wait_for(lambda: self.lines(started), "the restart's start")
        self.wait_for(lambda: self.agent.poll() is not None, "the agent's end")
        self.assertEqual(self.agent.returncode, 0)
        self.agent = None
        self.wait_for(lambda: "start" in self.calls(), "the service's start")
        first = len(self.world.requests())
        self.start()
        return first

    def assert_executed_once(self, first, pragle_id):
        """The first report from the request numbered first on states the action executed,
        ended and not pending; once the agent stops, the action has run once."""
        state = self.first_state_after(first, pragle_id)
        self.assertEqual((state["s"], state["act"], state["pending"], state["ec"]),
                         ("Executed", "0", "0", "0"), state)
        self.stop()
        self.assertEqual(runs(self.world, "ran"), 1)
        self.assertEqual(len(self.lines("(action:%d) starting action" % pragle_id)), 1)

    def first_state_after(self, first, pragle_id):
        """The action's state as the first report posted from the request numbered first on
        states it (it must state it once)."""
        found = []

        def posted():
            for r in self.world.requests()[first:]:
                if r["method"] != "POST" or not r["path"].endswith("PostResults.exe"):
                    continue
                with open(os.path.join(self.world.records,
                                       "request-%04d.body" % r["index"]), "rb") as f:
                    report = self.world.decode_report(f.read())
                found[:] = [dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                            for line in report.split("\r\n")
                            if line.startswith("%d: :" % pragle_id)]
                return True
            return False
        self.wait_for(posted, "a report of the agent started again")
        self.assertEqual(len(found), 1, "the first report after the restart states action %d "
                         "%d times" % (pragle_id, len(found)))
        return found[0]


class ClientRestartLine(RestartedByTheService):
    folder_prefix = "orvclient-composition-restart-line-"

    @staticmethod
    def actions(world):
        # The first line mends what the action is for; the second restarts the agent.
        script = ('wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/ran"\n'
                  'client restart\n')
        return {"restart.zqf": action(713, script, relevance=until_written(world, "ran"),
                                      head=CURRENT)}

    def test_the_action_stopped_in_its_client_restart_is_ended_and_reported(self):
        first = self.restart_through_the_service("Command started - client restart")
        self.wait_for(lambda: self.lines("(action:713) ending action (client restarted)"),
                      "the action's end after the restart")
        # The restart was its last line: it ran whole, and what it mended keeps it from
        # running again.
        self.assert_executed_once(first, 713)


class SelfImposedRestart(RestartedByTheService):
    folder_prefix = "orvclient-composition-self-restart-"

    @staticmethod
    def actions(world):
        # Optional FIPS mode, which this machine's crypto library cannot enter: the agent
        # restarts for it and goes on without it.
        script = ('setting "_ORVClient_Cryptography_FipsMode"="optional" on "%s" for client\n'
                  'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/ran"\n' % DATE)
        return {"fips.zqf": action(714, script, relevance=until_written(world, "ran"),
                                   head=CURRENT)}

    def test_the_action_that_restarted_the_agent_is_reported_at_the_next_start(self):
        first = self.restart_through_the_service("Starting self imposed client restart.")
        self.assertTrue(self.lines("(action:714) ending action"))
        self.assert_executed_once(first, 714)


class ArchiveNow(ActionsOfTheAgent):
    folder_prefix = "orvclient-composition-archive-"

    @staticmethod
    def actions(world):
        script = ('archive now\n'
                  'wait /bin/sh -c "touch $ORVClientSystemRoot/out/ran"\n')
        return {"archive.zqf": action(712, script, relevance=until_written(world, "ran"))}

    def setUp(self):
        self.archived = os.path.join(self.world.root, "archived", "notes.txt")
        self.world.settings["_ORVClient_ArchiveManager_OperatingMode"] = "2"
        self.world.settings["_ORVClient_ArchiveManager_FileSet-Notes"] = self.archived
        ActionsOfTheAgent.setUp(self)
        os.makedirs(os.path.dirname(self.archived))
        with open(self.archived, "w") as f:
            f.write("archived by the agent\n")

    def uploads(self):
        return sorted(glob.glob(os.path.join(self.world.records, "uploads", "*", "*")))

    def archive_entries(self, path):
        with open(path, "rb") as f:
            data = f.read()
        # Sealed for the deployment's report key, as the reports are.
        mh = os.path.join(self.world.folder, "mastheads")
        return relay_uploads.read_archive(
            data, (os.path.join(mh, "encryption.pem"), os.path.join(mh, "encryption.key")))

    def test_archive_now_sends_the_file_sets_to_the_relay(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:712) ending action"), "the action's end")
        succeeded = self.lines("Command succeeded archive now")
        self.assertEqual(len(succeeded), 1, self.lines("archive now"))
        self.assertTrue(succeeded[0].endswith("(action:712)"), succeeded[0])

        def uploaded():
            # The upload is whole once the relay holds an archive that reads to its end.
            for path in self.uploads():
                try:
                    entries = self.archive_entries(path)
                except (relay_uploads.ArchiveFormatError, IndexError, ValueError, zlib.error):
                    continue
                files = [e for e in entries if e["name"].endswith("notes.txt")]
                if files:
                    self.found = files[0]
                    return True
            return False
        self.wait_for(uploaded, "the archive at the relay")
        self.assertEqual(self.found["data"], b"archived by the agent\n")
        self.stop()


class QueryEndsPowerSave(WorldCase):
    folder_prefix = "orvclient-composition-powersave-"
    world_settings = {
        "_ORVClient_Resource_PowerSaveEnable": "1",
        # A pending query or UI command cuts the agent's sleeps short.
        "_ORVClient_Resource_AccelerateForPendingMessage": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def lines(self, text):
        return [e for e in self.world.log_entries() if text in e]

    def test_a_query_announced_to_the_listener_ends_power_save(self):
        w = self.world
        port = free_udp_port()
        content = relay_queries.query_content(51, ['"woken from power save"'], master=True,
                                              issuer="operator-one")
        w.start_relay({"listen_port": port, "queries": {"51": w.signed(content)}})
        w.make_root()
        self.agent = w.start_agent()
        w.wait_log("SetupListener success: port %d" % port, agent=self.agent)
        self.wait_for(lambda: self.lines("Entering Client Power save mode ("),
                      "the agent's power save")
        entered = len(self.lines("Entering Client Power save mode ("))
        notify_from_relay(w, port, [relay_notify.long_form(611, relay_notify.QUERY, 51, 0)])
        found = []

        def answered():
            found[:] = w.query_reports()
            return bool(found)
        self.wait_for(answered, "the report of query 51")
        self.assertEqual(found[0], (51, {1: [("i", "string"), ("", "woken from power save")]}))
        # The power save the query met was cut short, not run to its end.
        entries = w.log_entries()
        first = [i for i, e in enumerate(entries) if "Entering Client Power save mode (" in e]
        after = [e for e in entries[first[entered - 1]:]
                 if e.endswith("Client power save mode")]
        self.assertTrue(after, entries[first[entered - 1]:])
        self.assertTrue(after[0].endswith("Interrupted Client power save mode"), after[0])
        self.assertEqual(w.stop_agent(self.agent), 0)


class SettingsEditedWhileIdle(WorldCase):
    """Settings that another process writes into the agent's settings file while the agent
    idles take effect at the agent's next passes: a new file moved over the old one, then an
    edit in place that keeps the file's size and times."""
    folder_prefix = "orvclient-composition-settings-edit-"

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def edit(self, change, in_place):
        """Applies change (text to text) to the settings file as another writer does, under
        the file's rewrite lock so that the agent's own rewrites never cross it."""
        path = os.path.join(self.world.storage, "orvclient.config")
        with open(path + ".lock", "a") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            with open(path) as f:
                text = change(f.read())
            if in_place:
                before = os.stat(path)
                with open(path, "r+") as f:
                    f.write(text)
                os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
            else:
                with open(path + ".edit", "w") as f:
                    f.write(text)
                os.chmod(path + ".edit", 0o644)
                os.rename(path + ".edit", path)

    def lines(self, name):
        try:
            with open(os.path.join(self.world.storage, name)) as f:
                return f.read().count("EvaluationManager::Restart Idle All")
        except OSError:
            return 0

    def test_a_setting_written_by_another_process_takes_effect_while_idle(self):
        w = self.world
        w.start_relay()
        w.make_root()
        self.agent = w.start_agent()
        w.wait_log("Entering Service Loop.", agent=self.agent)
        first = os.path.join(w.storage, "diag-one.log")
        self.edit(lambda text: text + "\n[%s_ORVClient_EMsg_Detail]\nvalue = 1000\n"
                  "\n[%s_ORVClient_EMsg_File]\nvalue = %s\n" %
                  (SETTINGS_SECTION, SETTINGS_SECTION, first), in_place=False)
        self.wait_for(lambda: self.lines("diag-one.log") > 0, "lines in the first log",
                      timeout=30)
        # The same length, the same file, the same times: only the content differs.
        self.edit(lambda text: text.replace("diag-one.log", "diag-two.log"), in_place=True)
        self.wait_for(lambda: self.lines("diag-two.log") > 0, "lines in the second log",
                      timeout=30)
        self.assertEqual(w.stop_agent(self.agent), 0)


CLONE_NEWUTS = 0x04000000


class HostNameChangedWhileIdle(WorldCase):
    """The host name changed while the agent idles, in a namespace of the test's own (the
    agent and the relay live in it too): each new name is in the client log soon after, once,
    and the name set again as it was is not."""
    folder_prefix = "orvclient-composition-host-name-"

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "needs root: the host name changes in a namespace of its own")
        libc = ctypes.CDLL(None, use_errno=True)
        require(libc.unshare(CLONE_NEWUTS) == 0, "a namespace of the test's own for the host "
                "name: %s" % os.strerror(ctypes.get_errno()))
        super(HostNameChangedWhileIdle, cls).setUpClass()

    def renamed(self, name):
        return self.world.count("Computer Name changed to: " + name)

    def test_every_new_host_name_is_logged_while_idle(self):
        w = self.world
        w.start_relay()
        w.make_root()
        self.agent = w.start_agent()
        w.wait_log("Entering Service Loop.", agent=self.agent)
        for name in ("orv-renamed-one", "orv-renamed-two", "orv-renamed-two",
                     "orv-renamed-three"):
            socket.sethostname(name)
            self.wait_for(lambda: self.renamed(name) > 0, "the change to %s logged" % name,
                          timeout=30)
        for name in ("orv-renamed-one", "orv-renamed-two", "orv-renamed-three"):
            self.assertEqual(self.renamed(name), 1, name)
        self.assertEqual(w.stop_agent(self.agent), 0)


class TimeZoneChangedWhileIdle(WorldCase):
    """The local time zone changed while the agent idles, in a copy of /etc of the test's own
    (the agent lives in its mount namespace): a real-time query asked after each change
    answers the new zone, whether the link /etc/localtime was moved to another zone or the
    file it leads to was written anew."""
    folder_prefix = "orvclient-composition-time-zone-"
    ZONES = "/usr/share/zoneinfo/"

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "needs root: a copy of /etc of the test's own")
        require(all(os.path.isfile(cls.ZONES + z) for z in ("Etc/UTC", "Asia/Tokyo",
                                                             "Asia/Kolkata")),
                "the zone files of tzdata under " + cls.ZONES)
        super(TimeZoneChangedWhileIdle, cls).setUpClass()
        why = private_accounts.make(os.path.join(cls.folder, "accounts"))
        if why is not None:
            super(TimeZoneChangedWhileIdle, cls).tearDownClass()
            require(False, "a copy of /etc of the test's own: %s" % why)

    @classmethod
    def tearDownClass(cls):
        private_accounts.undo()
        super(TimeZoneChangedWhileIdle, cls).tearDownClass()

    def link(self, zone):
        os.symlink(self.ZONES + zone, "/etc/localtime.new")
        os.rename("/etc/localtime.new", "/etc/localtime")

    def write_zone(self, path, zone, stamp):
        """The zone's rules written over path's own file, with a modification time of stamp
        (the C library takes a file whose time and inode it knows for the one it read)."""
        with open(self.ZONES + zone, "rb") as f:
            rules = f.read()
        with open(path, "wb") as f:
            f.write(rules)
        os.utime(path, (stamp, stamp))

    def zone_answer(self, query_id):
        w = self.world
        w.post_query(query_id, ["local time zone"], applicability=["True"], client=True)
        found = []

        def answered():
            found[:] = [a for i, a in w.query_reports() if i == query_id]
            return bool(found)
        self.wait_for(answered, "the answer of query %d" % query_id, timeout=60)
        return [value for suffix, value in found[0].get(1, []) if suffix == ""]

    def test_the_zone_changed_under_the_idle_agent_is_the_next_querys_answer(self):
        w = self.world
        own = os.path.join(self.folder, "zone")
        self.link("Etc/UTC")
        port = free_udp_port()
        w.start_relay({"listen_port": port})
        w.make_root()
        self.agent = w.start_agent()
        # The relay announces each query to the listener: one announced before the listener
        # opens is never fetched.
        w.wait_log("SetupListener success: port %d" % port, agent=self.agent)
        self.assertEqual(self.zone_answer(41), ["+0000"])
        self.link("Asia/Tokyo")
        self.assertEqual(self.zone_answer(42), ["+0900"])
        # A file of the test's own behind the link, written anew in place.
        self.write_zone(own, "Asia/Tokyo", 1000000000)
        os.symlink(own, "/etc/localtime.new")
        os.rename("/etc/localtime.new", "/etc/localtime")
        self.write_zone(own, "Asia/Kolkata", 1100000000)
        self.assertEqual(self.zone_answer(43), ["+0530"])
        self.link("Etc/UTC")
        self.assertEqual(self.zone_answer(44), ["+0000"])
        self.assertEqual(w.stop_agent(self.agent), 0)


# A UI process as the agent starts it for the user's session: it announces itself and notes
# every document the agent sends it, one line each, in the file named below.
UI_STAND_IN = """#!/usr/bin/python3
import os, struct, sys
NOTES = %r
ready = ("<?xml version=\\"1.0\\" encoding=\\"UTF-8\\"?><ClientToUI><ReadyForData>"
         "<ProtocolVersionMin>1</ProtocolVersionMin><ProtocolVersionMax>1</ProtocolVersionMax>"
         "<NewProtocolVersionMin>1</NewProtocolVersionMin>"
         "<NewProtocolVersionMax>1</NewProtocolVersionMax>"
         "<ClientUIPid>%%d</ClientUIPid></ReadyForData></ClientToUI>" %% os.getpid()).encode()
os.write(1, struct.pack("=I", len(ready)) + ready)
def take(n):
    data = b""
    while len(data) < n:
        more = os.read(0, n - len(data))
        if not more:
            sys.exit(0)
        data += more
    return data
while True:
    body = take(struct.unpack("=I", take(4))[0])
    with open(NOTES, "a") as f:
        f.write(body.decode("utf-8", "replace").replace("\\n", " ") + "\\n")
"""
USER = "nobody"




class WithAUserSession(ActionsOfTheAgent):
    """A user is logged on at the console with a display; the agent starts the UI program
    (ui_program(notes), its text) for that session. notes names a file the UI may write."""

    @staticmethod
    def ui_program(notes):
        return UI_STAND_IN % notes

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "needs root: the agent starts the UI as another user")
        super(WithAUserSession, cls).setUpClass()
        os.chmod(cls.folder, 0o755)
        cls.world.settings["_ORVClient_ActionManager_UIRemote"] = "any"

    def setUp(self):
        ActionsOfTheAgent.setUp(self)
        self.session = None
        os.chmod(self.world.root, 0o755)
        notes_folder = os.path.join(self.world.folder, "ui-notes")
        subprocess.run(["rm", "-rf", notes_folder], check=True)
        os.makedirs(notes_folder)
        os.chmod(notes_folder, 0o777)
        self.notes = os.path.join(notes_folder, "documents")
        program = os.path.join(self.world.root, "opt/ORVClient/bin/XORVClientUI")
        with open(program, "w") as f:
            f.write(self.ui_program(self.notes))
        os.chmod(program, 0o755)
        logins = os.path.join(self.world.root, "var/tmp/ORV/ClientUI")
        os.makedirs(logins)
        os.chmod(logins, 0o1777)
        # The session: a process of the user that holds a display in its environment.
        user = pwd.getpwnam(USER)
        self.session = subprocess.Popen(
            ["/bin/sleep", "3600"], user=user.pw_uid, group=user.pw_gid, extra_groups=[],
            env={"DISPLAY": ":97"})
        environ = "/proc/%d/environ" % self.session.pid

        def has_display():
            with open(environ, "rb") as f:
                return b"DISPLAY=:97" in f.read()
        self.wait_for(has_display, "the session's exec")
        os.makedirs(os.path.join(self.world.root, "var/run"), exist_ok=True)
        with open(os.path.join(self.world.root, "var/run/utmp"), "wb") as f:
            f.write(login_record(USER, "console", self.session.pid))

    def tearDown(self):
        ActionsOfTheAgent.tearDown(self)  # the agent first: its UI ends with it
        if self.session is not None and self.session.poll() is None:
            self.session.kill()
            self.session.wait(60)

    def documents(self):
        try:
            with open(self.notes) as f:
                return f.read().splitlines()
        except OSError:
            return []


class LiveTrayMode(WithAUserSession):
    """A logged-on user's UI process is up; then an action sets the tray mode."""

    folder_prefix = "orvclient-composition-tray-"

    @staticmethod
    def actions(world):
        script = ('setting "_ORVClient_ActionManager_TrayMode"="NoTray" on "%s" for client\n'
                  'wait /bin/sh -c "touch $ORVClientSystemRoot/out/ran"\n' % DATE)
        relevance = 'exists file "%s" and not exists file "%s"' % (
            out(world, "ui-up"), out(world, "ran"))
        return {"tray.zqf": action(713, script, relevance=relevance)}

    def test_a_tray_mode_an_action_sets_reaches_the_running_ui(self):
        self.start()
        self.wait_for(lambda: self.documents(), "the UI process's first document")
        # The UI starts with the tray mode of the settings: offers in the tray (2).
        first = self.documents()[0]
        self.assertIn("<InitializationInfo>", first)
        self.assertEqual(re.findall(r"<TrayMode>(\d+)</TrayMode>", first), ["2"])
        before = len(self.documents())
        open(out(self.world, "ui-up"), "w").close()
        self.wait_for(lambda: self.lines("(action:713) ending action"), "the action's end")

        def tray_modes():
            return [re.findall(r"<TrayModeMessage>\s*<Mode>(\d+)</Mode>", d)
                    for d in self.documents()[before:]]
        # The same UI process, still running, is told: no tray (0).
        self.wait_for(lambda: ["0"] in tray_modes(), "the tray mode at the UI")
        self.assertEqual(len(self.lines("User interface process started")), 1)
        self.stop()


# A UI process that keeps asking for the progress of one action (as the child UI, which the
# agent is accelerated for, once ORIGINATOR is set and the file SWITCH exists) and notes each
# answer: "<time> <id> <client action state> <child, or plain before the switch>".
PROGRESS_STAND_IN = """#!/usr/bin/python3
import os, struct, threading, time
import xml.etree.ElementTree as ET
NOTES, ASKED, ORIGINATOR, SWITCH = %r, %r, %r, %r
def send(body):
    os.write(1, struct.pack("=I", len(body)) + body)
send(("<?xml version=\\"1.0\\" encoding=\\"UTF-8\\"?><ClientToUI><ReadyForData>"
      "<ProtocolVersionMin>1</ProtocolVersionMin><ProtocolVersionMax>1</ProtocolVersionMax>"
      "<NewProtocolVersionMin>1</NewProtocolVersionMin>"
      "<NewProtocolVersionMax>1</NewProtocolVersionMax>"
      "<ClientUIPid>%%d</ClientUIPid></ReadyForData></ClientToUI>" %% os.getpid()).encode())
asking = ["plain"]
def ask():
    while True:
        origin = ""
        if ORIGINATOR and os.path.exists(SWITCH):
            origin = "<Originator>%%s</Originator>" %% ORIGINATOR
            asking[0] = "child"
        send(("<?xml version=\\"1.0\\" encoding=\\"UTF-8\\"?><UIToClient>"
              "<ActionProgressRequest><ID>%%d</ID>%%s</ActionProgressRequest></UIToClient>"
              %% (ASKED, origin)).encode())
        time.sleep(0.25)
def take(n):
    data = b""
    while len(data) < n:
        more = os.read(0, n - len(data))
        if not more:
            os._exit(0)
        data += more
    return data
threading.Thread(target=ask, daemon=True).start()
while True:
    body = take(struct.unpack("=I", take(4))[0])
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        continue
    for record in root:
        if record.tag == "ActionProgress":
            with open(NOTES, "a") as f:
                f.write("%%.3f %%s %%s %%s\\n" %% (time.time(), record.findtext("ID"),
                                                record.findtext("ClientActionState"),
                                                asking[0]))
"""


class AskingUI(WithAUserSession):
    asked = 999
    originator = ""

    @classmethod
    def ui_program(cls, notes):
        return PROGRESS_STAND_IN % (notes, cls.asked, cls.originator, notes + ".switch")

    def answers(self):
        """(time, action id, state, asker) of each progress answer the UI got, in order; the
        state is "Ready", "Busy" or "RunningThisAction", the asker "child" once the UI asks
        as the child UI, else "plain"."""
        found = []
        for line in self.documents():
            parts = line.split()
            if len(parts) == 4:
                found.append((float(parts[0]), int(parts[1]), parts[2], parts[3]))
        return found


class BusyWhileReporting(AskingUI):
    """The relay holds every report post a while; the user's UI asks for the progress of an
    action the agent does not know, which is answered "Busy" only while the agent is."""

    folder_prefix = "orvclient-composition-busy-"

    def plan(self):
        return {"faults": [{"match": "report", "kind": "stall", "seconds": 8, "times": 0}]}

    def held_reports(self):
        """(received, answered) times of each report post the relay has answered."""
        held = []
        for r in self.world.requests():
            if not r["path"].endswith("PostResults.exe"):
                continue
            base = os.path.join(self.world.records, "request-%04d" % r["index"])
            try:
                held.append((os.path.getmtime(base + ".json"),
                             os.path.getmtime(base + ".answered")))
            except OSError:
                pass
        return held

    def test_the_ui_hears_the_agent_busy_while_a_report_is_posted(self):
        self.start()
        inside = []

        def answered_while_held():
            answers = self.answers()
            inside[:] = [a for start, end in self.held_reports() for a in answers
                         if start + 1 < a[0] < end - 1]
            return len(inside) >= 4
        self.wait_for(answered_while_held, "progress answers while a report post was held")
        self.assertEqual({a[2] for a in inside}, {"Busy"}, inside)
        self.assertIn("Ready", [a[2] for a in self.answers()])
        self.stop()


class ReportsDuringAnActionForAnAcceleratedUI(AskingUI):
    """While an action runs, the user's UI starts to ask for its progress as the child UI,
    which the agent is accelerated for; an item that turns relevant meanwhile is reported at
    once, not held back for the UI."""

    folder_prefix = "orvclient-composition-accelerated-"
    asked = 714
    originator = "ChildUI"

    @staticmethod
    def actions(world):
        script = ('wait /bin/sh -c "for i in $(seq 900); do '
                  '[ -e $ORVClientSystemRoot/out/release ] && exit 0; sleep 0.2; done"\n')
        relevance = 'exists file "%s" and not exists file "%s"' % (
            out(world, "ui-up"), out(world, "release"))
        return {"long.zqf": action(714, script, relevance=relevance),
                "flip.zqf": item(715, 'exists file "%s"' % out(world, "flip"))}

    def test_a_change_is_reported_while_the_action_runs_for_an_accelerated_ui(self):
        self.start()
        self.wait_for(lambda: self.answers(), "the UI's first progress answer")
        open(out(self.world, "ui-up"), "w").close()
        self.wait_for(lambda: [a for a in self.answers() if a[2] == "RunningThisAction"],
                      "the UI hearing the action run")
        open(self.notes + ".switch", "w").close()
        # Two seconds of the child UI's requests: the agent's passes have seen them.
        self.wait_for(lambda: len([a for a in self.answers() if a[3] == "child"]) >= 8,
                      "the child UI's requests answered")
        open(out(self.world, "flip"), "w").close()
        self.report_with("\r\n+715\r\n")
        self.assertEqual(self.lines("(action:714) ending action"), [])
        self.assertEqual({a[2] for a in self.answers() if a[3] == "child"},
                         {"RunningThisAction"})
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:714) ending action"), "the action's end")
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
