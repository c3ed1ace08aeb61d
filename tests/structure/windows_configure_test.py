#!/usr/bin/env python3
"""The Windows configure before scripts/windows-deps.sh has built its libraries: it fails with
the one line that says what to run, and with no line after it that is not so (no build program
or compiler said missing). Usage: windows_configure_test.py <cmake>."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
CMAKE = "cmake"


class WindowsConfigure(unittest.TestCase):
    def test_without_its_libraries_ends_with_its_one_line(self):
        for preset, named in (("windows", "bash scripts/windows-deps.sh first"),
                              ("windows-runtime", "bash scripts/windows-deps.sh --runtime first")):
            with self.subTest(preset):
                root = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, root)
                env = dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache"))
                env.pop("KS_WINDOWS_DEPS", None)
                result = subprocess.run([CMAKE, "--preset", preset, "-B", os.path.join(root, "build")], cwd=SOURCE,
                                        env=env, capture_output=True, text=True)
                said = " ".join(result.stderr.split())
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("The Windows libraries are not built for this machine yet: run " + named, said)
                self.assertEqual(result.stderr.count("CMake Error"), 1, result.stderr)
                for false in ("build program", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER", "EnableLanguage"):
                    self.assertNotIn(false, result.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        CMAKE = sys.argv.pop(1)
    unittest.main()
