#!/usr/bin/env python3
"""Writes the import stub sections (.fimport_<lib>, .dimport_<lib>) for an import list, and the
linker script lines that keep each of them as an output section of its own."""
import sys


def main(src, out, script):
    by_section = {}
    for line in open(src):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        lib, kind, name = line.split()
        if kind != "function":
            sys.exit("gen_imports: only function imports are supported (%s)" % name)
        prefix = ".fimport_"
        by_section.setdefault(prefix + lib, []).append(name)
    with open(out, "w") as f:
        for section, names in by_section.items():
            f.write('.section %s,"ax"\n.balign 4\n' % section)
            for name in names:
                f.write(".globl %s\n.type %s,@function\n%s:\n  .long 0, 0\n" % (name, name, name))
    # One output section per import section, so each library keeps its own.
    with open(script, "w") as f:
        for section in by_section:
            f.write("  %s : { *(%s) }\n" % (section, section))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
