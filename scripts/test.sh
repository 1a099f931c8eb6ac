#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Quorin and runs the whole test suite
# headless, under the C locale as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export LANG=C LC_ALL=C
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
