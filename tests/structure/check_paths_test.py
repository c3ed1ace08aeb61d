#!/usr/bin/env python3
"""The path check over its fixture: it names the file and line of every line marked
"// flagged" and of no other, and fails only then."""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check_paths.py")
FIXTURE = os.path.join(HERE, "path_fixture")


def run(*files):
    return subprocess.run([sys.executable, CHECK, *files], capture_output=True, text=True)


def marked(path):
    with open(path, encoding="utf-8") as f:
        return {n for n, line in enumerate(f, 1) if line.rstrip().endswith("// flagged")}


class PathCheck(unittest.TestCase):
    def test_names_each_flagged_line_and_no_other(self):
        names = os.path.join(FIXTURE, "names.cpp")
        result = run(names)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        reported = set()
        for line in result.stdout.splitlines()[:-1]:
            m = re.match(re.escape(names) + r":(\d+): \S", line)
            self.assertIsNotNone(m, line)
            reported.add(int(m.group(1)))
        self.assertEqual(sorted(reported), sorted(marked(names)), result.stdout)
        self.assertEqual(result.stdout.splitlines()[-1], f"{len(result.stdout.splitlines()) - 1} faults")

    def test_a_posix_file_names_the_systems_bytes(self):
        result = run(os.path.join(FIXTURE, "names_posix.cpp"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("paths hold", result.stdout)


if __name__ == "__main__":
    unittest.main()
