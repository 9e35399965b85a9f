#!/usr/bin/env bash
# Builds kiz (without its tests: scripts/test.sh builds those and installs
# what they use), verifies the bundled example and starts a real test on it.
# It installs only a compiler, CMake and make, when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh program
bash scripts/build.sh build -DKIZ_TESTS=OFF
cd examples
../build/kiz ASTRO /V
exec ../build/kiz ASTRO
