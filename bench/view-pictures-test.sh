#!/bin/sh
# `quorin-bench view` on small pictures made here, a still PNG and an animated APNG and GIF: each
# run returns and names the picture, an animated one with its frames and the time to its first
# frame drawn beside the time to all. A picture that does not
# decode ends with the failure status and says so, every time: never with a crash of the jobs
# still running when it returns. Argument: the bench program.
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
grep -qF "open to first frame drawn:" "$dir/out" && grep -qF "open to all frames decoded:" "$dir/out" || {
  echo "view animated.gif does not time its first frame beside all frames:"; cat "$dir/out"; exit 1
}
# Seven bytes of a PNG signature: no picture. The jobs of the viewer still run when it fails; a
# run that did not wait for them crashed now and then, so it is tried several times.
printf '\211PNG\r\n\032' >"$dir/bad.png"
for round in 1 2 3 4 5 6 7 8 9 10; do
  status=0
  "$bench" view "$dir/bad.png" >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne 1 ] || ! grep -qF "did not decode" "$dir/out"; then
    echo "view bad.png, round $round: status $status, not the failure status 1 with its reason:"; cat "$dir/out"; exit 1
  fi
done
