#!/usr/bin/env python3
"""No registration of an inspector outside the inspector families.

    registrations_in_families_test.py FILE...

Each FILE is a static library that is not an inspector family, or an object of a program
itself. ORVClient, vantel and xvantel each link every family whole; so when no other
library or object of theirs makes a registration, the three programs register one set, the
one relevance_program_registrations_test checks. A registration is a call of a Register_
function of the relevance engine, which nm shows as an undefined symbol of the object.
"""

import re
import subprocess
import sys

REGISTERS = re.compile(r" U \S*Register_(Type|Property|Iterated_Property|Aggregate_Property|"
                       r"Cast|Unary_Operator|Binary_Operator)")


def main():
    files = sys.argv[1:]
    if not files:
        print("FAILED: no file to look at")
        return 1
    found = []
    for path in files:
        run = subprocess.run(["nm", "-A", path], capture_output=True, text=True)
        if run.returncode != 0:
            print("FAILED: nm could not read %s: %s" % (path, run.stderr.strip()))
            return 1
        for line in run.stdout.splitlines():
            if REGISTERS.search(line):
                found.append(line.split(" U ")[0].strip().rstrip(":") or path)
    if found:
        print("FAILED: registrations outside the inspector families (a program that links "
              "one of these registers what the others do not):")
        for where in sorted(set(found)):
            print("  " + where)
        return 1
    print("%d files, no registration outside the inspector families" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
