#!/usr/bin/env bash
# Heavy hiss read through a lowpass can slip bits with every cycle left
# clean: a zero cut in two by the noise, two run into one. This tape (one
# the damage suite makes with seed 201), under white noise at 0.3 of full
# scale, is such a case: the lowpass tried on the part slips in block 1 and
# the verdict cannot see it. The repair must not call a wrong copy
# converts; reading the whole through lower lowpasses, it recovers the tape.
#
#   tests/hiss_repair_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/cassgen" --sampled --layout B --body-size 500 --seed 201 --amplitude 60 --jitter 0.5 --noise 0 clean.wav
"$build/cassdec" clean.wav > /dev/null
sox -R -D clean.wav -p synth whitenoise vol 0.3 | sox -R -D -m clean.wav - -r 44100 -c 1 -b 8 -e unsigned-integer t.wav
verdict=$("$build/cassinfo" --repair --json t.wav | jq -r 'if .repair.written then .repair.verdict else "none" end') || true
[ "$verdict" = converts ] || { echo "no repaired copy that converts (got: $verdict)" >&2; exit 1; }
"$build/cassdec" t.repaired.wav > /dev/null
cmp t.repaired.bin clean.bin || { echo "the repaired copy is called converts but its image is wrong" >&2; exit 1; }
echo "recovered: t.repaired.bin is the clean image"
