#!/bin/bash
# The side-by-side table: vyn render against ffmpeg on the same generated
# clips, then the stage benchmarks. Every figure is milliseconds per frame,
# the median of interleaved rounds: processor time (user and system, the
# figure the ratios use, steadier than the wall clock on a shared machine)
# and wall-clock time, with the ratio to ffmpeg's xfade=fade.
#
#   bench/compare.sh [BUILD]        BUILD: a release build (build/release)
#
# Environment: FRAMES (50), SIZE (1920x1080), ROUNDS (3), STAGES (1: run the
# stage benchmarks after the table; 0: skip them), WORK (a scratch directory,
# removed afterwards).
set -eu

build=${1:-build/release}
frames=${FRAMES:-50}
size=${SIZE:-1920x1080}
rounds=${ROUNDS:-3}
stages=${STAGES:-1}
vyn="$build/cli/vyn"
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -x "$vyn" ]; then
    echo "compare: no $vyn; build first: cmake --preset release && cmake --build --preset release" >&2
    exit 1
fi

# ffmpeg makes the clips and the reference runs; install it when it is
# missing and this machine can, else run without the ffmpeg rows.
if ! command -v ffmpeg >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "compare: installing ffmpeg" >&2
        apt-get install -y --no-install-recommends ffmpeg >/dev/null 2>&1 ||
            { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends ffmpeg >/dev/null 2>&1; } || true
    fi
fi
have_ffmpeg=1
command -v ffmpeg >/dev/null 2>&1 || have_ffmpeg=0

work=${WORK:-$(mktemp -d /tmp/vyn-compare-XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM

# The clips: two 1080p 4:4:4 Y4M clips of FRAMES frames at 25 fps.
seconds=$(awk "BEGIN { printf \"%.3f\", $frames / 25 }")
if [ "$have_ffmpeg" = 1 ]; then
    ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
        -pix_fmt yuv444p -f yuv4mpegpipe "$work/a.y4m"
    ffmpeg -loglevel error -y -f lavfi -i "mandelbrot=size=$size:rate=25" -frames:v "$frames" \
        -pix_fmt yuv444p -f yuv4mpegpipe "$work/b.y4m"
    clips="--a $work/a.y4m --b $work/b.y4m"
else
    echo "compare: ffmpeg is not installed and could not be installed: the ffmpeg rows are skipped," \
        "vyn renders its generated pictures" >&2
    clips="--size $size"
fi

# An installation tree whose vyn4 scene 0 holds no object.
tree="$work/tree"
home=$("$vyn" render --help 2>&1 | sed -n 's/^HOSTHOME .* else \(.*\)\.$/\1/p')
cp -r "${HOSTHOME:-$home}" "$tree"
printf 'entry NULL\nend\n' > "$work/vyn4_01.vsc"
"$vyn" scene build -o "$tree" "$work/vyn4_01.vsc" >/dev/null

# name|command (run with sh -c; $work is the scratch directory)
cases="$work/cases"
: > "$cases"
for op in 1 2 3 4 5; do
    echo "vyn$op defaults|$vyn render vyn$op $clips --frames $frames -o $work/out.y4m" >> "$cases"
done
cat >> "$cases" <<EOF
vyn4 smoothing off|$vyn render vyn4 $clips --frames $frames --smoothing off -o $work/out.y4m
vyn4 lighting none|$vyn render vyn4 $clips --frames $frames --lighting none -o $work/out.y4m
vyn4 smoothing 4|$vyn render vyn4 $clips --frames $frames --smoothing 4 -o $work/out.y4m
vyn4 smoothing 16|$vyn render vyn4 $clips --frames $frames --smoothing 16 -o $work/out.y4m
vyn4 empty scene|HOSTHOME=$tree $vyn render vyn4 $clips --frames $frames -o $work/out.y4m
EOF
if [ "$have_ffmpeg" = 1 ]; then
    ff="ffmpeg -nostdin -loglevel error -y -threads 1 -filter_threads 1 -filter_complex_threads 1 -i $work/a.y4m -i $work/b.y4m"
    for transition in fade circleopen radial; do
        echo "ffmpeg xfade $transition|$ff -filter_complex [0][1]xfade=transition=$transition:duration=$seconds:offset=0 -pix_fmt yuv444p -f yuv4mpegpipe $work/out.y4m" >> "$cases"
    done
    echo "ffmpeg read and write|$ff -map 0:v -pix_fmt yuv444p -f yuv4mpegpipe $work/out.y4m -map 1:v -f null -" >> "$cases"
fi

times="$work/times"
: > "$times"
TIMEFORMAT='%R %U %S'
round=1
while [ "$round" -le "$rounds" ]; do
    while IFS='|' read -r name command; do
        if ! { time sh -c "$command" </dev/null >/dev/null 2>"$work/err"; } 2>"$work/time"; then
            echo "compare: $name failed:" >&2
            cat "$work/err" >&2
            exit 1
        fi
        read -r wall user system < "$work/time"
        echo "$name|$(awk "BEGIN { printf \"%.3f|%.3f\", ($user + $system) * 1000 / $frames, $wall * 1000 / $frames }")" >> "$times"
    done < "$cases"
    round=$((round + 1))
done

echo "$size, $frames frames, median of $rounds interleaved rounds, one thread each"
awk -F'|' '
    { t[$1] = t[$1] " " $2; w[$1] = w[$1] " " $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    function median(list,   v, k, i, j, x) {
        k = split(list, v, " ")
        for (i = 2; i <= k; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] + 0 > x + 0; --j) v[j + 1] = v[j]; v[j + 1] = x }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END {
        for (i = 1; i <= n; ++i) { m[order[i]] = median(t[order[i]]); mw[order[i]] = median(w[order[i]]) }
        ref = ("ffmpeg xfade fade" in m) ? m["ffmpeg xfade fade"] : 0
        printf "| %-24s | %12s | %13s | %13s |\n", "run", "cpu ms/frame", "wall ms/frame", "vs xfade fade"
        printf "|%s|%s|%s|%s|\n", "--------------------------", "--------------", "---------------", "---------------"
        for (i = 1; i <= n; ++i) {
            name = order[i]
            ratio = ref > 0 ? sprintf("%.2f", m[name] / ref) : "-"
            printf "| %-24s | %12.1f | %13.1f | %13s |\n", name, m[name], mw[name], ratio
        }
    }' "$times"

if [ "$stages" = 1 ]; then
    echo
    echo "stage benchmarks"
    if [ -x "$build/bench/pipeline/bench_pipeline" ]; then
        "$build/bench/pipeline/bench_pipeline" --benchmark_filter='BM_BackgroundField/1920' 2>/dev/null
    fi
    if [ -x "$build/bench/render/render_bench" ]; then
        "$build/bench/render/render_bench" --benchmark_filter='field_1920x1080/' 2>/dev/null
    fi
fi
