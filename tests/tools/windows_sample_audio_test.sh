#!/usr/bin/env bash
# The sample title's voice under Wine through SDL2's Windows build, with SDL's disk driver
# (Wine here has no sound device): what the runtime handed the device (KS_AUDIO_DUMP) and what
# SDL's driver played (SDL_DISKAUDIOFILE) both hold the voice's pattern, read back sample by
# sample (the driver's with silence where the device ran dry).
#   windows_sample_audio_test.sh <wine_run.sh command...> -- <kestrel_sample.exe> <sample folder> <python3>
set -euo pipefail
wine=()
while [ "$1" != "--" ]; do wine+=("$1"); shift; done
shift
exe=$1 sample=$2 python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
(cd "$work" && KS_NO_MSGBOX=1 KS_RANDO_GAME="Z:$sample/copy" VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="Z:$work/out.raw" KS_AUDIO_DUMP="Z:$work/tv.wav" \
   "${wine[@]}" "$exe" --game "Z:$sample/dump" >/dev/null 2>"$work/run.err") || status=$?
[ "$status" = 7 ] || { echo "the run ended with $status"; cat "$work/run.err"; exit 1; }
for line in '] audio: TV output, 48000 Hz, 2 channels' '] AX started (3 ms frames, audio output on)'; do
  grep -qF "$line" "$work/run.err" || { echo "no line \"$line\""; cat "$work/run.err"; exit 1; }
done
if grep -q '\[fatal\]\|\] E ' "$work/run.err"; then echo "the run logged an error"; cat "$work/run.err"; exit 1; fi
# The sample's one PCM16 voice loops a 480-sample pattern into the left channel; the pattern
# holds no 0. What the runtime handed the device is the pattern unbroken. SDL's disk driver plays
# at the device's pace and writes silence wherever the runtime's data came late (a loaded
# machine), so on the device's side runs of 0 may stand between the pattern's samples: only a
# sample of the pattern out of its place fails.
"$python" - "$work/tv.wav" 44 $((20 * 480 - 2 * 576)) strict "$work/out.raw" 0 480 gaps <<'PY'
import struct, sys
pattern = [((i * 997) % 20000 - 10000) or 1 for i in range(480)]
args = sys.argv[1:]
for path, header, at_least, mode in zip(args[0::4], args[1::4], args[2::4], args[3::4]):
    data = open(path, "rb").read()[int(header):]
    frames = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 4 * 4])
    left, right = frames[0::2], frames[1::2]
    first = next((i for i, v in enumerate(left) if v != 0), len(left))
    n, k, silent = int(at_least), 0, 0
    # The device's side is read to its end, each sample of the voice in its place.
    for i in range(first, len(left)):
        if k == n and mode == "strict":
            break
        if left[i] == 0 and mode == "gaps":
            silent += 1
            continue
        if left[i] != pattern[k % 480]:
            sys.exit("%s: sample %d of the voice (frame %d) is %d, not %d" % (path, k, i, left[i], pattern[k % 480]))
        k += 1
    if k < n:
        sys.exit("%s: %d samples of the voice, fewer than %d" % (path, k, n))
    if any(right):
        sys.exit("%s: the right channel is not silent" % path)
    print("%s: %d samples of the voice, the pattern unbroken%s" % (path, k, ", %d frames of silence between" % silent if silent else ""))
PY
