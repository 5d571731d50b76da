#!/usr/bin/env python3
"""A custom site whose message files went while the real ORVClient was down: the agent
loads the site at its next start without them and saves it at its stop; at the start after
that the site loads again as it was saved (no "SiteDataDB mismatch" line, no adding of the
site anew), and its next gather, which the relay's command poll asks for, starts from the
version the agent holds and brings the files back. The stored rows name only files the site
has: the notation rows of the files that went are gone with them, and so are rows of an id
that no file row ever named.

    site_files_gone_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT
                                  [unittest arguments]

SIGNER is action_world_test_signer: it signs the subscribing action as the deployment's
operator.
"""

import os
import sqlite3
import sys
import unittest

SOURCE = sys.argv[4]
# The removal test's custom site, and the action world it puts on the path.
import site_removal_world_test as removal  # noqa: E402
import action_world_test  # noqa: E402
from action_world_test import ActionsOfTheAgent, action, until_written  # noqa: E402
from site_removal_world_test import CUSTOM_SITE, TAG, item  # noqa: E402

# Version 1 of the custom site: two items relevant here, one not (its file is side-lined).
ITEMS = {801: ("Lab check one", "true"), 802: ("Lab check two", "false"),
         803: ("Lab check three", "true")}
# Version 2 adds one more.
ADDED = {804: ("Lab check four", "true")}


def file_of(pragle_id):
    return "item-%d.zqf" % pragle_id


class TwoVersionSiteWorld(removal.CustomSiteWorld):
    """The custom site of the removal test, with a version 2 that adds ADDED; the relay serves
    version 1 until the test asks for the current one."""

    def add_content(self, content, deployment):
        removal.CustomSiteWorld.add_content(self, content, deployment)
        folder = os.path.join(self.folder, "custom-content-2")
        os.makedirs(folder, exist_ok=True)
        adds = []
        for pragle_id, (subject, relevance) in ADDED.items():
            path = os.path.join(folder, file_of(pragle_id))
            with open(path, "w", newline="") as f:
                f.write(item(pragle_id, subject, relevance))
            adds += ["--add", file_of(pragle_id), path]
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "change", self.custom_site()] + adds +
                  ["--signer", os.path.join(deployment, "owner.pem"),
                   os.path.join(deployment, "owner.key"),
                   "--chain", os.path.join(deployment, "registrar-chain.pem")], "make.log")


class StoredCustomSite(ActionsOfTheAgent):
    """The custom site, subscribed by an action, and what the agent stores of it."""

    @staticmethod
    def actions(world):
        return {"subscribe.zqf": action(
            811, removal.RAN % "subscribed" +
            'custom site subscribe %s as Lab on "{now}"\n' % TAG,
            relevance=until_written(world, "subscribed"), head=removal.CURRENT,
            site_url=removal.ACTION_SITE)}

    @staticmethod
    def custom(world):
        return {file_of(n): item(n, subject, relevance)
                for n, (subject, relevance) in ITEMS.items()}

    @classmethod
    def make_world(cls, folder):
        return TwoVersionSiteWorld(cls.actions, cls.custom, action_world_test.PROGRAM,
                                   action_world_test.DEPLOYMENT_BASE, SOURCE, folder)

    def sites(self, custom_version):
        return [{"folder": os.path.join(self.world.folder, "site"), "archive_headers": True},
                {"folder": self.world.custom_site(), "archive_headers": True,
                 "version": custom_version}]

    def plan(self):
        return {"sites": self.sites(1)}

    def data(self, *names):
        return os.path.join(self.world.storage, "__ORVData", *names)

    def stored(self):
        """The custom site's stored file names by id, and the ids its notation rows name."""
        db = sqlite3.connect("file:%s?mode=ro" % self.data("SiteData.db"), uri=True,
                             timeout=30)
        try:
            files = dict(db.execute("SELECT File_Id, File_Name FROM MESSAGEFILE_INFO "
                                    "WHERE Site_Name = ?", (TAG,)).fetchall())
            notations = sorted({row[0] for row in db.execute(
                "SELECT File_Id FROM NOTATION_FILE WHERE Site_Name = ?", (TAG,))})
            sites = db.execute("SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = ?",
                               (TAG,)).fetchone()[0]
        finally:
            db.close()
        self.assertEqual(sites, 1)
        return {i: os.path.basename(n) for i, n in files.items()}, notations

    def run_once(self, what, until):
        """Starts the agent, waits for until(entries of this run) and stops it; the client
        log's entries and the relay's requests of this run."""
        entries, requests = len(self.world.log_entries()), len(self.world.requests())
        self.start()
        self.wait_for(lambda: until(self.world.log_entries()[entries:]), what)
        self.stop()
        return self.world.log_entries()[entries:], self.world.requests()[requests:]

    def custom_site_gathers(self, requests):
        """The site version the agent held at each gather of the custom site ("0" for
        none: a gather from nothing)."""
        held = []
        for r in requests:
            if r["path"].endswith("ORVGatherMirror.exe") and \
                    ("url", CUSTOM_SITE) in [tuple(q) for q in r["query"]]:
                held.append(dict((k.lower(), v) for k, v in r["headers"]).get(
                    "x_velkor_client_site_version", "0"))
        return held

    def files_go_while_down(self, gone):
        kept = sorted(set(ITEMS) - set(gone))
        relevant = [n for n, (_, r) in ITEMS.items() if r == "true"]

        # Subscribed and gathered: every item's file and notations are stored.
        def gathered(entries):
            return all(any("Relevant - %s (pragle:%d)" % (ITEMS[n][0], n) in e
                           for e in entries) for n in relevant)
        self.run_once("the gather of the custom site", gathered)
        files, notations = self.stored()
        self.assertEqual(sorted(files.values()), sorted(file_of(n) for n in ITEMS))
        self.assertEqual(notations, sorted(files))

        for n in gone:
            os.remove(self.data(TAG, file_of(n)))
        # Loaded without them, saved at the stop.
        entries, _ = self.run_once("the service loop",
                                   lambda e: "Entering Service Loop." in e)
        self.assertIn("Initializing Site: %s" % TAG, entries)
        files, _ = self.stored()
        self.assertEqual(sorted(files.values()), sorted(file_of(n) for n in kept))

        # Loaded again as saved; the relay's command poll names version 2, which the site's
        # gather fetches from the version the agent holds, bringing back what went.
        self.world.update_plan({"sites": self.sites(None), "commands": [
            ["x-orv-command-siteversion", "%s 2" % CUSTOM_SITE]]})
        synchronized = "Successful Synchronization with site '%s' (version 2)" % TAG
        # The relevant items whose files came back, and the one added, are relevant anew.
        anew = {n: ITEMS[n][0] for n in relevant if n in gone}
        anew.update({n: subject for n, (subject, _) in ADDED.items()})

        def back(entries):
            return any(synchronized in e for e in entries) and all(
                any("Relevant - %s (pragle:%d)" % (subject, n) in e for e in entries)
                for n, subject in anew.items())
        entries, requests = self.run_once("the gather of version 2", back)
        self.assertIn("Initializing Site: %s" % TAG, entries)
        self.assertEqual([e for e in entries if "mismatch while loading site" in e or
                          "Adding custom site" in e], [])
        self.assertEqual(self.custom_site_gathers(requests)[:1], ["1"])
        files, notations = self.stored()
        self.assertEqual(sorted(files.values()),
                         sorted(file_of(n) for n in list(ITEMS) + list(ADDED)))
        # No notation rows are left of the files that went (the ones fetched again have ids
        # of their own).
        self.assertEqual(notations, sorted(files))


class FilesGoneWhileDown(StoredCustomSite):
    def test_a_site_whose_files_all_went_loads_again_after_its_save(self):
        self.files_go_while_down(list(ITEMS))

    def test_a_site_some_of_whose_files_went_keeps_the_rest_and_loads_again(self):
        self.files_go_while_down([801, 802])


class RowsOfNoFile(StoredCustomSite):
    """Notation and fingerprint rows of an id that no file row names, as an older agent's
    data can hold them: the next save drops them, and the site loads again as it was."""

    def add_rows_of_no_file(self):
        db = sqlite3.connect(self.data("SiteData.db"), timeout=30)
        try:
            with db:
                ids = [r[0] for r in db.execute(
                    "SELECT File_Id FROM MESSAGEFILE_INFO WHERE Site_Name = ?", (TAG,))]
                orphan = max(ids) + 7
                db.execute("INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number, "
                           "NotationBuffer) SELECT Site_Name, ?, Sequence_Number, "
                           "NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND "
                           "File_Id = ?", (orphan, TAG, min(ids)))
                db.execute("INSERT INTO SIDELINED_STATE (Site_Name, File_Id, Sequence_Number, "
                           "Inspection_Fingerprint) VALUES (?, ?, 0, ?)",
                           (TAG, orphan + 1, b"\x01" * 16))
        finally:
            db.close()
        return orphan

    def sidelined_ids(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.data("SiteData.db"), uri=True,
                             timeout=30)
        try:
            return sorted({r[0] for r in db.execute(
                "SELECT File_Id FROM SIDELINED_STATE WHERE Site_Name = ?", (TAG,))})
        finally:
            db.close()

    def test_rows_that_no_file_holds_go_at_the_next_save(self):
        relevant = [n for n, (_, r) in ITEMS.items() if r == "true"]
        self.run_once("the gather of the custom site", lambda entries: all(
            any("Relevant - %s (pragle:%d)" % (ITEMS[n][0], n) in e for e in entries)
            for n in relevant))
        files, _ = self.stored()
        orphan = self.add_rows_of_no_file()
        self.assertIn(orphan, self.stored()[1])
        # The next version's gather saves the site; it is gathered from the version held.
        self.world.update_plan({"sites": self.sites(None), "commands": [
            ["x-orv-command-siteversion", "%s 2" % CUSTOM_SITE]]})
        synchronized = "Successful Synchronization with site '%s' (version 2)" % TAG
        entries, requests = self.run_once(
            "the gather of version 2", lambda entries: any(synchronized in e for e in entries) and
            any("Relevant - %s (pragle:%d)" % (ADDED[804][0], 804) in e for e in entries))
        self.assertEqual([e for e in entries if "mismatch while loading site" in e or
                          "Adding custom site" in e], [])
        self.assertEqual(self.custom_site_gathers(requests)[:1], ["1"])
        files, notations = self.stored()
        self.assertEqual(notations, sorted(i for i in files if i in notations))
        self.assertNotIn(orphan, notations)
        self.assertEqual([i for i in self.sidelined_ids() if i not in files], [])
        # And it loads again as saved.
        entries, _ = self.run_once("the service loop", lambda e: "Entering Service Loop." in e)
        self.assertIn("Initializing Site: %s" % TAG, entries)
        self.assertEqual([e for e in entries if "mismatch while loading site" in e or
                          "Adding custom site" in e], [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
