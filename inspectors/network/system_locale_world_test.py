#!/usr/bin/env python3
"""The system locale as the real `vantel` answers a question file under set environments.
vantel takes its character-type locale from the environment at start (LC_ALL, then
LC_CTYPE, then LANG, as the C library reads them); where that gives "C" or "POSIX" (nothing
set, or a locale the system lacks) and neither variable names an installed locale, the
start-up sets C.UTF-8 only to convert text: the locale stays neutral, and the system locale
comes from LANG, then LC_CTYPE. Whether a locale is installed is asked of the same C library
(Python's setlocale); the rows name locales this kind of machine lacks, and each holds
whether or not it has them, except where a row says otherwise.

    system_locale_world_test.py VANTEL [unittest arguments]
"""

import locale
import os
import subprocess
import sys
import tempfile
import unittest

VANTEL = sys.argv[1]
WAIT_SECONDS = 120  # a run that answers nothing within this is a failure, not a hang
QUESTIONS = [
    "platform id of system locale",
    "system language",
    "system locale as string",
    "primary codeset of system locale",
    "primary country of system locale",
]
NONE = "E: Singular expression refers to nonexistent object."


def installed(name):
    """Whether the C library can set the character-type locale to name."""
    saved = locale.setlocale(locale.LC_CTYPE)
    try:
        locale.setlocale(locale.LC_CTYPE, name)
        return True
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)


class SystemLocale(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Under the build folder (the working folder of the test), removed at the end.
        cls.work = tempfile.TemporaryDirectory(dir=os.getcwd(), prefix="system-locale-")
        cls.root = os.path.join(cls.work.name, "root")
        os.makedirs(os.path.join(cls.root, "var/opt/ORVClient"))
        cls.questions = os.path.join(cls.work.name, "questions")
        with open(cls.questions, "w") as f:
            f.write("".join("Q: %s\n" % q for q in QUESTIONS))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def answers(self, variables):
        """Each question's answer line, vantel run with only these locale variables."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
        env.pop("ORVClientActionMastheadPath", None)
        env["ORVClientSystemRoot"] = self.root
        env.update(variables)
        run = subprocess.run([VANTEL, self.questions], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=WAIT_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        answers, question = {}, None
        for line in run.stdout.decode("utf-8").splitlines():
            if line.startswith("Q: "):
                question = line[3:]
            elif line.startswith(("A: ", "E: ")) and question is not None:
                answers.setdefault(question, line)
        return answers

    def test_environments(self):
        german = {"platform id of system locale": "A: de_DE.UTF-8",
                  "system language": "A: German (Germany)",
                  "primary country of system locale": "A: DE",
                  "primary codeset of system locale": "A: UTF-8"}
        english = {"platform id of system locale": "A: en",
                   "system language": "A: English",
                   "system locale as string": "A: English",
                   "primary country of system locale": NONE,
                   "primary codeset of system locale": NONE}
        # Named by LC_CTYPE alone: an installed locale is the process's; a missing one
        # leaves the locale neutral, and without LANG the search ends at en.
        ctype_only = german if installed("de_DE.UTF-8") else english
        cases = [
            # Missing or not, LANG names the locale.
            ({"LANG": "de_DE.UTF-8"}, german),
            ({"LANG": "en_US.UTF-8"},
             {"platform id of system locale": "A: en_US.UTF-8",
              "system language": "A: English (United States)",
              "primary country of system locale": "A: US",
              "primary codeset of system locale": "A: UTF-8"}),
            ({"LC_CTYPE": "de_DE.UTF-8"}, ctype_only),
            # LC_ALL=C keeps the process under "C": the environment decides. Without LANG
            # the search ends at en; LC_CTYPE is not asked.
            ({"LC_ALL": "C", "LC_CTYPE": "de_DE.UTF-8"}, english),
            # LANG the neutral POSIX: LC_CTYPE counts, with or without LC_ALL=C.
            ({"LANG": "POSIX", "LC_CTYPE": "de_DE.UTF-8"}, german),
            ({"LC_ALL": "C", "LANG": "POSIX", "LC_CTYPE": "de_DE.UTF-8"}, german),
            # A one-byte LANG is neutral too, and LC_CTYPE unset ends at en.
            ({"LANG": "x"}, english),
            # "POSIX" is compared by its bytes: posix is a locale name, language po.
            ({"LC_ALL": "POSIX", "LANG": "posix"},
             {"platform id of system locale": "A: posix",
              "system language": "A: po"}),
            # LANG is taken as written, known to the C library or not.
            ({"LC_ALL": "C", "LANG": "fr_FR.NOSUCHSET", "LC_CTYPE": "de_DE.UTF-8"},
             {"platform id of system locale": "A: fr_FR.NOSUCHSET",
              "system language": "A: French (France)",
              "primary codeset of system locale": "A: NOSUCHSET"}),
            ({"LANG": "POSIX"}, english),
            ({}, english),
            # C.UTF-8 named by the environment is the locale itself, without a display name.
            ({"LANG": "C.UTF-8"},
             {"platform id of system locale": "A: C.UTF-8",
              "system language": NONE,
              "system locale as string": NONE,
              "primary codeset of system locale": NONE}),
        ]
        for variables, wanted in cases:
            with self.subTest(variables=variables):
                got = self.answers(variables)
                for question, answer in wanted.items():
                    self.assertEqual(got.get(question), answer, question)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
