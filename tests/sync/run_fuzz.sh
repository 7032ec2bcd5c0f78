#!/usr/bin/env bash
# Builds a fuzz target (of the sync library, or of the studio's command lines) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, seeds its corpus, and fuzzes for
# a bounded time. Any crash, sanitizer report or broken invariant fails the test, and the input
# that caused it stays in the corpus so that every later run fails on it too.
# usage: run_fuzz.sh CLANGXX SOURCE_DIR WORK_DIR SECONDS TARGET
#   TARGET fuzz_track_reader: the track file reader, seeded with a few well-formed and
#          broken files; fuzz_show_script: the show-script reader and its caption edits, seeded
#          with the default show's script and one of captions and pictures; fuzz_studio_command: one line of the studio's standard input through
#          its command reader and its event writer, seeded with a few commands.
set -euo pipefail
clangxx=$1 source_dir=$2 work=$3 seconds=$4 target=$5

mkdir -p "$work/corpus"
binary="$work/$target"
sources=("$source_dir"/sync/*.cpp "$source_dir/tests/sync/$target.cpp")
includes=(-I "$source_dir/sync")
headers=("$source_dir"/sync/*.h)
if [[ $target == fuzz_studio_command ]]; then
  sources+=("$source_dir/tools/options/number_option.cpp" "$source_dir/tools/studio/commands.cpp"
            "$source_dir/host/show_tracks.cpp")
  includes+=(-I "$source_dir/host" -I "$source_dir/tools/options" -I "$source_dir/tools/studio")
  headers+=("$source_dir/host/show_tracks.h" "$source_dir/tools/options/number_option.h"
            "$source_dir/tools/studio/commands.h")
fi
stale=0
[[ -x "$binary" ]] || stale=1
for file in "${sources[@]}" "${headers[@]}"; do
  [[ "$binary" -ot "$file" ]] && stale=1
done
if [[ $stale -ne 0 ]]; then
  "$clangxx" -std=c++20 -g -O1 -Wall -Wextra -ffp-contract=off \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${includes[@]}" "${sources[@]}" -o "$binary.tmp"
  mv "$binary.tmp" "$binary"
fi

case "$target" in
  fuzz_track_reader)
    # Two ascending keys, equal rows, a huge count, a negative count, a cut key.
    printf '\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x01\x10\x00\x00\x00\x00\x00\x00\x40\x02' >"$work/corpus/two_keys"
    printf '\x02\x00\x00\x00\x05\x00\x00\x00\x00\x00\x80\x3f\x01\x05\x00\x00\x00\x00\x00\x00\x40\x03' >"$work/corpus/same_row"
    printf '\xff\xff\xff\x7f\x00\x00\x00\x80\x00\x00\x80\x7f\x07' >"$work/corpus/huge_count"
    printf '\xff\xff\xff\xff\x01\x00\x00\x00' >"$work/corpus/negative_count"
    printf '\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00' >"$work/corpus/cut_key"
    ;;
  fuzz_show_script)
    cp "$source_dir/show/art/show.txt" "$work/corpus/default_show"
    printf '[a]\n0 1 step\n8 nan(0x000001) smooth # c\n16 -inf 255\n[b.c]\n' >"$work/corpus/every_kind"
    printf '[captions]\n# c\n2 bottom "a # b" # c\n   "\\"q\\" \xc2\xa3"\n9 centre ""\n[pictures]\n1 gfx/a.png nearest\n2 "b c.png"\n' >"$work/corpus/story"
    printf '[scenes]\nclear 0 0\nclear 860 889 # x\nlogotype 1200 1360\n[tempo]\nbpm 128.5\nrows_per_beat 6\n' >"$work/corpus/time"
    ;;
  fuzz_studio_command)
    printf '#17 seek 300' >"$work/corpus/seek"
    printf 'key set contrast 100 0.5 linear' >"$work/corpus/key_set"
    printf '#9007199254740991 screenshot /tmp/a b.png' >"$work/corpus/screenshot"
    printf 'recover discard' >"$work/corpus/recover"
    printf 'track rename glow glim' >"$work/corpus/track_rename"
    printf '\x00\x01\x02\xff' >"$work/corpus/bytes"
    printf 'save /tmp/\xe9t\xe9.txt' >"$work/corpus/latin1_path"
    ;;
  *)
    echo "run_fuzz.sh: unknown target $target" >&2
    exit 2
    ;;
esac

# An input that crashes, leaks, hangs or runs out of memory is written to artifacts/ and
# copied into the corpus, so that every later run starts with it and fails on it at once
# until the reader is mended (then delete it from the corpus, or add it as a seed above).
cd "$work"
mkdir -p artifacts
status=0
"$binary" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" corpus || status=$?
found=0
for artifact in artifacts/*; do
  [[ -f "$artifact" ]] || continue
  found=1
  cp "$artifact" "corpus/$(basename "$artifact")"
  echo "FAILED INPUT: $work/$artifact (kept in $work/corpus/$(basename "$artifact"))" >&2
done
rm -f artifacts/*
if [[ $status -ne 0 || $found -ne 0 ]]; then
  echo "$target: the reader failed on an input (status $status)" >&2
  exit $(( status != 0 ? status : 1 ))
fi
