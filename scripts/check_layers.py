#!/usr/bin/env python3
"""Checks that the runtime's folders include only their own headers and those of the folders
below them, in the order of LAYERS (top first), and that every folder has its place there.
The libraries' DEPS in the folders' CMakeLists.txt must keep the same order, and every folder
with sources has its tests in the test folder of its name (whose name is their CTest label).
Prints each include or link that runs upwards and each folder without tests; the status is 1
when there is one."""
import os
import re
import sys

# Top to bottom; README.md shows the same order.
LAYERS = [
    "app", "shell", "ui", "mods", "devtools", "online", "highfps", "vulkan", "shaders", "latte",
    "settings", "audio", "gx2", "bridge", "os", "host", "core", "platform", "base",
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
LIBRARY = re.compile(r'ks_library\((\w+)(.*?)\)', re.S)


def link_faults(root, folders, rank):
    folder_of, deps = {}, {}
    for folder in folders:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(directory, "CMakeLists.txt")) as f:
                text = re.sub(r"#.*", "", f.read())
            for m in LIBRARY.finditer(text):
                words = m.group(2).split()
                alias = words[words.index("ALIAS") + 1] if "ALIAS" in words else m.group(1)
                folder_of[alias] = folder_of[m.group(1)] = folder
                deps[alias] = [w for w in words if w.startswith("ks::") and w != alias]
    faults = []
    for library, used in sorted(deps.items()):
        folder = folder_of[library]
        for dep in used:
            if dep in folder_of and folder in rank and rank.get(folder_of[dep], len(rank)) < rank[folder]:
                faults.append(f"{library} ({folder}/) links {dep} ({folder_of[dep]}/), which lies above it")
    return faults


def test_faults(root, folders):
    tests = os.path.join(root, "..", "tests")
    faults = []
    for folder in folders:
        sources = any(n.endswith((".c", ".cpp")) for _, _, files in os.walk(os.path.join(root, folder))
                      for n in files)
        listing = os.path.join(tests, folder, "CMakeLists.txt")
        if not sources:
            continue  # a folder of headers alone has no behaviour of its own
        if not os.path.exists(listing):
            faults.append(f"runtime/{folder}/ has no tests/{folder}/ (ctest -L {folder} selects nothing)")
            continue
        with open(listing) as f:
            if "ks_test(" not in re.sub(r"#.*", "", f.read()):
                faults.append(f"tests/{folder}/CMakeLists.txt adds no ks_test (ctest -L {folder} selects nothing)")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "runtime")
    folders = sorted(f for f in os.listdir(root) if os.path.isdir(os.path.join(root, f)))
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = [f"runtime/{f}/ has no place in the layer order" for f in folders if f not in rank]
    for folder in folders:
        if folder not in rank:
            continue
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                path = os.path.join(directory, name)
                with open(path, errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in rank and rank[m.group(1)] < rank[folder]:
                            faults.append(f"{os.path.relpath(path, os.path.join(root, '..'))}:{number}: "
                                          f"{folder}/ includes {m.group(1)}/, which lies above it")
    faults += link_faults(root, folders, rank)
    faults += test_faults(root, folders)
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults" if faults else "layers hold: " + " > ".join(LAYERS))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
