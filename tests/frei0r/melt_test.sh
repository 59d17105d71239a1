#!/usr/bin/env bash
# The VYN frei0r plug-ins run by a real frei0r host, MLT's melt, and the
# frames it writes compared with what `vyn render` gives for the same
# operator, settings and field.
#
#   melt_test.sh MODE MELT VYN FREI0R_DIR FRAME_COMPARE TEST_PICTURES
#
# MODE "command-line": A and B mixed by frei0r.vyn4 with -mix/-mixer.
# MODE "project": an MLT XML project with two tracks and three transitions
# (two operators, and one operator twice with other settings).
#
# A transition of progress 0..1 over 25 frames shows field round(k/24 x 999)
# of a 1000-field transition at its frame k. Every frame compared with
# `vyn render` must be equal in every sample: both read the same PNG pictures
# (RGB converted to Y'CbCr by the same formula), melt keeps the profile's
# size (no scaling) and hands the plug-in RGBA, and the output goes through
# the same Y'CbCr-to-RGB formula in both. The first and last frames are also
# compared with A and B themselves: today a transition's ends show A and B
# through the scene's overscan (a hair larger, resampled), so they are
# compared by their mean absolute sample difference, at most 8 of 255 (A and
# B differ from each other by more than 60).
set -euo pipefail
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

mode=$1 melt=$2 vyn=$3 frei0r_dir=$4 compare=$5 pictures=$6
width=80 height=60
fields=1000

work=$(mktemp -d)
trap '[[ -n ${VYN_KEEP_TEST_DIR:-} ]] || rm -rf "$work"' EXIT
cd "$work"
echo "working in $work"

export FREI0R_PATH=$frei0r_dir
export MLT_REPOSITORY_DENY=${MLT_REPOSITORY_DENY:-libmltqt:libmltglaxnimate:libmltjackrack:libmltsox:libmltmovit}
# A plug-in built with the sanitizers needs their run-time first in melt,
# which is not built with them.
runtime=$(ldd "$frei0r_dir/vyn4.so" | awk '/libasan|libubsan/ {print $3}' | tr '\n' ':')
melt_env=()
if [[ -n $runtime ]]; then
  melt_env=(env "LD_PRELOAD=${runtime%:}" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
fi

"$pictures" $width $height A.png B.png
cat > profile <<PROFILE
description=${width}x${height} progressive, square pixels
frame_rate_num=25
frame_rate_den=1
width=$width
height=$height
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=4
display_aspect_den=3
colorspace=601
PROFILE

failures=0
# The tolerance of the ends tells A from B only when they are far apart.
if "$compare" --mean-tolerance 60 A.png B.png > /dev/null; then
  echo "FAILED: the test pictures A and B are too much alike"
  exit 1
fi
check() { # description, then the frame_compare arguments
  local what=$1
  shift
  if "$compare" "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# round(k * 999 / 24) in integers: (2 k 999 + 24) / 48
field_of() { echo $(( (2 * $1 * (fields - 1) + 24) / 48 )); }

render_melt() { # melt arguments...; frames in out/f_NNNN.png, numbered from 1
  mkdir -p out
  if ! "${melt_env[@]}" "$melt" -quiet -profile profile "$@" \
      -consumer avformat:out/f_%04d.png vcodec=png pix_fmt=rgb24 an=1 real_time=0 2> melt.err; then
    cat melt.err
    echo "FAILED: melt exited with an error"
    exit 1
  fi
  # The plug-ins say nothing unless something is wrong.
  if grep -E '^vyn[1-5]:' melt.err; then
    echo "FAILED: a plug-in complained"
    exit 1
  fi
}

frame_file() { printf 'out/f_%04d.png' $(( $1 + 1 )); }

# Compares the 25 frames of a transition from output position `start` with
# `reference` (a vyn render of 1000 fields), at the first, middle and last
# frames and one between.
check_transition() { # name start reference.y4m
  local name=$1 start=$2 reference=$3
  for k in 0 7 12 24; do
    check "$name frame $k is field $(field_of $k) of vyn render" "$reference:$(field_of $k)" "$(frame_file $((start + k)))"
  done
  check "$name first frame is A" --mean-tolerance 8 A.png "$(frame_file "$start")"
  check "$name last frame is B" --mean-tolerance 8 B.png "$(frame_file $((start + 24)))"
}

vyn_render() { # output.y4m operator flags...
  local out=$1
  shift
  "$vyn" render "$@" --a A.png --b B.png --frames $fields -o "$out" > /dev/null
}

case $mode in
command-line)
  render_melt avformat:A.png in=0 out=49 avformat:B.png in=0 out=49 -mix 25 -mixer frei0r.vyn4 \
    progress="0=0;24=1" scene=5 mirror=x lighting=triangle light_position=2 smoothing=off \
    background_colour=0x204080ff
  count=$(ls out | wc -l)
  [[ $count -eq 75 ]] || { echo "FAILED: melt wrote $count frames, not 75"; exit 1; }
  vyn_render vyn4.y4m vyn4 --scene 4 --mirror x --lighting triangle --light-position 2 --background-colour '#204080'
  check_transition "vyn4 mix" 25 vyn4.y4m
  ;;
project)
  cat > project.mlt <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C">
  <producer id="a" in="0" out="99">
    <property name="mlt_service">avformat</property>
    <property name="resource">A.png</property>
    <property name="length">100</property>
  </producer>
  <producer id="b" in="0" out="99">
    <property name="mlt_service">avformat</property>
    <property name="resource">B.png</property>
    <property name="length">100</property>
  </producer>
  <playlist id="outgoing"><entry producer="a" in="0" out="99"/></playlist>
  <playlist id="incoming"><entry producer="b" in="0" out="99"/></playlist>
  <tractor id="timeline" in="0" out="99">
    <multitrack>
      <track producer="outgoing"/>
      <track producer="incoming"/>
    </multitrack>
    <transition id="cube" in="0" out="24">
      <property name="mlt_service">frei0r.vyn4</property>
      <property name="a_track">0</property>
      <property name="b_track">1</property>
      <property name="progress">0=0;24=1</property>
      <property name="scene">5</property>
      <property name="smoothing">off</property>
    </transition>
    <transition id="page" in="50" out="74">
      <property name="mlt_service">frei0r.vyn3</property>
      <property name="a_track">0</property>
      <property name="b_track">1</property>
      <property name="progress">0=0;24=1</property>
      <property name="scene">2</property>
      <property name="mirror">x</property>
      <property name="lighting">triangle</property>
      <property name="smoothing">off</property>
    </transition>
    <transition id="tiles" in="75" out="99">
      <property name="mlt_service">frei0r.vyn4</property>
      <property name="a_track">0</property>
      <property name="b_track">1</property>
      <property name="progress">0=0;24=1</property>
      <property name="scene">1</property>
      <property name="mirror">y</property>
      <property name="direction">reverse</property>
      <property name="light_colour">#ff8000</property>
      <property name="smoothing">off</property>
    </transition>
  </tractor>
</mlt>
XML
  render_melt project.mlt
  count=$(ls out | wc -l)
  [[ $count -eq 100 ]] || { echo "FAILED: melt wrote $count frames, not 100"; exit 1; }
  vyn_render cube.y4m vyn4 --scene 4
  vyn_render page.y4m vyn3 --scene 1 --mirror x --lighting triangle
  vyn_render tiles.y4m vyn4 --scene 0 --mirror y --reverse 1 --light-colour '#ff8000'
  check_transition "cube (vyn4)" 0 cube.y4m
  check_transition "page (vyn3)" 50 page.y4m
  check_transition "tiles (vyn4 again)" 75 tiles.y4m
  # Between the transitions the top track shows alone.
  check "frame 30 is B alone" B.png "$(frame_file 30)"
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac

if ((failures)); then
  echo "$failures comparisons failed"
  exit 1
fi
