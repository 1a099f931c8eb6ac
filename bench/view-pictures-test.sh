#!/bin/sh
# `quorin-bench view` on small pictures made here, a still PNG and an animated APNG and GIF: each
# run returns and names the picture, an animated one with its frames. Argument: the bench program.
set -eu
bench=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
make() {
  ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=8x8:rate=10 -frames:v "$@"
}
make 1 "$dir/still.png"
make 2 -plays 0 -f apng "$dir/animated.png"
make 2 -f gif "$dir/animated.gif"
check() {
  if ! "$bench" view "$dir/$1" >"$dir/out" 2>&1; then
    echo "view $1 failed:"; cat "$dir/out"; exit 1
  fi
  if ! grep -qF -- "$2" "$dir/out"; then
    echo "view $1 does not say '$2':"; cat "$dir/out"; exit 1
  fi
}
check still.png "(8x8)"
check animated.png "(8x8, 2 frames, APNG)"
check animated.gif "(8x8, 2 frames, GIF)"
