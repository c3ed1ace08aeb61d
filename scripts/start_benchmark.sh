#!/usr/bin/env bash
# A warm start of the sample title, from spawning kestrel to its first guest line, beside
# `vulkaninfo --summary` (which creates a Vulkan instance and device and reports them); the two
# alternated, by wall-clock and by CPU time, medians and ranges of several pairs.
#   scripts/start_benchmark.sh [pairs]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
cmake --preset default >/dev/null
cmake --build --preset default --target kestrel_sample
command -v vulkaninfo >/dev/null || { echo "start_benchmark: vulkaninfo is missing (package vulkan-tools)" >&2; exit 1; }
command -v xdpyinfo >/dev/null || { echo "start_benchmark: xdpyinfo is missing (package x11-utils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export PAIRS=$pairs WORK=$work SAMPLE=$PWD/build/tools/sample_title
# -noreset: by default the server resets when its last client leaves (each killed start), and a
# client that connects meanwhile fails ("XCB failed to connect").
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 - <<'PY'
import os, subprocess, statistics, time

work, sample, pairs = os.environ["WORK"], os.environ["SAMPLE"], int(os.environ["PAIRS"])
env = dict(os.environ, HOME=work + "/home", XDG_RUNTIME_DIR=work + "/runtime", KS_NO_MSGBOX="1",
           KS_RANDO_GAME=sample + "/copy", KS_CACHE_DIR=work + "/cache",
           VK_ICD_FILENAMES="/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
ticks = os.sysconf("SC_CLK_TCK")

def cpu_of(pid):
    # utime + stime of every thread of the process, in seconds.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks

def start():
    t0 = time.perf_counter()
    p = subprocess.Popen([sample + "/bin/kestrel_sample", "--game", sample + "/dump"], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        if "[guest]" in line:
            wall, cpu = time.perf_counter() - t0, cpu_of(p.pid)
            p.kill()
            p.wait()
            return wall, cpu
    p.wait()
    raise SystemExit("start_benchmark: kestrel ended without a guest line")

def anchor():
    before = os.times()
    t0 = time.perf_counter()
    r = subprocess.run(["vulkaninfo", "--summary"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    if r.returncode != 0:
        raise SystemExit(f"start_benchmark: vulkaninfo failed ({r.returncode}): {r.stderr[-500:]}")
    wall = time.perf_counter() - t0
    after = os.times()
    return wall, (after.children_user - before.children_user) + (after.children_system - before.children_system)

# xvfb-run may start this before its server takes connections: wait until it answers.
deadline = time.monotonic() + 60
while subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
    if time.monotonic() > deadline:
        raise SystemExit(f"start_benchmark: the X server on {os.environ.get('DISPLAY')} did not answer within 60 s")
    time.sleep(0.1)

start()  # the first start fills the shader and pipeline caches; every measured one is warm
rows = []
for i in range(pairs):
    a, s = anchor(), start()
    rows.append((s, a))
    print(f"pair {i + 1}: start {s[0]:.3f} s wall, {s[1]:.2f} s CPU; vulkaninfo {a[0]:.3f} s wall, {a[1]:.2f} s CPU")

def show(name, values, unit):
    print(f"{name}: median {statistics.median(values):.3f}{unit} (range {min(values):.3f}-{max(values):.3f})")

show("warm start to the first guest line, wall", [s[0] for s, _ in rows], " s")
show("vulkaninfo --summary, wall", [a[0] for _, a in rows], " s")
show("ratio by wall-clock", [s[0] / a[0] for s, a in rows], "")
show("ratio by CPU time", [s[1] / a[1] for s, a in rows if a[1] > 0], "")
PY
