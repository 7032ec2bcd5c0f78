#!/usr/bin/env bash
# Renders small frames of the default show at a dozen rows and puts them on one contact sheet.
#
#   show/contact_sheet.sh [BUILD_DIR] [OUT.png] [ROW...]
#
# BUILD_DIR defaults to ./build (it needs tools/capture/planetshow_capture and the generated
# data folder); OUT.png defaults to BUILD_DIR/contact_sheet.png. The feedback image carries
# history from frame to frame, so each frame is rendered from a little before its row (LEAD rows,
# default 48) at FPS frames a second (default 10); only the last frame is kept.
# Without a DISPLAY it starts its own X server with xvfb-run.
set -euo pipefail

build=${1:-build}
out=${2:-$build/contact_sheet.png}
shift $(( $# < 2 ? $# : 2 ))
rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  rows=(96 256 480 640 900 1100 1280 1500 1800 2300 2700 3200 3620 3760)
fi
lead=${LEAD:-48}
fps=${FPS:-10}
size=${SIZE:-320x180}

capture=$(realpath "$build/tools/capture/planetshow_capture")
data=$(realpath "$build/data")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" env LEAD="$lead" FPS="$fps" SIZE="$size" "$0" "$build" "$out" "${rows[@]}"
fi

tiles=()
for row in "${rows[@]}"; do
  from=$(( row > lead ? row - lead : 0 ))
  dir="$work/row_$row"
  mkdir -p "$dir"
  ALSOFT_DRIVERS=null "$capture" --data "$data" --size "$size" --fps "$fps" --from "$from" --to "$row" \
    --out "$dir" --last-only > "$dir/log.txt" 2>&1 || { cat "$dir/log.txt" >&2; exit 1; }
  frame=$(ls "$dir"/*.png | tail -n 1)
  tiles+=(-label "row $row" "$frame")
done

montage "${tiles[@]}" -tile 4x -geometry +4+4 -background '#404040' -fill white "$out"
echo "$out"
