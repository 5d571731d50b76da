#!/usr/bin/env python3
"""A custom site that an action subscribes and a later action unsubscribes, as the real
ORVClient over the test relay shows it: the agent adds the site beside its action site,
gathers it, evaluates and reports its items; once unsubscribed, the site's relevant items are
client-log "Deleted - " lines, its folder and its database rows are gone, and the next
report states its items no longer relevant under the action site's
header.

    site_removal_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

SIGNER is action_world_test_signer: it signs each action as the deployment's operator.
"""

import glob
import os
import sqlite3
import sys
import unittest

SOURCE = sys.argv[4]
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
import action_world_test  # noqa: E402
from action_world_test import NL, ActionsOfTheAgent, ActionWorld, action, out  # noqa: E402
from action_world_test import runs, until_written  # noqa: E402

# The action site's gather URL in the "actionsite" masthead; a custom site's URL is that URL
# with its last component replaced by the site's tag.
ACTION_SITE = "http://relay.example.test:52311/sites/actionsite"
TAG = "CustomSite_Lab"
CUSTOM_SITE = "http://relay.example.test:52311/sites/" + TAG
CURRENT = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL
RAN = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'


def item(pragle_id, subject, relevance):
    return ("content-type: text/plain" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: %s" % subject + NL + "x-relevant-when: %s" % relevance + NL + NL +
            "%s." % subject + NL)


class CustomSiteWorld(ActionWorld):
    """The action site at ACTION_SITE holds the actions; beside it the relay serves the custom
    site TAG, signed by the same site owner, with the items custom(world) gives."""

    masthead_name = "actionsite"
    site_url = ACTION_SITE

    def __init__(self, actions, custom, *args):
        ActionWorld.__init__(self, actions, *args)
        self.custom = custom

    def custom_site(self):
        return os.path.join(self.folder, "custom-site")

    def add_content(self, content, deployment):
        ActionWorld.add_content(self, content, deployment)
        folder = os.path.join(self.folder, "custom-content")
        os.makedirs(folder, exist_ok=True)
        for name, text in self.custom(self).items():
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(text)
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "make", self.custom_site(), "--from", folder, "--url", CUSTOM_SITE,
                   "--signer", os.path.join(deployment, "owner.pem"),
                   os.path.join(deployment, "owner.key"),
                   "--chain", os.path.join(deployment, "registrar-chain.pem")], "make.log")


class SubscribedAndUnsubscribed(ActionsOfTheAgent):
    # The custom site's items: two relevant here, one not.
    RELEVANT = {801: "Lab check one", 803: "Lab check three"}
    NOT_RELEVANT = {802: "Lab check two"}

    @staticmethod
    def actions(world):
        # The first subscribes at once; the second unsubscribes when the test says so.
        return {
            "subscribe.zqf": action(
                811, RAN % "subscribed" +
                'custom site subscribe %s as Lab on "{now}"\n' % TAG,
                relevance=until_written(world, "subscribed"), head=CURRENT,
                site_url=ACTION_SITE),
            "unsubscribe.zqf": action(
                812, 'custom site unsubscribe %s on "{now}"\n' % TAG + RAN % "left",
                relevance="exists file \"%s\" and %s" % (out(world, "leave"),
                                                       until_written(world, "left")),
                head=CURRENT, site_url=ACTION_SITE)}

    @classmethod
    def custom(cls, world):
        items = {"item-%d.zqf" % n: item(n, subject, "true") for n, subject in
                 cls.RELEVANT.items()}
        items.update({"item-%d.zqf" % n: item(n, subject, "false") for n, subject in
                      cls.NOT_RELEVANT.items()})
        return items

    @classmethod
    def make_world(cls, folder):
        return CustomSiteWorld(cls.actions, cls.custom, action_world_test.PROGRAM,
                               action_world_test.DEPLOYMENT_BASE, SOURCE, folder)

    def plan(self):
        return {"sites": [{"folder": os.path.join(self.world.folder, "site"),
                           "archive_headers": True},
                          {"folder": self.world.custom_site(), "archive_headers": True}]}

    def data(self, *names):
        return os.path.join(self.world.storage, "__ORVData", *names)

    def site_rows(self):
        """Rows naming the custom site in each table of the site database."""
        db = sqlite3.connect("file:%s?mode=ro" % self.data("SiteData.db"), uri=True,
                             timeout=30)
        try:
            return {table: db.execute("SELECT COUNT(*) FROM %s WHERE %s = ?" % (table, column),
                                      (TAG,)).fetchone()[0]
                    for table, column in (("SITEDATA_INFO", "SiteName"),
                                          ("MESSAGEFILE_INFO", "Site_Name"),
                                          ("NOTATION_FILE", "Site_Name"))}
        finally:
            db.close()

    def unsubscribe_records(self):
        return glob.glob(self.data("**", "__*.usd"), recursive=True)

    def test_the_unsubscribed_site_is_deleted_and_its_items_reported_gone(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:811) ending action"), "the subscription")
        self.wait_for(lambda: self.lines("Adding custom site (%s" % TAG), "the site's adding")
        for n, subject in self.RELEVANT.items():
            self.wait_for(lambda: self.lines("Relevant - %s (pragle:%d)" % (subject, n)),
                          "the relevance of item %d" % n)
        self.report_with("\r\n+801\r\n")
        self.assertTrue(os.path.isdir(self.data(TAG)))
        rows = self.site_rows()
        self.assertTrue(all(rows.values()), rows)
        reports_before = len(self.world.reports())

        open(out(self.world, "leave"), "w").close()
        self.wait_for(lambda: self.lines("(action:812) ending action"), "the unsubscription")
        self.wait_for(lambda: self.lines("Removing custom site.  Site no longer subscribed."),
                      "the site's removal")
        # Each item relevant until then leaves a line; the others none.
        for n, subject in self.RELEVANT.items():
            self.wait_for(lambda: self.lines("Deleted - %s (pragle:%d)" % (subject, n)),
                          "the deletion line of item %d" % n)
        self.assertEqual(self.lines("(pragle:802)"), [])
        # The next report states the site's relevant items no longer relevant, under the
        # header of the action site (a custom site is reported as part of it); the record it
        # came from is gone once posted.
        found = []

        def removal_reported():
            found[:] = [r for r in self.world.reports()[reports_before:]
                        if "\r\n-801\r\n" in r and "\r\n-803\r\n" in r]
            return bool(found)
        self.wait_for(removal_reported, "a report of the removed site's items")
        section = found[0][:found[0].index("\r\n-801\r\n")]
        section = section[section.rindex("===\r\n"):]
        self.assertIn("\r\nSiteURL: %s\r\n" % ACTION_SITE, section)
        self.assertNotIn(CUSTOM_SITE, section)
        self.wait_for(lambda: not self.unsubscribe_records(), "the record's removal")
        self.stop()
        self.assertFalse(os.path.exists(self.data(TAG)))
        self.assertEqual(self.site_rows(), {"SITEDATA_INFO": 0, "MESSAGEFILE_INFO": 0,
                                            "NOTATION_FILE": 0})
        self.assertEqual((runs(self.world, "subscribed"), runs(self.world, "left")), (1, 1))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
