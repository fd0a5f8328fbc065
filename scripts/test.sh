#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VARKON_WERROR=ON "$ROOT/scripts/setup.sh"
ctest --test-dir "$ROOT/build" --output-on-failure -j 2
