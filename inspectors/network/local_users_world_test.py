#!/usr/bin/env python3
"""The local users as a person meets them: the real vantel answering a question file while a
password file of the test's own is bound over /etc/passwd, in a mount namespace of the test's
own (root only; elsewhere the test skips and says why). One password file a rule, and one
whose account name is past 0x7F in the local 8-bit encoding of each locale.

    local_users_world_test.py VANTEL [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VANTEL = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "programs"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "agent"))
from coprocess_harness import answers, vantel_environment  # noqa: E402
import made_locales  # noqa: E402
from own_mounts import LIBC, MNT_DETACH, MS_BIND, call, own_mount_namespace  # noqa: E402
from world_case import require  # noqa: E402

LIST = "(name of it, id of it) of local users"
NAMED = 'ids of local users "%s"'
PARSE = "E: Error parsing /etc/passwd"
NOT_A_NUMERAL = "E: The expression could not be evaluated: NotANumeral"
TOO_LARGE = "E: The expression could not be evaluated: NumeralTooLarge"
ROOT = "root:x:0:0:root:/root:/bin/sh\n"

# (rule, the password file, the answer of LIST, the name asked with NAMED and its answer).
CASES = [
    ("seven fields", ROOT + "u1:x:1:2:c:/home/u1:/bin/sh\n", ["root, 0", "u1, 1"], "u1", ["1"]),
    ("the last line without a line break", ROOT + "u1:x:1:2:::", ["root, 0", "u1, 1"], "u1",
     ["1"]),
    ("an empty line is passed over", "\n" + ROOT + "\n\nu1:x:1:1:::\n", ["root, 0", "u1, 1"],
     "u1", ["1"]),
    ("a line without a colon is passed over", "# the accounts\n" + ROOT + "u1:x:1:1:::\n",
     ["root, 0", "u1, 1"], "u1", ["1"]),
    ("an empty name is field 1", ROOT + ":x:7:7:::\n", ["root, 0", ", 7"], "", ["7"]),
    ("ids of 32 bits", ROOT + "top:x:4294967295:4294967295:::\n", ["root, 0", "top, 4294967295"],
     "top", ["4294967295"]),
    ("a long line comes in pieces of 2047 bytes",
     ROOT + "#" * 2047 + "u1:x:1:1:::\n", ["root, 0", "u1, 1"], "u1", ["1"]),
    ("two fields", ROOT + "u1:x\n", [PARSE], "root", [PARSE]),
    ("six fields", ROOT + "u1:x:1:1::/\n", [PARSE], "root", [PARSE]),
    ("eight fields", ROOT + "u1:x:1:1::/:/bin/sh:more\n", [PARSE], "root", [PARSE]),
    ("a group id that is no numeral", ROOT + "u1:x:1:abc:::\n", [NOT_A_NUMERAL], "root",
     [NOT_A_NUMERAL]),
    ("a user id that is no numeral", ROOT + "u1:x:one:1:::\n", [NOT_A_NUMERAL], "root",
     [NOT_A_NUMERAL]),
    ("an empty group id", ROOT + "u1:x:1::::\n", [NOT_A_NUMERAL], "root", [NOT_A_NUMERAL]),
    ("a user id beyond 32 bits", ROOT + "u1:x:4294967296:1:::\n", [TOO_LARGE], "root",
     [TOO_LARGE]),
    ("a group id beyond 32 bits", ROOT + "u1:x:1:4294967296:::\n", [TOO_LARGE], "root",
     [TOO_LARGE]),
]

CAFE = "caf\u00e9"


class PasswordFileBoundOverEtcPasswd(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "needs root to bind a password file over /etc/passwd in a "
                "mount namespace of its own")
        why = own_mount_namespace()
        require(why is None, "a mount namespace of the test's own: %s" % why)
        # Under the build folder (the working folder of the test), removed at the end.
        cls.folder = tempfile.mkdtemp(prefix="local-users-", dir=os.getcwd())
        os.makedirs(os.path.join(cls.folder, "root/var/opt/ORVClient"))
        cls.locales = os.path.join(cls.folder, "locales")
        cls.made = made_locales.make(cls.locales, made_locales.MADE)
        cls.locale_variables = made_locales.variables(cls.folder, cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def ask(self, passwd, questions, locale=None, encoding="utf-8"):
        """vantel's answers to QUESTIONS over the password file PASSWD, under the locale
        variables LOCALE (LANG=C.UTF-8 when None) whose local 8-bit encoding is ENCODING:
        the password file, the question file and the answers are in it."""
        path = os.path.join(self.folder, "passwd")
        with open(path, "wb") as f:
            f.write(passwd.encode(encoding))
        call("bind over /etc/passwd", LIBC.mount(path.encode(), b"/etc/passwd", None, MS_BIND,
                                                 None))
        try:
            with open("/etc/passwd", "rb") as f:
                self.assertEqual(f.read(), passwd.encode(encoding))
            qpath = os.path.join(self.folder, "questions")
            with open(qpath, "w", encoding=encoding) as f:
                f.write("".join("Q: %s\n" % q for q in questions))
            env = vantel_environment(os.path.join(self.folder, "root"),
                                     locale or {"LANG": "C.UTF-8", "LC_ALL": None})
            run = subprocess.run([VANTEL, qpath], cwd=self.folder, env=env,
                                 capture_output=True, timeout=120)
        finally:
            call("unbind /etc/passwd", LIBC.umount2(b"/etc/passwd", MNT_DETACH))
        self.assertEqual(run.returncode, 0, run.stderr)
        return answers(run.stdout.decode(encoding))

    def test_each_rule_of_the_password_file(self):
        for rule, passwd, listed, name, named in CASES:
            with self.subTest(rule=rule):
                got = self.ask(passwd, [LIST, NAMED % name])
                self.assertEqual(got, {LIST: listed, NAMED % name: named})

    def test_a_name_past_0x7f_is_read_in_the_local_encoding_under_every_locale(self):
        passwd = ROOT + CAFE + ":x:5:5:Ren\u00e9:/home/" + CAFE + ":/bin/sh\n"
        for label, variables, made, encoding in made_locales.EVERY:
            with self.subTest(locale=label):
                if made:
                    require(self.made, "the locale %s made by localedef (locales package)" %
                            label)
                locale = {"LANG": None, "LC_CTYPE": None, "LOCPATH": None}
                if made:
                    locale.update(self.locale_variables)
                locale.update(variables)
                named = 'names of local users "%s"' % CAFE
                got = self.ask(passwd, [LIST, NAMED % CAFE, named], locale, encoding)
                self.assertEqual(got, {LIST: ["root, 0", CAFE + ", 5"], NAMED % CAFE: ["5"],
                                       named: [CAFE]})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
