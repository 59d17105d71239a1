#!/usr/bin/env bash
# vyn join against ffmpeg's xfade (fade and circleopen) with acrossfade, on
# the same two 1080p clips with sound and the same encoder settings (H.264
# through libx264, crf 18, preset medium, AAC), on one core and on all, in
# one run; then vyn join on 1, 2, 4, 8 and all cores.
#
#   bench/join/run.sh [path/to/vyn]     (default: build/release/cli/vyn)
#
# Then the same scaling with every output frame a transition field (--offset
# 0 --duration the whole clip) on N cores (pinned with taskset, N jobs), where
# the operators' work dominates, on
# longer clips (FIELD_SECONDS, 12 s): a run has about 0.8 s that no number of
# cores shortens (the workers' set-up and first field before the encoder
# gets a frame, the encoder's look-ahead flushed at the end), which in a
# 4 s run at 15 jobs is a quarter of the time and hides the scaling.
# FIELDS_ONLY=1 runs only that part. The runs on more than one core are
# repeated FIELD_ROUNDS times (3) and the median kept: on a machine shared
# with other work one run of a few seconds moves by 10-30 %. FIELD_SECONDS=30
# shows the same scaling with the fixed part of a run weighing less.
#
# COPIES=1 adds what the machine itself gives N cores: N of the one-core
# runs side by side, each pinned to its own core (N times the work, nothing
# shared: N decoders, N single-threaded encoders), as frames per second in
# all and as a ratio to one copy. Where that stays below N, cores do not add
# up on this machine (a shared last-level cache, memory, clocks that drop
# when every core is busy), and the join's ratio is best read against it.
# It takes about as long as the one-core run for each N.
#
# Prints frames per second (with the load average of the machine when the
# run ended: other work on the machine takes cores from the runs), the
# ratios, and vyn's cost per frame split into decoding, conversion,
# rendering and encoding (its --timings line). One
# core means the whole process pinned to CPU 0 with taskset, so the
# encoder's and decoder's own threads share it too.
set -euo pipefail

vyn=$(realpath "${1:-build/release/cli/vyn}")
seconds=${CLIP_SECONDS:-4}
field_seconds=${FIELD_SECONDS:-12}
field_rounds=${FIELD_ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cores=$(nproc)

clip() { # name source tone seconds
  ffmpeg -v error -y -f lavfi -i "$2=s=1920x1080:r=25:d=$4" -f lavfi -i "sine=f=$3:r=48000:d=$4" \
    -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 -c:v libx264 -crf 18 -preset medium -c:a aac -shortest "$1"
}
clip a.mp4 testsrc2 440 "$seconds"
clip b.mp4 testsrc 660 "$seconds"
frames=$(( 25 * (2 * seconds - 1) ))
offset=$(( seconds - 1 ))

now() { date +%s.%N; }
# run LABEL COMMAND...: prints the label, the seconds and the frames per second.
declare -A fps
run() {
  local label=$1; shift
  local start end
  start=$(now)
  "$@" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  end=$(now)
  fps[$label]=$(echo "$frames / ($end - $start)" | bc -l)
  printf '%-38s %8.2f s  %8.2f fps  load %s\n' "$label" "$(echo "$end - $start" | bc -l)" "${fps[$label]}" \
    "$(cut -d' ' -f1 /proc/loadavg)"
  grep -h "thread time per frame" "$work/log" | sed 's/^/    /' || true
}

x264=(-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac)
xfade() { # transition [ffmpeg thread flags...]; $pin is put before ffmpeg
  local transition=$1; shift
  ${pin:-} ffmpeg -v error -y "$@" -i a.mp4 -i b.mp4 -filter_complex \
    "[0:v][1:v]xfade=transition=$transition:duration=1:offset=$offset[v];[0:a][1:a]acrossfade=d=1[a]" \
    -map '[v]' -map '[a]' "${x264[@]}" "x_$transition.mp4"
}
one=(taskset -c 0)
single=(-threads 1 -filter_threads 1 -filter_complex_threads 1)

ratio() { printf '  %-44s %6.2f\n' "$1" "$(echo "${fps[$2]} / ${fps[$3]}" | bc -l)"; }

if [ -z "${FIELDS_ONLY:-}" ]; then
echo "two ${seconds} s clips at 1920x1080, 25 fps; output $frames frames; $cores cores"
run "vyn join, one core"            "${one[@]}" "$vyn" join a.mp4 b.mp4 -o v1.mp4 --jobs 1 --quiet --timings
pin="taskset -c 0"
run "ffmpeg xfade fade, one core"   xfade fade "${single[@]}"
run "ffmpeg xfade circleopen, one core" xfade circleopen "${single[@]}"
pin=""
run "vyn join, all cores"           "$vyn" join a.mp4 b.mp4 -o vn.mp4 --jobs "$cores" --quiet --timings
run "ffmpeg xfade fade, all cores"  xfade fade
run "ffmpeg xfade circleopen, all cores" xfade circleopen
for jobs in 1 2 4 8; do
  [ "$jobs" -le "$cores" ] && run "vyn join --jobs $jobs" "$vyn" join a.mp4 b.mp4 -o j.mp4 --jobs "$jobs" --quiet --timings
done
run "vyn join --jobs $cores" "$vyn" join a.mp4 b.mp4 -o j.mp4 --jobs "$cores" --quiet --timings

echo "ratios (frames per second of the first over the second):"
ratio "vyn / xfade fade, one core" "vyn join, one core" "ffmpeg xfade fade, one core"
ratio "vyn / xfade circleopen, one core" "vyn join, one core" "ffmpeg xfade circleopen, one core"
ratio "vyn / xfade fade, all cores" "vyn join, all cores" "ffmpeg xfade fade, all cores"
ratio "vyn / xfade circleopen, all cores" "vyn join, all cores" "ffmpeg xfade circleopen, all cores"
for jobs in 2 4 8 "$cores"; do
  [ "$jobs" -le "$cores" ] && ratio "vyn --jobs $jobs / --jobs 1" "vyn join --jobs $jobs" "vyn join --jobs 1"
done
fi

clip fa.mp4 testsrc2 440 "$field_seconds"
clip fb.mp4 testsrc 660 "$field_seconds"
frames=$(( 25 * field_seconds ))
echo "every frame a transition field: $frames fields at 1920x1080"
# N cores: the process pinned to the first N, with N jobs (the default
# there), so the encoder's and decoders' threads share them too.
# median LABEL ROUNDS COMMAND...: runs it ROUNDS times as "LABEL #i" and
# keeps the median frames per second as LABEL.
median() {
  local label=$1 rounds=$2 i; shift 2
  local all=()
  for i in $(seq "$rounds"); do
    run "$label #$i" "$@"
    all+=("${fps[$label #$i]}")
  done
  fps[$label]=$(printf '%s\n' "${all[@]}" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p")
  printf '%-38s %8s    %8.2f fps (median of %d)\n' "$label" "" "${fps[$label]}" "$rounds"
}
run "fields, 1 cores" taskset -c 0 "$vyn" join fa.mp4 fb.mp4 -o f.mp4 --offset 0 --duration "$field_seconds" --jobs 1 --quiet --timings
for jobs in 2 4 8 "$cores"; do
  [ "$jobs" -le "$cores" ] && median "fields, $jobs cores" "$field_rounds" taskset -c "0-$((jobs - 1))" "$vyn" join fa.mp4 fb.mp4 -o f.mp4 --offset 0 --duration "$field_seconds" --jobs "$jobs" --quiet --timings
done
run "fields --jobs 1, all cores" "$vyn" join fa.mp4 fb.mp4 -o f.mp4 --offset 0 --duration "$field_seconds" --jobs 1 --quiet --timings
# The encoder by itself on the same number of frames, all cores: a ceiling
# for any of the runs above, since every one of them encodes as much.
run "libx264 alone, all cores" ffmpeg -v error -y -i fa.mp4 -an -c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p x264.mp4
echo "ratios:"
for jobs in 2 4 8 "$cores"; do
  [ "$jobs" -le "$cores" ] && ratio "fields, $jobs cores / one core (ideal $jobs)" "fields, $jobs cores" "fields, 1 cores"
done
ratio "fields --jobs 1, all cores / one core" "fields --jobs 1, all cores" "fields, 1 cores"
ratio "libx264 alone / fields, one core" "libx264 alone, all cores" "fields, 1 cores"

if [ -n "${COPIES:-}" ]; then
  echo "N one-core runs side by side, each on its own core (the machine's own scaling):"
  # copies N: fills fps["copies, N"] with the frames of all N over the wall time.
  copies() {
    local n=$1 i start end
    start=$(now)
    for i in $(seq 0 $((n - 1))); do
      taskset -c "$i" "$vyn" join fa.mp4 fb.mp4 -o "copy$i.mp4" --offset 0 --duration "$field_seconds" --jobs 1 \
        --quiet > "$work/copy$i.log" 2>&1 &
    done
    for i in $(seq 0 $((n - 1))); do wait -n || { cat "$work"/copy*.log; exit 1; }; done
    end=$(now)
    fps["copies, $n"]=$(echo "$n * $frames / ($end - $start)" | bc -l)
    printf '%-38s %8.2f s  %8.2f fps  load %s\n' "copies, $n cores" "$(echo "$end - $start" | bc -l)" \
      "${fps[copies, $n]}" "$(cut -d' ' -f1 /proc/loadavg)"
    rm -f copy*.mp4
  }
  copies 1
  for jobs in 2 4 8 "$cores"; do
    [ "$jobs" -le "$cores" ] && [ "$jobs" -gt 1 ] && copies "$jobs"
  done
  echo "ratios:"
  for jobs in 2 4 8 "$cores"; do
    if [ "$jobs" -le "$cores" ] && [ "$jobs" -gt 1 ]; then
      ratio "copies, $jobs cores / one copy (ideal $jobs)" "copies, $jobs" "copies, 1"
      ratio "fields, $jobs cores / copies, $jobs cores" "fields, $jobs cores" "copies, $jobs"
    fi
  done
fi
