#!/usr/bin/env python3
"""The one-definition check over a small tree of its own: two libraries that one program
links, and a third that only another program links."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers_test  # noqa: E402  (its tree writer)

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-one-definition")

GRAPH = [
    ("low", "low", ["low.cpp"], []),
    ("high", "high", ["high.cpp"], ["low"]),
    ("other", "other", ["other.cpp"], []),
    ("agent", "agent", ["main.cpp"], ["high"]),
    ("tool", "tool", ["main.cpp"], ["other", "low"]),
]
BASE = {f"{folder}/{s}": "" for _, folder, sources, _ in GRAPH for s in sources}

# Texts that define no class at namespace scope, or only one that may repeat.
HARMLESS = """
class Thing;                                  // a declaration
enum class Thing { a };                       // an enum
namespace { class Thing {}; }                 // internal to its file
template <typename T> class Thing {};         // templates aside
template <> struct std::hash<Thing> {};       // template arguments after the name
struct Outer::Thing {};                       // a nested class defined out of line
void f() { struct Thing {}; }                 // local to a function
struct Holder { struct Thing {}; };           // nested in a class
const char* text = "class Thing {";           // text
/* class Thing { */
#define MAKE class Thing {
"""


def run_check(files):
    return check_layers_test.run_check({**BASE, **files}, GRAPH, CHECK)


class CheckOneDefinition(unittest.TestCase):
    def test_classes_defined_twice_in_one_program_are_named(self):
        cases = [
            ("header and header", {"low/a.h": "struct Thing { int a; };\n",
                                   "high/b.h": "class Thing final : public Base { };\n"},
             "class Thing defined twice: high/b.h (high) and low/a.h (low), both in agent"),
            ("same namespace", {"low/a.h": "namespace n::m { class Thing {}; }\n",
                                "high/b.cpp": "namespace n { namespace m {\n"
                                              "class [[nodiscard]] Thing {};\n} }\n"},
             "class n::m::Thing defined twice"),
            ("inside extern C and inline namespace",
             {"low/a.h": 'extern "C" { struct Thing { int a; }; }\n',
              "high/b.h": "inline namespace v1 { }\nstruct Thing { long a; };\n"},
             "class Thing defined twice"),
            ("a tool's own library", {"low/a.h": "union Thing { int a; };\n",
                                      "other/b.h": "union Thing { long a; };\n"},
             "both in tool"),
        ]
        for title, files, fault in cases:
            with self.subTest(title):
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)

    def test_definitions_that_cannot_clash_pass(self):
        cases = [
            ("never linked together", {"high/a.h": "class Thing {};\n",
                                       "other/b.h": "class Thing {};\n"}),
            ("other namespaces", {"low/a.h": "namespace x { class Thing {}; }\n",
                                  "high/b.h": "namespace y { class Thing {}; }\n"}),
            ("no definition at namespace scope", {"low/a.h": HARMLESS,
                                                  "high/c.h": "class Thing {};\n"}),
            ("test code", {"low/a.h": "class Thing {};\n",
                           "high/b_test.cpp": "class Thing {};\n"}),
        ]
        for title, files in cases:
            with self.subTest(title):
                code, out = run_check(files)
                self.assertEqual(code, 0, out)
                self.assertIn("0 faults", out)


if __name__ == "__main__":
    unittest.main()
