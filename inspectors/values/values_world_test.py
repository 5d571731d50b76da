#!/usr/bin/env python3
"""The value inspectors as a person meets them: the real vantel over a system root of its
own, answering a question file; the current time compared with the machine's clock.

    values_world_test.py VANTEL [unittest arguments]
"""

import datetime
import email.utils
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

VANTEL = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testing", "programs"))
from coprocess_harness import answers  # noqa: E402


class ValuesThroughVantel(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orv-values-world-")
        os.makedirs(os.path.join(self.folder, "root/var/opt/ORVClient"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def ask(self, questions, zone):
        path = os.path.join(self.folder, "questions")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        env = dict(os.environ, LANG="C.UTF-8", TZ=zone,
                   ORVClientSystemRoot=os.path.join(self.folder, "root"))
        env.pop("LC_ALL", None)
        env.pop("ORVClientActionMastheadPath", None)
        run = subprocess.run([VANTEL, path], cwd=self.folder, env=env, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return answers(run.stdout.decode("utf-8"))

    def test_now_is_the_machines_clock_to_the_second_in_the_local_zone(self):
        before = int(time.time())
        got = self.ask(["now", "now as universal string", "now as local string"], "EST5")
        after = int(time.time())
        local, = got["now"]
        self.assertTrue(local.endswith(" -0500"), local)
        universal, = got["now as universal string"]
        self.assertTrue(universal.endswith(" +0000"), universal)
        for text in (local, universal, got["now as local string"][0]):
            moment = email.utils.parsedate_to_datetime(text).timestamp()
            self.assertLessEqual(before, moment, text)
            self.assertLessEqual(moment, after, text)

    def test_strings_are_sliced_in_characters(self):
        got = self.ask([
            'first 3 of "abcdef"',
            'last 4 of "h\u00e9llo"',
            'last 5 of "hello"',
            'characters of "h\u00e9"',
            'substring (1, 2) of "abcd"',
            'substrings "aa" of "aaaa"',
            'preceding text of last "b" of "abcb"',
            'character 9 of "abc"',
        ], "UTC0")
        self.assertEqual(got, {
            'first 3 of "abcdef"': ["abc"],
            'last 4 of "h\u00e9llo"': ["\u00e9llo"],
            'last 5 of "hello"': ["hello"],
            'characters of "h\u00e9"': ["h", "\u00e9"],
            'substring (1, 2) of "abcd"': ["bc"],
            'substrings "aa" of "aaaa"': ["aa", "aa"],
            'preceding text of last "b" of "abcb"': ["abc"],
            'character 9 of "abc"': ["E: Singular expression refers to nonexistent object."],
        })

    def test_tuple_strings_wrap_only_items_that_hold_a_comma(self):
        got = self.ask([
            'tuple string of ("a"; "b, c"; "d")',
            'tuple string of "(a)"',
            'tuple string of "a)"',
            'tuple string of ("(a)"; "b")',
        ], "UTC0")
        self.assertEqual(got, {
            'tuple string of ("a"; "b, c"; "d")': ["a, ( b, c ), d"],
            'tuple string of "(a)"': ["(a)"],
            'tuple string of "a)"': ["a)"],
            'tuple string of ("(a)"; "b")': ["(a), b"],
        })

    def test_text_without_a_zone_is_read_in_the_local_zone(self):
        got = self.ask([
            'local time "1 Jan 2019 00:00:00" as universal string',
            '"1 Jan 2019 00:00:00" as local time = time "1 Jan 2019 00:00:00 +0100"',
            'time "1 Jan 2019 00:00:00 +0000" as string',
        ], "CET-1")
        self.assertEqual(got, {
            'local time "1 Jan 2019 00:00:00" as universal string':
                ["Mon, 31 Dec 2018 23:00:00 +0000"],
            '"1 Jan 2019 00:00:00" as local time = time "1 Jan 2019 00:00:00 +0100"': ["True"],
            'time "1 Jan 2019 00:00:00 +0000" as string': ["Tue, 01 Jan 2019 01:00:00 +0100"],
        })

    def test_times_are_shown_in_the_offset_in_force_now(self):
        # In New York a summer time, a winter time and one of the year 1 (local mean time
        # then) all show the offset of now; the answer is taken again when the offset
        # changed while vantel ran.
        questions = [
            'time "Wed, 01 Jul 2026 12:00:00 +0000" as local string',
            'time "Thu, 01 Jan 2026 12:00:00 +0000" as local string',
            'time "Tue, 02 Jan 0001 12:00:00 +0000" as local string',
            'local time "Wed, 01 Jul 2026 12:00:00" as universal string',
            'time "Wed, 01 Jul 2026 12:00:00 +0099" as universal string',
        ]
        utc = datetime.timezone.utc
        for _ in range(3):
            before = offset_now("America/New_York")
            got = self.ask(questions, "America/New_York")
            if offset_now("America/New_York") == before:
                break
        now = datetime.timezone(before)
        shown = [datetime.datetime(2026, 7, 1, 12, tzinfo=utc),
                 datetime.datetime(2026, 1, 1, 12, tzinfo=utc),
                 datetime.datetime(1, 1, 2, 12, tzinfo=utc)]
        wanted = [email.utils.format_datetime(t.astimezone(now)) for t in shown]
        read = datetime.datetime(2026, 7, 1, 12, tzinfo=now).astimezone(utc)
        wanted.append(email.utils.format_datetime(read))
        wanted.append("Wed, 01 Jul 2026 10:21:00 +0000")
        self.assertEqual(got, {q: [w] for q, w in zip(questions, wanted)})

    def test_local_dates_and_formats_take_the_offset_in_force_now(self):
        # 04:30 universal time is 23:30 the day before at -0500 and 00:30 at -0400: of a
        # summer and a winter time in New York, one is on the side whose offset is not in
        # force now, whatever day it is, and takes today's offset all the same.
        times = [datetime.datetime(2026, 7, 1, 4, 30, tzinfo=datetime.timezone.utc),
                 datetime.datetime(2026, 1, 15, 4, 30, tzinfo=datetime.timezone.utc)]
        questions = []
        for t in times:
            text = 'time "%s"' % email.utils.format_datetime(t)
            questions += [text + " as local date", '(format "{0}" + %s) as string' % text]
        for _ in range(3):
            before = offset_now("America/New_York")
            got = self.ask(questions, "America/New_York")
            if offset_now("America/New_York") == before:
                break
        now = datetime.timezone(before)
        wanted = []
        for t in times:
            wanted += [t.astimezone(now).strftime("%a, %d %b %Y"),
                       t.astimezone(now).strftime("%a, %d %b %Y %H:%M:%S")]
        self.assertEqual(got, {q: [w] for q, w in zip(questions, wanted)})
        own = zoneinfo.ZoneInfo("America/New_York")
        self.assertTrue(any(t.astimezone(own).date() != t.astimezone(now).date() for t in times))


def offset_now(zone):
    """The offset east of universal time in force now in the zone, as date(1) tells it."""
    text = subprocess.run(["date", "+%z"], env=dict(os.environ, TZ=zone), capture_output=True,
                          check=True).stdout.decode().strip()
    minutes = int(text[1:3]) * 60 + int(text[3:5])
    return datetime.timedelta(minutes=-minutes if text[0] == "-" else minutes)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
