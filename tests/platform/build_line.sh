# Sourced by the tests that rebuild one file from its own build line. read_build_line COMMANDS
# SOURCE WORK sets `folder` (where the line runs), `compiler` (the compiler with its launcher:
# every word before the first option) and `options` (the rest, the output and dependency files
# left out).
read_build_line() {
  python3 - "$1" "$2" >"$3/command" <<'PYTHON'
import json, shlex, sys
commands, source = sys.argv[1], sys.argv[2]
for entry in json.load(open(commands)):
    if entry["file"] == source:
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        kept, skip = [], False
        for word in words:
            if skip:
                skip = False
            elif word in ("-o", "-MT", "-MF"):
                skip = True
            elif word not in ("-MD", "-MMD"):
                kept.append(word)
        print(entry["directory"])
        print("\n".join(kept))
        break
else:
    sys.exit("no build line for " + source)
PYTHON
  local words word
  mapfile -t words <"$3/command"
  folder=${words[0]}
  words=("${words[@]:1}")
  compiler=()
  for word in "${words[@]}"; do
    [[ $word == -* ]] && break
    compiler+=("$word")
  done
  options=("${words[@]:${#compiler[@]}}")
}
