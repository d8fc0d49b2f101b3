#!/usr/bin/env bash
# Benchmarks print figures and ratios; none of them asserts a time. Run through `make bench`, which
# gives them a display: the TypeScript ones measure in node and in the real window of the test build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build cmake-build --target quor-startup-probe bare-webview >/dev/null
node bench/ui-size.mjs
python3 bench/startup.py
# bench/**/*.perf.ts: node against out/quor-bridge, the window through WebKitWebDriver.
npx vitest run --config bench/vitest.config.ts
# The editor and the page in the real window, driven as the end-to-end tests drive it.
npx vitest run --config bench/window/vitest.config.ts
