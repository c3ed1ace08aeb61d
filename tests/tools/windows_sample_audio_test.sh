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
# holds no 0. What the runtime handed the device starts with the pattern unbroken. SDL's disk
# driver plays that at the device's pace and writes silence wherever it ran dry (a loaded
# machine), so what it wrote is what it was handed, sample for sample, with runs of 0 between:
# only a sample out of its place fails.
"$python" - "$work/tv.wav" "$work/out.raw" $((20 * 480 - 2 * 576)) 480 <<'PY'
import struct, sys
pattern = [((i * 997) % 20000 - 10000) or 1 for i in range(480)]
def channels(path, header):
    data = open(path, "rb").read()[header:]
    frames = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 4 * 4])
    left, right = frames[0::2], frames[1::2]
    if any(right):
        sys.exit("%s: the right channel is not silent" % path)
    return left
tv_path, out_path, tv_least, out_least = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
handed = channels(tv_path, 44)
first = next((i for i, v in enumerate(handed) if v != 0), len(handed))
if len(handed) - first < tv_least:
    sys.exit("%s: %d samples of the voice, fewer than %d" % (tv_path, len(handed) - first, tv_least))
for k in range(tv_least):
    if handed[first + k] != pattern[k % 480]:
        sys.exit("%s: sample %d is %d, not %d" % (tv_path, k, handed[first + k], pattern[k % 480]))
print("%s: %d samples of the voice, the pattern unbroken" % (tv_path, tv_least))
voice = [v for v in handed if v != 0]
played = channels(out_path, 0)
k = silent = 0
for i, v in enumerate(played):
    if v == 0:
        silent += k > 0
        continue
    if k == len(voice):
        break  # handed over after the runtime's record closed
    if v != voice[k]:
        sys.exit("%s: sample %d of the voice (frame %d) is %d, not %d as handed to the device" % (out_path, k, i, v, voice[k]))
    k += 1
if k < out_least:
    sys.exit("%s: %d samples of the voice, fewer than %d" % (out_path, k, out_least))
print("%s: %d samples of the voice as handed to the device%s" % (out_path, k, ", %d frames of silence between" % silent if silent else ""))
PY
