#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VARKON_WERROR=ON "$ROOT/scripts/setup.sh"
ctest --test-dir "$ROOT/build" --output-on-failure -j 2
# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer (some 6 minutes more
# on two cores).
"$ROOT/scripts/test_sanitizers.sh"
