#!/usr/bin/env python3
"""Start-up against a bare WebKitGTK window that loads one empty page from a custom scheme (the
floor): process start to the page's first command answered, and to the welcome dialog drawn. With
BEFORE_BUILD naming another checkout built there (today's main, for instance), that build's host
takes its turn as well, and the ratios of this build against it are printed. Memory at rest is
measured by bench/window/memory.perf.ts. Needs a display (make bench)."""
import os
import statistics
import subprocess
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "7"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(root, "out", "bench", "quor-startup-probe")
BARE = os.path.join(root, "out", "bench", "bare-webview")
BEFORE = os.environ.get("BEFORE_BUILD")
BEFORE_HOST = os.path.join(os.path.abspath(BEFORE), "out", "bench", "quor-startup-probe") if BEFORE else None
HOSTS = [HOST] + ([BEFORE_HOST] if BEFORE_HOST else [])


class Window:
    """One started window; `ready` waits for its first screen and answers the clock readings."""

    def __init__(self, binary: str):
        self.binary = binary
        self.data_home = tempfile.TemporaryDirectory()
        self.began = time.monotonic_ns()
        self.process = subprocess.Popen([binary], env=dict(os.environ, XDG_DATA_HOME=self.data_home.name),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def clock(self, label: str) -> float:
        line = self.process.stdout.readline()
        # The host's log writes to the same output, each of its lines in brackets first.
        while line.startswith("["):
            line = self.process.stdout.readline()
        if not line.startswith(f"{label}="):
            raise RuntimeError(f"{self.binary}: expected {label}, read {line!r}")
        return (int(line.split("=")[1]) - self.began) / 1e6

    def ready(self) -> tuple[float, float]:
        """Milliseconds to the first command answered and to the first screen drawn."""
        answered = self.clock("answered_ns")
        return answered, (self.clock("shown_ns") if self.binary in HOSTS else answered)

    def tree(self) -> list[int]:
        found, pending = [], [self.process.pid]
        while pending:
            pid = pending.pop()
            found.append(pid)
            try:
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        pending += [int(child) for child in f.read().split()]
            except FileNotFoundError:
                pass
        return found

    def close(self) -> None:
        started = self.tree()
        self.process.kill()
        self.process.wait()
        # The web processes end with their parent's connection; these are only the ones this window started.
        for pid in started[1:]:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self.data_home.cleanup()


def timed(binary: str) -> tuple[float, float]:
    window = Window(binary)
    try:
        return window.ready()
    finally:
        window.close()


def load() -> str:
    with open("/proc/loadavg") as f:
        one, five = f.read().split()[:2]
    return f"load average {one} (1 min), {five} (5 min) on {os.cpu_count()} CPUs"


def median_with_range(values: list[float], unit: str) -> str:
    return f"{statistics.median(values):.1f} {unit} ({min(values):.0f}-{max(values):.0f})"


print(f"start-up, {load()}")
binaries = HOSTS + [BARE]
for binary in binaries:
    timed(binary)  # warm the file cache
times = {binary: [] for binary in binaries}
# Taken in turn, so that load on the machine falls on all alike.
for _ in range(RUNS):
    for binary in binaries:
        times[binary].append(timed(binary))
answered = {binary: [t[0] for t in runs] for binary, runs in times.items()}
shown = {host: [t[1] for t in times[host]] for host in HOSTS}
floor = statistics.median(answered[BARE])
for host, label in zip(HOSTS, ["host", "host before"]):
    print(f"start-up to first command answered (median of {RUNS}): {label} {median_with_range(answered[host], 'ms')}, "
          f"bare web view {median_with_range(answered[BARE], 'ms')}, ratio {statistics.median(answered[host]) / floor:.2f}")
    print(f"start-up to the welcome dialog drawn (median of {RUNS}): {label} {median_with_range(shown[host], 'ms')}, "
          f"against the bare web view's first answer, ratio {statistics.median(shown[host]) / floor:.2f}")
if BEFORE_HOST:
    for what, values in (("first command answered", answered), ("welcome dialog drawn", shown)):
        print(f"start-up to the {what}, this build against before: "
              f"{statistics.median(values[HOST]) / statistics.median(values[BEFORE_HOST]):.2f}x (goal: at most 1.00)")
print(f"start-up ended, {load()}")
