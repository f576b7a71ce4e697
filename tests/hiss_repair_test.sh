#!/usr/bin/env bash
# Repairs of noisy recordings where the recording's own reading and the
# copy's disagree with every cycle near by clean: the repair must write the
# right image or none, never a wrong copy called converts.
#
# - hiss 0.3 (seed 201): the lowpass tried on the part slips a bit in
#   block 1 and the verdict cannot see it; read again through lower
#   lowpasses, the whole recovers the tape.
# - hiss 0.05 (seed 1): the recording pairs the half cycles of its bits the
#   other way from the copy for a stretch, and comes back in step at a
#   clean cycle; it was in doubt a few cycles before, while out of step.
# - hiss 0.1 (seed 11): the recording reads the header a bit late, with
#   no signature, and its body as plain data; its bytes past the copy's
#   say nothing of them.
# - a muffled DATA tape (habits 9, lowpass 1200 Hz): the recording is out
#   of step with the copy from end to end and in doubt everywhere, and a
#   DATA stream has no length to hold its bits to: the copy is wrong, and
#   is not written.
# - the same tape clipped (gain 24): resampled for its speed, the copy
#   ends in the stub of a cycle that closes one more byte of the tone
#   after the stream; the recording converts as it is, and is its copy.
# - a DATA tape with ten zeros after its stream, ending with its last
#   cycle (habits 30), too quiet (vol 0.04): through a lowpass the last
#   cycle's closing crossing fell past the end, and the stream's last byte
#   with it, unless the filter runs on over silence after the end.
# - a type O tape with a long header leader (habits 2), quiet 8-bit
#   (vol 0.05): the part reads best a little fast, the whole at its own
#   speed, normalised, with a tail for the stream's last byte.
# - a type B tape whose leaders differ by 16 bits and whose blocks end in
#   zero bytes (habits 4), with hum after it: the trailing finding's cut
#   makes the copy, which is written (and would be called suspect where
#   the spacing rule doubted the leaders, as the recording would be).
#
#   tests/hiss_repair_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

hiss() { sox -R -D clean.wav -p synth whitenoise vol "$1" | sox -R -D -m clean.wav - -r 44100 -c 1 -b 8 -e unsigned-integer t.wav; }
muffle() { sox -R -D clean.wav t.wav lowpass "$1"; }
clip() { sox -R -D clean.wav t.wav gain "$1" 2> /dev/null; }
quiet() { sox -R -D clean.wav -r 44100 -c 1 -b 8 -e unsigned-integer t.wav vol "$1"; }
hum() {
  sox -R -D -n -r 44100 -b 8 -e unsigned-integer -c 1 -p synth 1 sine 50 vol "$1" |
    sox -R -D clean.wav - -r 44100 -c 1 -b 8 -e unsigned-integer t.wav
}

# name | what the repair must give (its verdict and whether its image is the clean one; none: no copy) | cassgen's arguments | damage
habits9="--layout DATA --body-size 404 --habits 9 --habit leader-vary=0 --habit end=tone --habit form=half-sine --habit high-share=0.5 --habit level=steady --habit gap-bytes=1 --habit pause-hiss=0 --habit tone-period=40 --habit wow-hz=2.86 --habit zero-end-bytes=1"
cases=(
  "hiss 0.3|converts right|--layout B --body-size 500 --seed 201 --amplitude 60 --jitter 0.5 --noise 0|hiss 0.3"
  "hiss 0.05|converts right|--layout B --body-size 340 --seed 1 --amplitude 60 --jitter 1 --noise 1|hiss 0.05"
  "hiss 0.1|converts right|--layout B --body-size 1160 --seed 11 --amplitude 110 --jitter 1.5 --noise 2|hiss 0.1"
  "muffled DATA|none|$habits9|muffle 1200"
  "clipped DATA|converts right|$habits9|clip 24"
  "too quiet DATA|converts right|--layout DATA --body-size 1377 --habits 30 --habit leader-vary=16 --habit end=zeros --habit form=half-sine --habit high-share=0.5 --habit level=rise --habit gap-bytes=1 --habit pause-hiss=0 --habit tone-period=40 --habit wow-hz=2.81 --habit zero-end-bytes=3|quiet 0.04"
  "quiet 8-bit type O|converts right|--layout O --body-size 1013 --habits 2 --habit leader-vary=16 --habit end=nothing --habit form=half-sine --habit high-share=0.5 --habit level=steady --habit gap-bytes=0 --habit pause-hiss=0 --habit tone-period=40 --habit wow-hz=2.04 --habit zero-end-bytes=3|quiet 0.05"
  "hum after type B|converts right|--layout B --body-size 6039 --habits 4 --habit leader-vary=16 --habit end=zeros --habit form=uneven --habit high-share=0.4 --habit level=steady --habit gap-bytes=0 --habit pause-hiss=0 --habit tone-period=40 --habit wow-hz=2.64 --habit zero-end-bytes=3|hum 0.05"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want args damage <<< "$c"
  rm -f ./*.wav ./*.bin
  # The right image: a tape drawn with habits gives the one a perfect
  # reading gives (--image), any other the clean recording's conversion.
  # shellcheck disable=SC2086
  "$build/cassgen" --sampled $args clean.wav > /dev/null
  # shellcheck disable=SC2086
  "$build/cassgen" $args --image right.bin ref.wav > /dev/null
  if [ ! -e right.bin ]; then
    "$build/cassdec" clean.wav > /dev/null
    mv clean.bin right.bin
  fi
  $damage
  verdict=$("$build/cassinfo" --repair --json t.wav | jq -r 'if .repair.written then .repair.verdict else "none" end') || true
  got=none
  if [ "$verdict" != none ]; then
    "$build/cassdec" t.repaired.wav > /dev/null
    if cmp -s t.repaired.bin right.bin; then got="$verdict right"; else got="$verdict wrong"; fi
  fi
  if [ "$got" = "$want" ]; then
    echo "$name: $got"
  else
    echo "$name: the repair gives $got, where it must give $want" >&2
    failed=1
  fi
done
exit $failed
