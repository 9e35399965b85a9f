#!/usr/bin/env bash
# Builds kiz (without its tests: scripts/test.sh builds those), verifies the
# bundled example and starts a real test on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DKIZ_TESTS=OFF
cd examples
../build/kiz ASTRO /V
exec ../build/kiz ASTRO
