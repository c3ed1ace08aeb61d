#!/usr/bin/env python3
"""The path check over its fixture: it names the file and line of every line marked
"// flagged" and of no other, and fails only then; and it refuses, naming it, a file or folder
it cannot read."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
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


NARROW = 'void f(const char* name) { std::fclose(std::fopen(name, "r")); }\n'


class PathCheckRefusesWhatItCannotRead(unittest.TestCase):
    """A check that cannot read a file or folder of the programs never says the paths hold."""

    def tree(self):
        """A copy of the check beside empty folders of the programs, which it reads as its own."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        for folder in ("scripts", "runtime", "tsfhdr"):
            os.mkdir(os.path.join(root, folder))
        shutil.copy(CHECK, os.path.join(root, "scripts"))
        return root

    @staticmethod
    def beyond_reach(root):
        """A folder below runtime/ that no user can list: its path is longer than the system takes."""
        fd = os.open(os.path.join(root, "runtime"), os.O_RDONLY)
        try:
            for _ in range(24):
                os.mkdir("d" * 200, dir_fd=fd)
                below = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = below
            with open(os.open("narrow.cpp", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "w") as f:
                f.write(NARROW)
        finally:
            os.close(fd)
        return []

    @staticmethod
    def dangling(root):
        """A file named on the command line that is a link to nothing."""
        os.symlink(os.path.join(root, "nowhere.cpp"), os.path.join(root, "gone.cpp"))
        return [os.path.join(root, "gone.cpp")]

    def test_refuses_naming_what_it_could_not_read(self):
        rows = [
            ("a folder of the programs missing", lambda root: os.rmdir(os.path.join(root, "tsfhdr")) or [], "tsfhdr"),
            ("a folder below it that cannot be listed", self.beyond_reach, "d" * 200),
            ("a file named that cannot be read", self.dangling, "gone.cpp"),
        ]
        for what, make, named in rows:
            with self.subTest(what):
                root = self.tree()
                args = make(root)
                check = os.path.join(root, "scripts", "check_paths.py")
                result = subprocess.run([sys.executable, check, *args], capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertNotIn("paths hold", result.stdout)
                self.assertIn("check_paths: cannot read ", result.stderr)
                self.assertIn(named, result.stderr)

if __name__ == "__main__":
    unittest.main()
