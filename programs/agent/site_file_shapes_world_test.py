#!/usr/bin/env python3
"""Files of odd shapes in the action site, gathered by the real ORVClient: a version that
adds an empty message file, or empties one the site has, is gathered like any other (an
empty file holds no items), and the action the version brings runs; the site loads again at
the next start, each action having run once. A part of no bytes, a file cut right after a
boundary line and digests nested past the parser's bound hold no items for any reader, the
items beside them are evaluated, and no file is merged again and again. A truncated file, one
of binary bytes, one of blank lines, one huge line and two with malformed headers are each
gathered too, the agent stays up, and the next version, which brings another action, is
gathered and its action runs.

    site_file_shapes_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT
                                   [unittest arguments]

SIGNER is action_world_test_signer: it signs each action as the deployment's operator.
"""

import os
import sys
import unittest

SOURCE = sys.argv[4]
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
from action_world_test import ActionsOfTheAgent, action, item, out  # noqa: E402
from action_world_test import diagnostic_lines  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import site_maker  # noqa: E402
from world_case import free_udp_port  # noqa: E402

SCRIPT = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/action-%d"\n'


def runs(world, pragle_id):
    try:
        with open(out(world, "action-%d" % pragle_id)) as f:
            return len(f.read().splitlines())
    except FileNotFoundError:
        return 0


class OddFiles(ActionsOfTheAgent):
    """What the cases share: a first action and an item, and versions published while the
    agent runs."""

    @staticmethod
    def actions(world):
        return {"first.zqf": action(901, SCRIPT % 901),
                "plain.zqf": item(902, "true")}

    def plan(self):
        self.listen_port = free_udp_port()
        return {"listen_port": self.listen_port}

    def signed_action(self, pragle_id):
        """The bytes of an action signed by the deployment's operator."""
        return self.signed_bytes("action-%d.zqf" % pragle_id,
                                 action(pragle_id, SCRIPT % pragle_id))

    def site(self):
        return site_maker.Site(os.path.join(self.world.folder, "site"))

    def ran(self, pragle_id):
        self.wait_for(lambda: runs(self.world, pragle_id) >= 1,
                      "the run of action %d" % pragle_id)

    def publish(self, pragle_id, add=None, change=None, remove=()):
        """A version that brings action pragle_id besides the given changes; its number."""
        site = self.site()
        added = dict(add or {})
        added["action-%d.zqf" % pragle_id] = self.signed_action(pragle_id)
        site.change(add=added, change=change, remove=remove)
        return site.version

    def gathered(self, version, pragle_id):
        """The agent gathers the version and runs the action it brought; it is still up."""
        self.assertTrue(self.world.gather_version(version, agent=self.agent),
                        "version %d was not gathered; the client log ends:\n%s" %
                        (version, "\n".join(self.world.log_entries()[-40:])))
        self.ran(pragle_id)
        self.assertIsNone(self.agent.poll())

    def no_fatal_lines(self):
        self.assertEqual([e for e in self.world.log_entries()
                          if "Site data corrupted" in e or "site deleted" in e or
                          "No action site" in e], [])


class EmptyFiles(OddFiles):
    def test_an_empty_file_new_and_emptied_is_gathered_and_the_next_action_runs(self):
        self.start()
        self.ran(901)
        # A version that adds a 0-byte file beside the normal item.
        self.gathered(self.publish(903, add={"empty.zqf": b""}), 903)
        # One that empties the item's file: its item goes, the site stays.
        self.gathered(self.publish(904, change={"plain.zqf": b""}), 904)
        # And one that fills it again: its item is relevant anew.
        relevant = len(self.lines("Relevant - Item 902 (pragle:902)"))
        self.gathered(self.publish(905, change={"plain.zqf": item(902, "true").encode()}), 905)
        self.wait_for(lambda: len(self.lines("Relevant - Item 902 (pragle:902)")) > relevant,
                      "item 902 relevant again")
        self.no_fatal_lines()
        # A file without messages is evaluated as it is, never side-lined again and again.
        self.assertEqual(self.lines("side line file empty.zqf"), [])
        self.stop()
        # Each action ran once, and the site loads again at the next start.
        loops = len(self.lines("Entering Service Loop."))
        self.start()
        self.wait_for(lambda: len(self.lines("Entering Service Loop.")) > loops,
                      "the service loop")
        self.stop()
        self.assertEqual([runs(self.world, n) for n in (901, 903, 904, 905)], [1, 1, 1, 1])
        self.no_fatal_lines()



def digest(parts, boundary="b", end=True):
    """A digest of the given parts; without its closing line (the file cut right after a
    boundary line) when end is false."""
    text = "content-type: multipart/digest; boundary=\"%s\"\r\n\r\n" % boundary
    for part in parts:
        text += "--%s\r\n%s\r\n" % (boundary, part)
    if end:
        text += "--%s--\r\n" % boundary
    else:
        text += "--%s\r\n" % boundary
    return text


class PartsOfNoBytes(OddFiles):
    def test_parts_of_no_bytes_and_deep_nesting_hold_no_items_and_the_rest_is_evaluated(self):
        def later(name):
            return "exists file \"%s\"" % out(self.world, name)
        # Past the bound of nested containers a body is left unread: item 925 is no item.
        nested = item(925, "true")
        for level in range(140):
            nested = digest([nested], boundary="n%d" % level)
        shapes = {
            # A part written "--b\r\n--b--" beside an item.
            "empty-part.zqf": digest([item(921, later("one")), ""]),
            # A file cut right after a boundary line: its last part has no bytes.
            "cut.zqf": digest([item(922, later("two"))], end=False),
            "nested.zqf": digest([item(924, later("two")), nested]),
        }
        self.start()
        self.ran(901)
        version = self.publish(930, add={n: t.encode() for n, t in shapes.items()})
        self.gathered(version, 930)
        # Two passes of the background evaluation after the gather, each seen by an item of
        # the files turning relevant when the test says so.
        with open(out(self.world, "one"), "w"):
            pass
        self.wait_for(lambda: self.lines("Relevant - Item 921 (pragle:921)"), "item 921 relevant")
        with open(out(self.world, "two"), "w"):
            pass
        for n in (922, 924):
            self.wait_for(lambda: self.lines("Relevant - Item %d (pragle:%d)" % (n, n)),
                          "item %d relevant" % n)
        self.gathered(self.publish(931), 931)
        self.assertEqual(self.lines("Relevant - Item 925"), [])
        # The files are read alike by every reader: none fails, none is merged again.
        for name in shapes:
            self.assertEqual(self.lines("problematic of " + name), [])
        self.assertEqual(self.lines("MFE:"), [])
        self.assertEqual(self.lines("InvalidNotation"), [])
        self.no_fatal_lines()
        self.stop()
        # The site loads again at the next start with its notations: no action runs twice.
        loops = len(self.lines("Entering Service Loop."))
        self.start()
        self.wait_for(lambda: len(self.lines("Entering Service Loop.")) > loops,
                      "the service loop")
        self.gathered(self.publish(932), 932)
        self.stop()
        self.assertEqual([runs(self.world, n) for n in (901, 930, 931, 932)], [1, 1, 1, 1])
        self.assertEqual(self.lines("CRC mismatch"), [])
        self.assertEqual(self.lines("MFE:"), [])
        self.no_fatal_lines()


class FilesOfEmptyMessages(OddFiles):
    """Digests that hold no leaf message: no item, so nothing to side-line or merge again."""

    PREAMBLE = "content-type: multipart/digest; boundary=\"b\"\r\n\r\n"
    SHAPES = {
        "one-empty-part.zqf": digest([""]),
        "three-empty-parts.zqf": digest(["", "", ""]),
        "ten-boundary-lines.zqf": PREAMBLE + "--b\r\n" * 10,
        "closing-line.zqf": PREAMBLE + "--b--\r\n",
        "preamble.zqf": PREAMBLE + "text before any part\r\n",
        "empty-boundary.zqf": digest(["content-type: multipart/digest; boundary=\r\n"]),
    }

    def diagnostic_log(self):
        return os.path.join(self.world.storage, "diagnostic.log")

    def diagnostic_lines(self, text):
        return diagnostic_lines(self.diagnostic_log(), text)

    def passes(self, count):
        """Waits until the background evaluation has ended count more passes over the site."""
        done = len(self.diagnostic_lines("Evaluation complete for site: "))
        self.wait_for(lambda: len(self.diagnostic_lines("Evaluation complete for site: ")) >=
                      done + count, "%d passes of the evaluation" % count)

    def side_lined(self):
        """Per shape, its side-line lines in the diagnostic log and the client log."""
        return {name: (len(self.diagnostic_lines("SideLined file: " + name)),
                       len(self.lines("side line file " + name))) for name in self.SHAPES}

    def test_a_file_of_no_item_is_neither_side_lined_nor_merged_again(self):
        self.world.settings.update({"_ORVClient_EMsg_Detail": "2000",
                                    "_ORVClient_EMsg_File": self.diagnostic_log()})
        self.world.write_settings()
        self.start()
        self.ran(901)
        self.gathered(self.publish(940, add={n: t.encode() for n, t in self.SHAPES.items()}),
                      940)
        # A few passes over the site after the gather, then a restart and a few more.
        self.passes(5)
        nothing = {name: (0, 0) for name in self.SHAPES}
        self.assertEqual(self.side_lined(), nothing)
        self.stop()
        loops = len(self.lines("Entering Service Loop."))
        self.start()
        self.wait_for(lambda: len(self.lines("Entering Service Loop.")) > loops,
                      "the service loop")
        self.passes(5)
        self.gathered(self.publish(941), 941)
        self.stop()
        self.assertEqual(self.side_lined(), nothing)
        self.assertEqual(self.diagnostic_lines("UnSideLined file:"), [])
        for name in self.SHAPES:
            self.assertEqual(self.lines("problematic of " + name), [])
        self.assertEqual([runs(self.world, n) for n in (901, 940, 941)], [1, 1, 1])
        self.no_fatal_lines()


class OtherShapes(OddFiles):
    def synchronized_or_failed(self, version, entries):
        """True, False or None: the gather of the version succeeded, failed, or neither yet,
        in the client log after its first ENTRIES entries."""
        for e in self.world.log_entries()[entries:]:
            if "Successful Synchronization" in e and "(version %d)" % version in e:
                return True
            # An action still running puts the gather off; it is tried again once it ends.
            if "FAILED to Synchronize" in e and "Active action prevents gather" not in e:
                return False
        return None

    def test_files_of_other_shapes_never_stop_the_agent(self):
        whole = self.signed_action(999)
        shapes = {
            "truncated.zqf": whole[:len(whole) // 2],
            "binary.zqf": bytes(range(256)) * 64,
            "blank.zqf": b"\r\n" * 200 + b"\n\n\n",
            "huge.zqf": b"x" * (8 << 20),
            "bad-header.zqf": b"content-type: multipart/digest; boundary=\"\r\n\r\nx\r\n",
            "bad-type.zqf": b"content-type: ;;==\"\r\nx-pragle-id: 7\r\n\r\nx\r\n",
        }
        self.start()
        self.ran(901)
        pragle_id = 910
        outcomes = {}
        for name, shape in shapes.items():
            entries = len(self.world.log_entries())
            version = self.publish(pragle_id, add={name: shape})
            self.world.gather_version(version, timeout=60, agent=self.agent)
            self.wait_for(lambda: self.synchronized_or_failed(version, entries) is not None,
                          "the gather of version %d" % version)
            outcomes[name] = self.synchronized_or_failed(version, entries)
            self.assertIsNone(self.agent.poll(), "%s stopped the agent; the client log ends:\n%s"
                              % (name, "\n".join(self.world.log_entries()[-30:])))
            pragle_id += 1
            # The next version takes the file out again and brings another action: it is
            # gathered, and its action runs, whatever came of the version before.
            self.gathered(self.publish(pragle_id, remove=[name]), pragle_id)
            pragle_id += 1
        # Every shape is gathered: none is taken for site data that is corrupted.
        self.assertEqual(outcomes, {name: True for name in shapes})
        self.no_fatal_lines()
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
