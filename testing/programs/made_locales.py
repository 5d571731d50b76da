"""Locales made by localedef into a test's own folder, and the programs' environment over them.

    locales = os.path.join(folder, "locales")
    made = made_locales.make(locales, [("en_US.ISO-8859-1", "ISO-8859-1")])
    env.update(made_locales.variables(folder, locales))   # LOCPATH and the leak checker's

Nothing is written outside the folder given. Under CI=true a locale that cannot be made
raises, since the tests that need it would otherwise pass by skipping.
"""

import os
import shutil
import subprocess

# The locales the world tests run the programs under, each as (label, its locale variables,
# whether localedef makes it, the local 8-bit encoding the programs take: C and POSIX start
# as C.UTF-8), and the ones of them that localedef makes, as make() takes them.
MADE = [("en_US.UTF-8", "UTF-8"), ("en_US.ISO-8859-1", "ISO-8859-1")]
EVERY = [
    ("LC_ALL=C", {"LC_ALL": "C"}, False, "utf-8"),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, False, "utf-8"),
    ("LC_ALL=C.UTF-8", {"LC_ALL": "C.UTF-8"}, False, "utf-8"),
    ("LC_ALL=en_US.ISO-8859-1", {"LC_ALL": "en_US.ISO-8859-1"}, True, "latin-1"),
    ("LC_ALL=en_US.UTF-8", {"LC_ALL": "en_US.UTF-8"}, True, "utf-8"),
]


def make(locales, names):
    """Makes each (name, charmap) from the en_US sources into the folder locales; whether
    all were made."""
    os.makedirs(locales, exist_ok=True)
    made = shutil.which("localedef") is not None and all(
        subprocess.run(["localedef", "-i", "en_US", "-f", charmap, os.path.join(locales, name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        for name, charmap in names)
    if not made and os.environ.get("CI") == "true":
        raise RuntimeError("localedef (locales package) could not make " +
                           ", ".join(name for name, _ in names))
    return made


def variables(folder, locales):
    """LOCPATH at the made locales, and LSAN_OPTIONS with a suppression file written in
    folder. With LOCPATH set, the C library's newlocale keeps a copy of the path (a few bytes,
    once a locale) that no pointer handed out reaches, so freelocale cannot give it back; the
    leak checker of the test build passes over it. The frame is named by the C library's
    exported name (argz_add_sep) or, with its debugging symbols installed, by its internal one
    (__argz_add_sep): the pattern matches within either."""
    suppressions = os.path.join(folder, "leaks.supp")
    with open(suppressions, "w") as f:
        f.write("leak:argz_add_sep\n")
    leaks = os.environ.get("LSAN_OPTIONS", "")
    return {"LOCPATH": locales,
            "LSAN_OPTIONS": (leaks + ":" if leaks else "") + "suppressions=" + suppressions}
