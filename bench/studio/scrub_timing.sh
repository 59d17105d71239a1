#!/usr/bin/env bash
# scrub_timing.sh VYN WxH: how long vyn studio takes to answer the scrub view
# (a field rendered, encoded as PNG and served) and a preview in the scene
# panel, measured with curl against a running studio of that field size.
vyn=$1; size=$2
out=$(mktemp); "$vyn" studio vyn4 --size "$size" --port 0 > "$out" & pid=$!
for i in $(seq 50); do grep -q token "$out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$out"); base=${url%%/?token=*}; token=${url#*token=}
curl -s -o /dev/null "$base/api/frame?token=$token&index=0"   # initialise
for i in 6 12 18 6 12 18; do
  curl -s -o /dev/null -w "scrub field $i: %{time_total} s\n" "$base/api/frame?token=$token&index=$i"
done
curl -s -o /dev/null -d '' "$base/api/panel/open?token=$token&client=m&which=scene"
h=$(curl -s "$base/api/state?token=$token&client=m" | python3 -c 'import json,sys; print([e["handle"] for e in json.load(sys.stdin)["panel"]["elements"] if e["shortcut"]==0xE010][0])')
for i in 1 2 3; do
  curl -s -o /dev/null -d '' -w "preview: %{time_total} s\n" "$base/api/panel/action?token=$token&client=m&element=$h"
done
curl -s "$base/api/state?token=$token&client=m" | python3 -c 'import json,sys; p=json.load(sys.stdin)["preview"]; print("preview size", p["width"], "x", p["height"])'
curl -s -o /dev/null -d '' "$base/api/panel/action?token=$token&client=m&button=cancel"
kill $pid; rm -f "$out"
