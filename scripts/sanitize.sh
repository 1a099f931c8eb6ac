#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers into build-asan/ and runs
# the whole test suite there, headless and under the C locale as scripts/test.sh does, in three
# passes (general, keyring, movie). Every pass runs whatever the ones before gave; the script ends
# with the failed tests of each pass, and fails when any did. Too slow for CI; run it by hand
# before a release or after work on memory or threads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
if [[ ! -f build-asan/build.ninja ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
fi
cmake --build build-asan --parallel "${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
export LANG=C LC_ALL=C
# Any finding fails the test that made it.
# intercept_tls_get_addr=0: GCC 12's leak checker guesses the bounds of each block of thread-local
# storage of a library opened at run time (ours, the test stubs, Qt's and GStreamer's plugins) from
# the 16 bytes before it, and where the block lies 16 bytes past a page boundary it reads a garbage
# range and crashes as the program ends ("Tracer caught signal 11"), in every run of a build whose
# heap puts it there. Without the guess those blocks are heap blocks like any other, found through
# each thread's own table of them, so memory they hold is still seen.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
# The tests are chosen by their labels (tests/CMakeLists.txt): `movie` for every suite whose name
# begins with "Movie", `keyring` for the password store against a real keyring.
movieTests='^movie$'
keyringTests='^keyring$'
cd build-asan
# Each pass's failed tests, as ctest lists them after the pass (number:name), named at the end.
failures=()
pass() {
  local name=$1
  shift
  rm -f Testing/Temporary/LastTestsFailed.log
  if "$@"; then
    return 0
  fi
  local failed=""
  if [[ -f Testing/Temporary/LastTestsFailed.log ]]; then
    failed=$(cut -d: -f2- Testing/Temporary/LastTestsFailed.log | tr '\n' ' ')
  fi
  failures+=("$name: ${failed:-ctest failed before it ran a test}")
}
# GLib 2.74 hands out GObject instances and other small blocks from its slice allocator, which
# keeps them in magazines of its own: a forgotten g_object_unref leaves no block the leak check
# can see. Taken from malloc one by one, each is reported. (The movie tests below suppress GLib
# whole: there it would change nothing.)
pass general env G_SLICE=always-malloc ctest --output-on-failure --parallel "${JOBS:-$(nproc)}" --timeout 1200 \
  -LE "$movieTests|$keyringTests" "$@"
# The keyring tests talk to the Secret Service through libsecret, whose memory kept to the end was
# read from D-Bus on GDBus's worker thread: only the slow unwinder sees the frames of GLib that
# name it in lsan-suppressions.txt.
pass keyring env G_SLICE=always-malloc ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
  ctest --output-on-failure --timeout 1200 -L "$keyringTests"
# The movie player's libraries keep memory to the end, through GLib's and GObject's allocators
# anywhere in their code: for these tests only, those libraries are suppressed whole
# (lsan-suppressions-movies.txt). They are built without frame pointers: only the slow unwinder
# sees their frames, which the suppressions need to recognise that memory.
# The movie windows draw on an X display (xvfb-run) with the software GL driver: its default,
# llvmpipe, compiles shaders and registers their unwind data while the slow unwinder holds the
# same lock of libgcc, and the two threads then wait for each other for ever; softpipe compiles
# nothing. The window system's own libraries get the suppressions of asan-suppressions-x11.txt.
cat "$root/scripts/lsan-suppressions.txt" "$root/scripts/lsan-suppressions-movies.txt" >lsan-suppressions-movies.txt
pass movie env ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0:suppressions=$root/scripts/asan-suppressions-x11.txt" \
  LSAN_OPTIONS="suppressions=$PWD/lsan-suppressions-movies.txt:print_suppressions=0" \
  GALLIUM_DRIVER=softpipe ctest --output-on-failure --timeout 1200 -L "$movieTests"
if ((${#failures[@]})); then
  echo "Sanitizer passes that failed:" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "All three sanitizer passes are green."
