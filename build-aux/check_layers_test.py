#!/usr/bin/env python3
"""The layers check over a small tree of its own: each fault it must find, and a tree
without faults (variants sharing a folder, an internal/ sub-folder, test code)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers")

# The clean tree: a base library with a sub-folder, a library in a group folder, two variants
# declared in one folder.
CLEAN_FILES = {
    "core/CMakeLists.txt": "",
    "core/text/words.h": "#pragma once\n",
    "core/text/words.cpp": '#include "core/text/words.h"\n',
    "core/text/words_test.cpp": '#include "core/text/words.h"\n#include <gtest/gtest.h>\n',
    "group/upper/CMakeLists.txt": "",
    "group/upper/upper.h": '#pragma once\n#include "core/text/words.h"\n',
    "group/upper/upper.cpp": '#include "group/upper/upper.h"\n',
    "group/upper/internal/detail.h": "#pragma once\n",
    "store/CMakeLists.txt": "",
    "store/shared.h": "#pragma once\n",
    "store/store.cpp": '#include "store/shared.h"\n',
    "store/build_tool.cpp": '#include "store/shared.h"\n',
}
CLEAN_GRAPH = [
    ("core", "core", ["text/words.cpp"], []),
    ("upper", "group/upper", ["upper.cpp", "internal/detail.h"], ["core"]),
    ("store_objects", "store", ["store.cpp"], ["core"]),
    ("store_tool", "store", ["build_tool.cpp"], ["store_objects"]),
]


def run_check(files, graph, check=CHECK):
    """Runs a check of these folders over a tree of the files and a library graph of it."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        lines = []
        for name, folder, sources, links in graph:
            lines += [f"library {name}", f"folder {os.path.join(root, folder)}"]
            lines += [f"source {s}" for s in sources]
            lines += [f"link {l}" for l in links]
        graph_file = os.path.join(root, "build_graph.txt")
        with open(graph_file, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        result = subprocess.run([sys.executable, check, graph_file, root],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckLayers(unittest.TestCase):
    def test_a_tree_whose_folders_match_its_libraries_passes(self):
        code, out = run_check(CLEAN_FILES, CLEAN_GRAPH)
        self.assertEqual(code, 0, out)
        self.assertIn("0 faults", out)

    def test_headers_that_need_no_namespace_pass(self):
        headers = {
            "core/text/words.h": "#pragma once\nnamespace orv::core {\nclass Words {};\n}\n",
            "group/upper/upper.h": '#pragma once\n// Forwards.\n#include "core/text/words.h"\n',
            "group/upper/internal/detail.h":
                '#pragma once\n/* A C callback. */\nextern "C" int orv_callback(int code);\n',
            "store/shared.h": "#pragma once\n#define STORE_LIMIT \\\n  16\n",
            "group/upper/upper_test.h": "#pragma once\nclass Fixture {};\n",
        }
        code, out = run_check({**CLEAN_FILES, **headers}, CLEAN_GRAPH)
        self.assertEqual(code, 0, out)
        self.assertIn("0 faults", out)

    def test_each_misplaced_file_is_named(self):
        cases = [
            # a library lists a source of another folder
            ("source outside its folder",
             {"core/text/extra.cpp": ""},
             [("core", "core", ["text/words.cpp"], []),
              ("upper", "group/upper", ["upper.cpp", "../../core/text/extra.cpp"], ["core"])],
             "core/text/extra.cpp: listed by upper (folder group/upper/) but lies in folder "
             "core/ of core"),
            # a source inside a sub-folder that is another library's folder
            ("source in another library's sub-folder",
             {"core/inner/CMakeLists.txt": "", "core/inner/inner.cpp": "",
              "core/inner/stray.cpp": ""},
             [("core", "core", ["text/words.cpp", "inner/stray.cpp"], []),
              ("inner", "core/inner", ["inner.cpp"], ["core"])],
             "core/inner/stray.cpp: listed by core (folder core/) but lies in core/inner/, "
             "the folder of inner"),
            # a header in a group folder
            ("file in a group folder",
             {"group/loose.h": "#pragma once\n"},
             CLEAN_GRAPH,
             "group/loose.h: lies in group/, which is inside no library's folder"),
            # a source file that no library lists
            ("unlisted source",
             {"store/forgotten.cpp": ""},
             CLEAN_GRAPH,
             "store/forgotten.cpp: no library lists this source file"),
            # two libraries in one folder with a library of another folder between them
            ("shared folder that is no variant",
             {"group/mid/CMakeLists.txt": "", "group/mid/mid.cpp": ""},
             CLEAN_GRAPH[:2] + [("store_objects", "store", ["store.cpp"], ["core"]),
                                ("mid", "group/mid", ["mid.cpp"], ["store_objects"]),
                                ("store_tool", "store", ["build_tool.cpp"], ["mid"])],
             "store/: store_tool and store_objects share this folder but mid, of other "
             "folders, stand between them"),
            # a lower library includes a higher one
            ("include upwards",
             {"core/text/words.cpp": '#include "group/upper/upper.h"\n'},
             CLEAN_GRAPH,
             "core/text/words.cpp:1: core includes group/upper/upper.h of upper"),
            # a header without a twin belongs to its folder's lowest library
            ("shared header of variants",
             {"core/text/words.cpp": '#include "store/shared.h"\n'},
             CLEAN_GRAPH,
             "includes store/shared.h of store_objects"),
            # a library folder inside another library's folder
            ("library folder inside a library folder",
             {"core/inner/CMakeLists.txt": "", "core/inner/inner.cpp": ""},
             CLEAN_GRAPH + [("inner", "core/inner", ["inner.cpp"], ["core"])],
             "core/inner/: the folder of inner lies inside core/, the folder of core"),
            # two top folders that link each other, though the libraries form no cycle
            ("top folders linked both ways",
             {"group/low/CMakeLists.txt": "", "group/low/low.cpp": ""},
             [("low", "group/low", ["low.cpp"], []),
              ("core", "core", ["text/words.cpp"], ["low"])] + CLEAN_GRAPH[1:],
             "top folders core/ and group/ link each other: core links low and upper links "
             "core"),
            # three top folders in a circle
            # a library header whose names are in the global namespace
            ("declarations outside the system's namespace",
             {"core/text/words.h": "#pragma once\n#include <string>\n// Words.\nclass Words {};\n"},
             CLEAN_GRAPH,
             "core/text/words.h: declares names outside a namespace orv::<library>"),
            ("circle of top folders",
             {"group/low/CMakeLists.txt": "", "group/low/low.cpp": ""},
             [("low", "group/low", ["low.cpp"], []),
              ("core", "core", ["text/words.cpp"], ["low"]),
              ("upper", "group/upper", ["upper.cpp", "internal/detail.h"], ["store_objects"]),
              ("store_objects", "store", ["store.cpp"], ["core"]),
              ("store_tool", "store", ["build_tool.cpp"], ["store_objects"])],
             "circle of top folders: "),
        ]
        for title, extra, graph, fault in cases:
            with self.subTest(title):
                code, out = run_check({**CLEAN_FILES, **extra}, graph)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)


if __name__ == "__main__":
    unittest.main()
