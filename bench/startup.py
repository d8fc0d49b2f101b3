#!/usr/bin/env python3
"""Start-up: process start to the page's first command answered, against a bare WebKitGTK window
that loads one empty page from a custom scheme (the floor). Needs a display (make bench)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "7"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def once(binary: str) -> float:
    with tempfile.TemporaryDirectory() as data_home:
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        began = time.monotonic_ns()
        out = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60).stdout
        answered = int(out.split("answered_ns=")[1].split()[0])
        return (answered - began) / 1e6


def measure(binary: str) -> float:
    once(binary)  # warm the file cache
    return statistics.median(once(binary) for _ in range(RUNS))


host = measure(os.path.join(root, "out", "bench", "quor-startup-probe"))
floor = measure(os.path.join(root, "out", "bench", "bare-webview"))
print(f"start-up to first command answered (median of {RUNS}): host {host:.1f} ms, "
      f"bare web view {floor:.1f} ms, ratio {host / floor:.2f}")
