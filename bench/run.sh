#!/usr/bin/env bash
# Benchmarks print figures and ratios; none of them asserts a time. Run through `make bench`.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build cmake-build --target quor-startup-probe bare-webview >/dev/null
node bench/ui-size.mjs
python3 bench/startup.py
# TypeScript benchmarks (bench/**/*.perf.ts) against the real host through out/quor-bridge.
npx vitest run --config bench/vitest.config.ts
node bench/db_channel.mjs
# The same kind of figures in the real window, driven through WebKitWebDriver.
npx vitest run --config bench/window/vitest.config.ts
