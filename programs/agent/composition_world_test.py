#!/usr/bin/env python3
"""What the agent's start-up installs for the layers below it, as a user of the running
ORVClient meets it: registration identifies the computer and acts on the relay's report
synchronisation, action commands echo in the client log and read the running action's
parameters and site, "%XX" runs of relevance strings are text in the content encoding; and
vantel answers the storage and network questions the agent answers.

    composition_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT VANTEL
                              [unittest arguments]
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
from action_world_test import ActionsOfTheAgent, action, out  # noqa: E402
from action_download_world_test import MIRROR, content, prefetch_line  # noqa: E402
from action_world_test import until_written  # noqa: E402
from orvclient_world import SITE_URL  # noqa: E402

VANTEL = os.path.abspath(sys.argv[5])
MAC_LIST = "x-velkor-devuvazi-register-mac-list"
HARDWARE_TYPE = "x-velkor-devuvazi-register-hardware-type"
HARDWARE_INFO = "x-velkor-devuvazi-register-hardware-info"


def vantel(world, questions):
    """vantel's answer line ("A: ..." or "E: ...") to each question, over the world's root."""
    with tempfile.TemporaryDirectory(dir=world.folder) as work:
        with open(os.path.join(work, "questions"), "w") as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        run = subprocess.run([VANTEL, "questions"], cwd=work, env=world.environment(),
                             capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("vantel failed (%d): %s" % (run.returncode, run.stderr))
    answers, question = {}, None
    for line in run.stdout.splitlines():
        if line.startswith("Q: "):
            question = line[3:]
        elif line.startswith(("A: ", "E: ")) and question is not None:
            answers.setdefault(question, []).append(line)
    return answers


def report_range(report):
    """(start, end) of a report's sequence range."""
    fields = dict(line.split(": ", 1) for line in report.split("\n")[:12] if ": " in line)
    return (int(fields["ReportSequenceRangeStart"].strip()),
            int(fields["ReportSequenceRangeEnd"].strip()))


class Registration(ActionsOfTheAgent):
    folder_prefix = "orvclient-composition-registration-"

    def registrations(self):
        return [r for r in self.world.requests()
                if ["RequestType", "RegisterMe"] in r["query"] or
                ["RequestType", "RegisterMe60"] in r["query"]]

    def test_the_registration_request_identifies_the_computer(self):
        self.start()
        self.wait_for(lambda: self.registrations(), "a registration request")
        request = self.registrations()[0]
        fields = [tuple(q) for q in request["query"]]
        headers = {name.lower(): value for name, value in request["headers"]}
        # The authority of the action site's URL, as the relay uses it to place the agent.
        self.assertIn(("Root", "http://relay.example.test:52311"), fields)
        self.assertTrue(SITE_URL.startswith("http://relay.example.test:52311/"))
        # The adapters and the MAC list are what the same expressions answer in vantel.
        adapters = [v for n, v in fields if n == "AdapterInfo"]
        self.assertTrue(adapters, fields)
        macs = urllib.parse.unquote(headers[MAC_LIST])
        self.assertNotEqual(macs, "")
        answers = vantel(self.world, [
            "concatenation \"_\" of elements of set of mac addresses of ipv4or6 interfaces "
            "whose ( exists mac address of it and length of mac address of it = 17 ) of "
            "adapters of network",
            "virtual of hardware"])
        questions = list(answers)
        self.assertEqual(answers[questions[0]], ["A: " + macs])
        for adapter in adapters:
            self.assertIn(adapter.split("_")[0], macs.split("_"))
        self.assertEqual(headers[HARDWARE_TYPE],
                         "1" if answers[questions[1]] == ["A: True"] else "0")
        # The example masthead asks for a minimum relay version: the client information
        # travels as JSON text.
        info = json.loads(urllib.parse.unquote(headers[HARDWARE_INFO]))
        self.assertIsInstance(info, dict)
        self.assertTrue(info)


class ReportsAfterTheRelaysAnswer(ActionsOfTheAgent):
    """The relay's answer at the next registration (ANSWER), and the range the report after
    it has (anything but a full report from 0 is wrong, and so is 0 when not asked); one
    class an answer, so that they run side by side."""

    ANSWER = None

    def reports_after(self, count):
        found = []

        def more():
            found[:] = self.world.reports()[count:]
            return bool(found)
        self.wait_for(more, "a report after the restart")
        return found[0]

    def the_report_after_the_answer_holds(self, holds):
        self.start()
        self.wait_for(lambda: self.world.reports(), "the first report")
        self.stop()
        count = len(self.world.reports())
        self.world.update_plan(self.ANSWER)
        self.start()
        report = self.reports_after(count)
        self.stop()
        self.assertTrue(holds(report_range(report)), report_range(report))


class ForcedRefresh(ReportsAfterTheRelaysAnswer):
    folder_prefix = "orvclient-composition-refresh-"
    ANSWER = {"force_refresh": True}

    def test_a_forced_refresh_is_followed_by_a_full_report_from_0(self):
        self.the_report_after_the_answer_holds(lambda r: r[0] == 0)


class Rollback(ReportsAfterTheRelaysAnswer):
    folder_prefix = "orvclient-composition-rollback-"
    # The relay has seen report 40 already: the agent goes on after it, in full.
    ANSWER = {"report_sync": [1, 40, 0]}

    def test_a_rollback_is_followed_by_a_full_report_after_the_relays_last(self):
        self.the_report_after_the_answer_holds(lambda r: r == (0, 41))


class ActionCommands(ActionsOfTheAgent):
    folder_prefix = "orvclient-composition-commands-"

    @staticmethod
    def actions(world):
        script = (
            'parameter "greeting" = "hello"\n'
            'setting "_Composition_Marker"="on" on "Mon, 01 Jan 2024 00:00:00 +0000" '
            'for current site\n'
            'wait /bin/sh -c "echo {parameter "greeting"} {length of "caf%e9"} '
            '> $ORVClientSystemRoot/out/ran"\n'
            'copy "/nonexistent/composition/from" "/nonexistent/composition/to"\n'
            'wait /bin/sh -c "touch $ORVClientSystemRoot/out/after"\n')
        return {"commands.zqf": action(
            701, script, relevance="not exists file \"%s\"" % out(world, "ran"))}

    def test_the_commands_echo_and_read_the_running_action(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:701) ending action"), "the action's end")
        # The parameter reached the command after it, and "%e9" is "é" of the content
        # encoding (ISO-8859-1 in the example deployment): four characters.
        with open(out(self.world, "ran")) as f:
            self.assertEqual(f.read(), "hello 4\n")
        self.assertFalse(os.path.exists(out(self.world, "after")))
        succeeded = self.lines("Command succeeded")
        self.assertEqual(len(succeeded), 3, succeeded)
        for line, start in zip(succeeded, ["parameter ", "setting ", "(Exit Code=0) wait "]):
            self.assertTrue(line.startswith("Command succeeded " + start), line)
            self.assertTrue(line.endswith("(action:701)"), line)
        self.assertIn("for current site", succeeded[1])
        failed = self.lines("Command failed")
        self.assertEqual(len(failed), 1, failed)
        self.assertTrue(failed[0].startswith("Command failed"), failed[0])
        self.assertIn("copy \"/nonexistent/composition/from\"", failed[0])
        self.assertTrue(failed[0].endswith("(action:701)"), failed[0])
        self.stop()


SETTING_DATE = "Mon, 01 Jan 2024 00:00:00 +0000"
# Settings an action writes for the client that take effect at once, each in its owner: the
# power history, the compliance API, the engine's completion dialog.
LIVE_SETTINGS = [("_ORVClient_PowerHistory_IdleThresholdSeconds", "300"),
                 ("_ORVClient_ClientAPI_PollingIntervalMilliseconds", "5000"),
                 ("_ORVClient_ActionManager_CompletionDialogTimeoutSeconds", "30")]


class PeerAndLiveSettingCommands(ActionsOfTheAgent):
    """The commands that reach the agent-to-agent server, and settings applied at once: with
    no security agent beside it the server answers that there is no session."""

    folder_prefix = "orvclient-composition-peer-"

    @staticmethod
    def actions(world):
        settings = "".join('setting "%s"="%s" on "%s" for client\n' % (name, value, SETTING_DATE)
                           for name, value in LIVE_SETTINGS)
        applied = settings + ('reset a2a agent\n'
                              'wait /bin/sh -c "echo done > $ORVClientSystemRoot/out/applied"\n')
        return {
            "applied.zqf": action(731, applied, relevance=until_written(world, "applied")),
            "interface.zqf": action(732, "agent interface EPA scan now\n"),
            "quarantine.zqf": action(733, "quarantine EPA -all\n"),
        }

    def test_peer_commands_find_no_session_and_live_settings_apply(self):
        self.start()
        for pragle_id in (731, 732, 733):
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
        self.assertTrue(os.path.exists(out(self.world, "applied")))
        succeeded = self.lines("Command succeeded setting")
        for name, value in LIVE_SETTINGS:
            self.assertTrue(any(name in line and line.endswith("(action:731)")
                                for line in succeeded), (name, succeeded))
        interface = [e for e in self.lines("Command failed") if e.endswith("(action:732)")]
        self.assertEqual(len(interface), 1, interface)
        self.assertIn("(No session for this client product identifier) agent interface EPA",
                      interface[0])
        quarantine = [e for e in self.lines("Command failed") if e.endswith("(action:733)")]
        self.assertEqual(len(quarantine), 1, quarantine)
        self.assertIn("Unrecognized Product ID.", quarantine[0])
        self.stop()


BUSY_FILES = {621: content(700000, 21), 622: content(700000, 22)}


class BusyDownloads(ActionsOfTheAgent):
    """Two actions with a file each, above the thin-pipe size: the download manager has one
    slot for them, and the first transfer stalls a while, so the other action is told the
    manager is busy."""

    folder_prefix = "orvclient-composition-busy-"

    @staticmethod
    def actions(world):
        found = {}
        for pragle_id, data in BUSY_FILES.items():
            script = prefetch_line("f.bin", data)
            script += 'wait /bin/sh -c "echo ran > $ORVClientSystemRoot/out/ran-%d"\n' % pragle_id
            found["busy-%d.zqf" % pragle_id] = action(
                pragle_id, script, relevance=until_written(world, "ran-%d" % pragle_id))
        return found

    def plan(self):
        served = []
        for pragle_id, data in BUSY_FILES.items():
            local = os.path.join(self.world.folder, "served-%d.bin" % pragle_id)
            with open(local, "wb") as f:
                f.write(data)
            served.append({"path": "%s/%d/1" % (MIRROR, pragle_id), "file": local})
        return {"download_files": served, "download_available_root": MIRROR,
                "download_available_actions": list(BUSY_FILES),
                "faults": [{"match": "download-file", "kind": "body_stall", "after": 1000,
                            "seconds": 8, "then": "send", "times": 1}]}

    def test_an_action_told_busy_runs_once_the_slot_is_free(self):
        self.start()
        self.wait_for(lambda: [e for e in self.lines("ActionLogMessage: (action:62")
                               if " Busy " in e and "hour" in e], "a busy answer")
        # Not an hour later: the reaped job lets it try again at once.
        for pragle_id in BUSY_FILES:
            self.wait_for(lambda: os.path.exists(out(self.world, "ran-%d" % pragle_id)),
                          "the run of action %d" % pragle_id)
        self.stop()


class TunnelCertificate(ActionsOfTheAgent):
    folder_prefix = "orvclient-composition-tunnel-"

    def setUp(self):
        self.tunnel = os.path.join(self.world.folder, "tls/server.pem")
        self.world.settings["_ORVClient_Comm_TunnelCertificate"] = self.tunnel
        ActionsOfTheAgent.setUp(self)

    def test_the_tunnel_certificate_in_use_is_named_in_the_client_log(self):
        self.start()
        self.wait_for(lambda: [e for e in self.lines("TunnelCertificate setting active (")
                               if e.endswith("server.pem)")], "the tunnel certificate's line")
        self.stop()
        self.assertEqual(len(self.lines("TunnelCertificate setting active (")), 1)


class QueryToolSources(ActionsOfTheAgent):
    folder_prefix = "orvclient-composition-vantel-"

    def test_vantel_answers_the_storage_and_network_questions(self):
        # The folder the agent makes for its downloads.
        downloads = os.path.join(self.world.storage, "__ORVData/__Global/__Download")
        os.makedirs(downloads)
        answers = vantel(self.world, ["pathname of download storage folder", "dns name"])
        folder = answers["pathname of download storage folder"]
        self.assertEqual(folder, ["A: " + downloads])
        # What the machine's host database answers for its own name: a canonical name, or
        # none where nothing names the host (a minimal machine's /etc/hosts may not).
        found = subprocess.run(["getent", "hosts", socket.gethostname()],
                               capture_output=True, text=True)
        if found.returncode == 0 and len(found.stdout.split()) >= 2:
            self.assertEqual(answers["dns name"], ["A: " + found.stdout.split()[1]])
        else:
            self.assertEqual(len(answers["dns name"]), 1)
            self.assertTrue(answers["dns name"][0].startswith("E: "), answers["dns name"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
