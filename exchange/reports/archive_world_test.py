#!/usr/bin/env python3
"""Archives as the relay receives them from the running ORVClient when the report encryption
setting requires encryption: "archive now" seals the archive for the masthead's encryption
certificate (the test opens it with "openssl cms -decrypt"), and its directory document is
signed with the agent's client certificate when the agent holds one; a relay that cannot take
encrypted archives gets none, and the client log says why.

    archive_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import glob
import os
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
from action_world_test import ActionsOfTheAgent, action, make_client_authority  # noqa: E402
from action_world_test import out, until_written  # noqa: E402
from action_world_test import SOURCE  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_uploads  # noqa: E402

NOTES = b"archived by the agent\n"
REFUSED = "Encryption: encryption required and server is not compatible; archive not sent"


class ArchivesOfTheAgent(ActionsOfTheAgent):
    """An agent whose reports must be encrypted, with one file set in manual mode; its action
    "archive now" runs once the file "go" exists (written by the test)."""

    world_settings = dict(ActionsOfTheAgent.world_settings, **{
        "_ORVClient_Report_Encryption": "required",
        "_ORVClient_ArchiveManager_OperatingMode": "2",
    })

    @staticmethod
    def actions(world):
        script = ('archive now\n'
                  'wait /bin/sh -c "touch $ORVClientSystemRoot/out/ran"\n')
        relevance = "exists file \"%s\" and %s" % (out(world, "go"), until_written(world, "ran"))
        return {"archive.zqf": action(721, script, relevance=relevance)}

    def setUp(self):
        self.archived = os.path.join(self.world.root, "archived", "notes.txt")
        self.world.settings["_ORVClient_ArchiveManager_FileSet-Notes"] = self.archived
        ActionsOfTheAgent.setUp(self)
        os.makedirs(os.path.dirname(self.archived))
        with open(self.archived, "wb") as f:
            f.write(NOTES)

    def go(self):
        open(out(self.world, "go"), "w").close()

    def archive_ran(self):
        self.wait_for(lambda: self.lines("(action:721) ending action"), "the action's end")

    def uploads(self):
        return sorted(glob.glob(os.path.join(self.world.records, "uploads", "*", "*")))

    def queued(self):
        """The archives waiting in the agent's upload buffer."""
        return glob.glob(os.path.join(self.world.storage, "__ORVData/__Global/Upload/*/*"))

    def recipient(self):
        mh = os.path.join(self.world.folder, "mastheads")
        return os.path.join(mh, "encryption.pem"), os.path.join(mh, "encryption.key")

    def sealed_archive(self):
        """Waits for a whole archive at the relay, sealed for the masthead's certificate, and
        gives its bytes and entries."""
        found = []

        def whole():
            for path in self.uploads():
                with open(path, "rb") as f:
                    data = f.read()
                try:
                    found[:] = [data, relay_uploads.read_archive(data, self.recipient())]
                    return True
                except (relay_uploads.ArchiveFormatError, IndexError, ValueError, zlib.error):
                    continue  # still arriving
            return False
        self.wait_for(whole, "a sealed archive at the relay")
        return found

    def check_sealed(self, signer_authority):
        self.archive_ran()
        succeeded = self.lines("Command succeeded archive now")
        self.assertEqual(len(succeeded), 1, self.lines("archive now"))
        data, entries = self.sealed_archive()
        self.assertEqual(data[:8], relay_uploads.SEALED)
        self.assertNotIn(NOTES, data)
        self.assertNotIn(b"Unique-ID", data)
        by_name = {e["name"]: e["data"] for e in entries}
        self.assertEqual([v for n, v in by_name.items() if n.endswith("notes.txt")], [NOTES],
                         sorted(by_name))
        self.assertEqual(len(self.lines("Encryption: archive transit is encrypted")), 1)
        document = by_name["Index.txt"]
        if signer_authority is None:
            self.assertNotIn(b"multipart/signed", document, document[:200])
            self.assertIn(b"Unique-ID: ", document)
            return
        content, signer = relay_uploads.signed_document(document)
        self.assertIn(b"Unique-ID: ", content)
        self.assertIn(b"NAME: Notes_0_notes.txt\r\n", content)
        # Signed by the certificate the relay's client authority issued to this agent.
        run = subprocess.run(["openssl", "verify", "-partial_chain", "-CAfile",
                              signer_authority], input=signer.encode(), capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        subject = subprocess.run(["openssl", "x509", "-noout", "-subject"], input=signer.encode(),
                                 capture_output=True, check=True, timeout=120).stdout
        self.assertIn(b"ComputerID:1001", subject)


class SealedAndSigned(ArchivesOfTheAgent):
    folder_prefix = "orvclient-archive-signed-"

    @classmethod
    def setUpClass(cls):
        ArchivesOfTheAgent.setUpClass.__func__(cls)
        cls.authority = make_client_authority(cls.world, serial=4662)

    def test_the_archive_is_sealed_for_the_masthead_and_signed_by_the_agent(self):
        self.start()
        self.wait_for(
            lambda: self.lines("Completed automatic client authentication key exchange."),
            "the key exchange")
        self.go()
        self.check_sealed(self.authority)
        self.stop()


class SealedWithoutClientCertificate(ArchivesOfTheAgent):
    folder_prefix = "orvclient-archive-unsigned-"

    def test_the_archive_is_sealed_and_its_document_unsigned(self):
        self.go()
        self.start()
        self.check_sealed(None)
        self.stop()


class RelayWithoutEncryption(ArchivesOfTheAgent):
    folder_prefix = "orvclient-archive-refused-"

    def plan(self):
        # Encrypted archives and reports came with relays of version 7.1.1.
        return {"relay_version": "7.0.0.0"}

    def test_no_archive_is_sent_and_the_log_says_why(self):
        self.go()
        self.start()
        self.archive_ran()
        self.assertEqual(self.lines(REFUSED), [REFUSED])
        failed = self.lines("archive now")
        self.assertEqual([e for e in failed if "Command succeeded" in e], [], failed)
        self.assertTrue([e for e in failed if "Command failed" in e], failed)
        self.assertEqual(self.queued(), [])
        self.stop()
        self.assertEqual(self.uploads(), [])
        self.assertEqual(self.lines("Encryption: archive transit is encrypted"), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
