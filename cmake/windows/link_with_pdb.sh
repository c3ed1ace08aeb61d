#!/usr/bin/env bash
# Links a program the package ships without its DWARF or symbol table, its public symbols in a
# PDB beside it (<program>.pdb), the form DbgHelp reads on Windows and under Wine. The linker
# marks such a program as stripped of debug information, and DbgHelp then never opens the PDB
# its debug directory names: the mark is cleared after the link.
#   link_with_pdb.sh <link command...>   (the build's linker launcher; the command has -o <program>)
set -euo pipefail
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
[ -n "$out" ] || { echo "link_with_pdb.sh: the link command names no output (-o)" >&2; exit 2; }
"$@" -Wl,--strip-all "-Wl,--pdb=${out%.*}.pdb"
# The PE header's offset, then its file characteristics; IMAGE_FILE_DEBUG_STRIPPED is 0x0200.
byte() { od -An -tu1 -j "$1" -N 1 "$out" | tr -d ' '; }
pe=$(( $(byte 60) | $(byte 61) << 8 | $(byte 62) << 16 | $(byte 63) << 24 ))
[ "$(od -An -c -j "$pe" -N 2 "$out" | tr -d ' ')" = "PE" ] || { echo "link_with_pdb.sh: $out is not a PE program" >&2; exit 1; }
at=$(( pe + 4 + 18 + 1 ))
high=$(byte "$at")
printf "\\$(printf '%03o' $(( high & ~2 & 255 )))" | dd of="$out" bs=1 seek="$at" conv=notrunc status=none
