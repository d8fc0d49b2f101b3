#!/usr/bin/env python3
"""Start-up against a bare WebKitGTK window that loads one empty page from a custom scheme (the
floor): process start to the page's first command answered, and to the welcome dialog drawn; then
memory at rest, the proportional set size of each window's process with its web and network
processes, once the welcome dialog shows (the bare window with its empty page). Needs a display
(make bench)."""
import os
import statistics
import subprocess
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "7"))
# Time both windows are left alone before their memory is read: start-up's work has ended by then.
SETTLE_S = float(os.environ.get("SETTLE_S", "3"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(root, "out", "bench", "quor-startup-probe")
BARE = os.path.join(root, "out", "bench", "bare-webview")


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
        if not line.startswith(f"{label}="):
            raise RuntimeError(f"{self.binary}: expected {label}, read {line!r}")
        return (int(line.split("=")[1]) - self.began) / 1e6

    def ready(self) -> tuple[float, float]:
        """Milliseconds to the first command answered and to the first screen drawn."""
        answered = self.clock("answered_ns")
        return answered, (self.clock("shown_ns") if self.binary == HOST else answered)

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

    def pss_mib_by_process(self) -> dict[str, float]:
        """Proportional set size per kind of process: the window's own, its web and network processes."""
        found: dict[str, float] = {}
        for pid in self.tree():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    kb = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            except (FileNotFoundError, ProcessLookupError):
                continue
            kind = "web" if name.startswith("WebKitWeb") else "network" if name.startswith("WebKitNetwork") else "window"
            found[kind] = found.get(kind, 0.0) + kb / 1024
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


def memory_pair() -> tuple[dict[str, float], dict[str, float]]:
    """Both windows side by side, read at the same moment: the libraries they share, and other
    programs' use of them, weigh on both alike."""
    host, bare = Window(HOST), Window(BARE)
    try:
        host.ready()
        bare.ready()
        time.sleep(SETTLE_S)
        return host.pss_mib_by_process(), bare.pss_mib_by_process()
    finally:
        host.close()
        bare.close()


def load() -> str:
    with open("/proc/loadavg") as f:
        one, five = f.read().split()[:2]
    return f"load average {one} (1 min), {five} (5 min) on {os.cpu_count()} CPUs"


def median_with_range(values: list[float], unit: str) -> str:
    return f"{statistics.median(values):.1f} {unit} ({min(values):.0f}-{max(values):.0f})"


print(f"start-up, {load()}")
timed(HOST), timed(BARE)  # warm the file cache
times = {HOST: [], BARE: []}
# Taken in turn, so that load on the machine falls on both alike.
for _ in range(RUNS):
    for binary in (HOST, BARE):
        times[binary].append(timed(binary))
answered = {binary: [t[0] for t in runs] for binary, runs in times.items()}
shown = [t[1] for t in times[HOST]]
floor = statistics.median(answered[BARE])
print(f"start-up to first command answered (median of {RUNS}): host {median_with_range(answered[HOST], 'ms')}, "
      f"bare web view {median_with_range(answered[BARE], 'ms')}, ratio {statistics.median(answered[HOST]) / floor:.2f}")
print(f"start-up to the welcome dialog drawn (median of {RUNS}): host {median_with_range(shown, 'ms')}, "
      f"against the bare web view's first answer, ratio {statistics.median(shown) / floor:.2f}")
readings = [memory_pair() for _ in range(RUNS)]
pairs = [(sum(host.values()), sum(bare.values())) for host, bare in readings]
host_mib, bare_mib = [p[0] for p in pairs], [p[1] for p in pairs]
print(f"memory at rest, proportional set size with the web processes, {SETTLE_S:g} s after the first screen "
      f"(median of {RUNS}, side by side): host {median_with_range(host_mib, 'MiB')}, "
      f"bare web view {median_with_range(bare_mib, 'MiB')}, "
      f"ratio {statistics.median(host_mib) / statistics.median(bare_mib):.2f} "
      f"(median of the pairs' ratios {statistics.median(h / b for h, b in pairs):.2f})")
# Where the difference lies: each kind of process beside the bare window's own.
print("  by process (median MiB, host against bare web view): " + ", ".join(
    f"{kind} {statistics.median(host.get(kind, 0.0) for host, _ in readings):.0f} against "
    f"{statistics.median(bare.get(kind, 0.0) for _, bare in readings):.0f}" for kind in ("window", "web", "network")))
print(f"start-up ended, {load()}")
