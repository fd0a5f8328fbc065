#!/usr/bin/env bash
# Sets everything up, builds, and prints the Varkon entropy of the bundled example series
# (the logistic map x(n+1) = 4 x(n) (1 - x(n)), x(1) = 0.1; N 19625, method 5, 100 epochs).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/dist/varkon" entropy "$ROOT/data/examples/logistic_map.txt"
