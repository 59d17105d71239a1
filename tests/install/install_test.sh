#!/usr/bin/env bash
# An installation works on its own: installed with cmake --install, moved to
# another prefix, run from an unrelated directory with a clean environment
# (no HOSTHOME), vyn finds its operators, the stand-in host and the
# installation tree inside the prefix, and melt runs the installed frei0r
# plug-ins, whose render processes load the installed operators. Without the
# render process a plug-in says so once and passes picture A through.
#
#   install_test.sh BUILD_DIR MELT TEST_PICTURES FRAME_COMPARE
set -euo pipefail
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

build=$(cd "$1" && pwd) melt=$2 pictures=$3 compare=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" > /dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
mkdir "$work/elsewhere"
cd "$work/elsewhere"

fail() { echo "FAILED: $*"; exit 1; }
clean() { env -i PATH=/usr/bin:/bin HOME="$work" "$@"; }

# vyn: its operators, its host library and its tree come from the prefix.
info=$(clean "$prefix/bin/vyn" info vyn4)
echo "$info"
grep -qF "$prefix/lib/vyn/libvyn4.so" <<< "$info" || fail "vyn info names no operator in the prefix"
grep -qF "$prefix/share/vyn/programs/vyn/scenes/vyn4_01.sce" <<< "$info" || fail "vyn info names no tree in the prefix"
grep -qF "(13 of 13 present)" <<< "$info" || fail "the installed tree lacks scene files"
if grep -qF "$build" <<< "$info"; then fail "vyn info names the build tree"; fi
libraries=$(clean LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/vyn")
grep -qF "libvyn_hostsim.so => $prefix/bin/../lib/vyn/libvyn_hostsim.so" <<< "$libraries" ||
  fail "vyn does not load the installed stand-in host: $libraries"
clean "$prefix/bin/vyn" render vyn4 --size 64x48 --frames 3 -o out.y4m
[[ -s out.y4m ]] || fail "vyn render wrote nothing"

# melt with the installed plug-ins.
"$pictures" 64 48 A.png B.png
runtime=$(ldd "$prefix/lib/frei0r-1/vyn4.so" | awk '/libasan|libubsan/ {print $3}' | tr '\n' ':')
melt_env=(PATH=/usr/bin:/bin HOME="$work" FREI0R_PATH="$prefix/lib/frei0r-1"
          MLT_REPOSITORY_DENY=libmltqt:libmltglaxnimate:libmltjackrack:libmltsox:libmltmovit)
if [[ -n $runtime ]]; then melt_env+=("LD_PRELOAD=${runtime%:}" "ASAN_OPTIONS=detect_leaks=0"); fi
render() { # output directory, then env assignments
  local out=$1
  shift
  mkdir -p "$out"
  env -i "${melt_env[@]}" "$@" "$melt" -quiet -profile square avformat:A.png in=0 out=9 avformat:B.png in=0 out=9 -mix 10 \
    -mixer frei0r.vyn4 progress=0.5 smoothing=off \
    -consumer avformat:"$out"/f_%04d.png vcodec=png pix_fmt=rgb24 an=1 real_time=0 2> "$out.err" ||
    { cat "$out.err"; fail "melt failed"; }
}
cat > square <<PROFILE
description=64x48 progressive, square pixels
width=64
height=48
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=4
display_aspect_den=3
frame_rate_num=25
frame_rate_den=1
colorspace=601
PROFILE

render installed LD_DEBUG=files
grep -qF "file=$prefix/lib/vyn/libvyn4.so" installed.err || fail "no render process loaded the installed VYN4"
if grep -qF "$build" installed.err; then
  grep -F "$build" installed.err | head -3
  fail "something of the build tree was loaded"
fi
if grep -E '^vyn4:' installed.err; then fail "the installed plug-in complained"; fi
# The ten frames are all mixed (progress 0.5): frame 6 must differ from A.
status=0
"$compare" A.png installed/f_0006.png || status=$?
[[ $status -eq 1 ]] || fail "the installed plug-in passed A through (or no frame: $status)"

rm "$prefix/lib/vyn/vyn-frei0r-worker"
render without
said=$(grep -E '^vyn4:' without.err || true)
[[ $(grep -c . <<< "$said") -eq 1 ]] || fail "without its render process the plug-in said: '$said'"
grep -qF "vyn-frei0r-worker not found" <<< "$said" || fail "unexpected message: $said"
"$compare" A.png without/f_0006.png || fail "without its render process the plug-in did not pass A through"
echo "ok: installed tree in $prefix"
