#!/usr/bin/env bash
# How close the first field of each operator is to A, and how VYN3's light
# comes in, on two photograph-like pictures at 1280x720.
#
#   bench/ends/run.sh [path/to/vyn]     (default: build/release/cli/vyn)
#
# For VYN2..VYN5, field 0 against A (VYN1's field 0, whose background is A
# itself, so both are in the operators' own Y'CbCr): the share of samples
# more than 32, 8, 2 and 0 levels off, without smoothing and with 4 x 4.
# Then VYN3's mean Y of the first fields and the last fifth at 25 and 50
# fields for every scene.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vyn=$(realpath "${1:-build/release/cli/vyn}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/photo.py" a.png 1280 720 1
python3 "$here/photo.py" b.png 1280 720 5
"$vyn" render vyn1 --a a.png --b b.png --frames 25 --smoothing off --quiet -o ref.y4m
for op in 2 3 4 5; do
  for smoothing in off 4; do
    "$vyn" render "vyn$op" --a a.png --b b.png --frames 25 --smoothing "$smoothing" --quiet -o f.y4m
    printf 'vyn%s smoothing %-3s field 0: ' "$op" "$smoothing"
    python3 "$here/y4m_stats.py" diff f.y4m ref.y4m 0
  done
done
for n in 25 50; do
  for scene in $(seq 1 10); do
    "$vyn" render vyn3 --scene "$scene" --a a.png --b b.png --frames "$n" --smoothing off --quiet -o f.y4m
    last=$((n - 1)); fifth=$((n / 5))
    printf 'vyn3 scene %2s, %s fields, mean Y of fields 0..%s and the last %s: ' "$scene" "$n" "$fifth" "$fifth"
    python3 "$here/y4m_stats.py" mean f.y4m $(seq 0 "$fifth") $(seq $((last - fifth + 1)) "$last")
  done
done
