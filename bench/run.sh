#!/usr/bin/env bash
# Runs every benchmark; each prints its own figures. `make bench` builds the host first.
set -euo pipefail
cd "$(dirname "$0")/.."
npx vitest run --config bench/vitest.config.ts
