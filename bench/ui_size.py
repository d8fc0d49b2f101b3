#!/usr/bin/env python3
"""Embedded size of the built web interface: raw bytes against Brotli (quality 11) as stored."""
import os
import subprocess

root = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build")
raw = stored = 0
largest = ("", 0, 0)
for folder, _, files in os.walk(root):
    for name in files:
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        packed = len(subprocess.run(["brotli", "-c", "-q", "11", path], capture_output=True, check=True).stdout)
        raw += size
        stored += packed
        if size > largest[1]:
            largest = (os.path.relpath(path, root), size, packed)
count = sum(len(files) for _, _, files in os.walk(root))
print(f"embedded assets: {count} files, {raw} bytes raw, {stored} bytes stored (Brotli), ratio {stored / raw:.3f}")
print(f"largest: /{largest[0]} {largest[1]} bytes raw, {largest[2]} stored")
