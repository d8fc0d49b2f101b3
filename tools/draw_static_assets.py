#!/usr/bin/env python3
"""Draws the page's static files into ui/static: favicon.png, gear.svg,
sidebar.leading.svg and lorem.txt. Deterministic: running it twice gives the
same bytes, so the committed files can be checked against it."""

import math
import random
import struct
import sys
import zlib
from pathlib import Path

STATIC = Path(__file__).resolve().parent.parent / "ui" / "static"

CYAN = (0x22, 0xD3, 0xEE)


def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def smoothstep(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


def draw_favicon(size=250):
    """A glowing cyan text caret on black, with a beam of light widening to its left."""
    cx, cy = 172.0, 125.0  # caret centre
    half_w, half_h = 4.5, 52.0  # caret bar
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            # Distance from the caret bar (0 inside it).
            dx = max(0.0, abs(px - cx) - half_w)
            dy = max(0.0, abs(py - cy) - half_h)
            dist = math.hypot(dx, dy)
            core = 1.0 - smoothstep(0.0, 1.2, dist)
            glow = 0.75 * math.exp(-(dist * dist) / (2 * 7.0**2)) + 0.35 * math.exp(-(dist * dist) / (2 * 22.0**2))
            # The beam: a wedge opening leftwards from the caret, fading with distance.
            beam = 0.0
            d = cx - half_w - px
            if d > -half_w:
                d = max(d, 0.0)
                spread = half_h + d * 0.42
                edge = 1.0 - smoothstep(spread * 0.55, spread, abs(py - cy))
                fade = math.exp(-d / 95.0)
                beam = 0.42 * edge * fade
            light = min(1.0, glow + beam)
            # The core burns nearly white; the glow and the beam are cyan.
            r = CYAN[0] * light + (255 - CYAN[0]) * core * 0.85
            g = CYAN[1] * light + (255 - CYAN[1]) * core * 0.85
            b = CYAN[2] * light + (255 - CYAN[2]) * core * 0.85
            row += [min(255, round(r)), min(255, round(g)), min(255, round(b))]
        rows.append(row)
    return png_bytes(size, size, rows)


def fmt(v):
    text = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def polygon(points):
    first, *rest = points
    return "M" + fmt(first[0]) + " " + fmt(first[1]) + "".join(f"L{fmt(x)} {fmt(y)}" for x, y in rest) + "Z"


def circle(cx, cy, r):
    # Two arcs make a closed circle within one path.
    return (f"M{fmt(cx - r)} {fmt(cy)}a{fmt(r)} {fmt(r)} 0 1 0 {fmt(2 * r)} 0"
            f"a{fmt(r)} {fmt(r)} 0 1 0 {fmt(-2 * r)} 0Z")


def gear_contour(cx, cy, outer, inner, teeth, tooth_share=0.46, steps=6):
    """A toothed outline: `teeth` flat-topped teeth of radius `outer` on a rim of radius `inner`."""
    points = []
    pitch = 2 * math.pi / teeth
    for i in range(teeth):
        base = i * pitch - math.pi / 2
        top_half = pitch * tooth_share / 2
        flank = pitch * 0.09
        # Rim before the tooth, the tooth's rising flank, its top, the falling flank.
        for s in range(steps + 1):
            a = base - pitch / 2 + (pitch / 2 - top_half - flank) * s / steps
            points.append((cx + inner * math.cos(a), cy + inner * math.sin(a)))
        for s in range(steps + 1):
            a = base - top_half + 2 * top_half * s / steps
            points.append((cx + outer * math.cos(a), cy + outer * math.sin(a)))
        for s in range(steps + 1):
            a = base + top_half + flank + (pitch / 2 - top_half - flank) * s / steps
            points.append((cx + inner * math.cos(a), cy + inner * math.sin(a)))
    return points


def svg(width, height, path):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}" '
            f'width="{width}" height="{height}">\n'
            f'<path fill="#fff" fill-opacity=".85" fill-rule="evenodd" d="{path}"/>\n</svg>\n')


def draw_gear():
    width, height = 21.9531, 21.3011
    cx, cy = width / 2, height / 2
    outer = gear_contour(cx, cy, 10.4, 8.1, 8)
    inner = gear_contour(cx, cy, 8.85, 6.65, 8)
    path = polygon(outer) + polygon(inner) + circle(cx, cy, 3.6) + circle(cx, cy, 2.15)
    return svg(width, height, path)


def rounded_rect(x, y, w, h, r):
    return (f"M{fmt(x + r)} {fmt(y)}H{fmt(x + w - r)}a{fmt(r)} {fmt(r)} 0 0 1 {fmt(r)} {fmt(r)}"
            f"V{fmt(y + h - r)}a{fmt(r)} {fmt(r)} 0 0 1 {fmt(-r)} {fmt(r)}H{fmt(x + r)}"
            f"a{fmt(r)} {fmt(r)} 0 0 1 {fmt(-r)} {fmt(-r)}V{fmt(y + r)}a{fmt(r)} {fmt(r)} 0 0 1 {fmt(r)} {fmt(-r)}Z")


def draw_sidebar_leading():
    """A window outline with a narrow pane at its left edge marked by three short lines."""
    width, height = 23.3887, 17.9785
    stroke = 1.5
    parts = [
        rounded_rect(0.4, 0.4, width - 0.8, height - 0.8, 3.4),
        rounded_rect(0.4 + stroke, 0.4 + stroke, width - 0.8 - 2 * stroke, height - 0.8 - 2 * stroke, 2.0),
        rounded_rect(7.6, 1.6, stroke, height - 3.2, 0.01),
    ]
    for i in range(3):
        parts.append(rounded_rect(3.3, 4.3 + i * 2.4, 3.0, 1.1, 0.55))
    return svg(width, height, "".join(parts))


WORDS = """lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et
dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea commodo
consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla pariatur excepteur sint
occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim id est laborum curabitur pretium
tincidunt lacus nulla gravida orci a odio nullam varius turpis et commodo pharetra est eros bibendum elit nec
luctus magna felis sollicitudin mauris integer dignissim libero vel metus mattis lobortis maecenas faucibus
mollis interdum praesent porta vestibulum morbi leo risus viverra accumsan donec ullamcorper nulla non metus
auctor fringilla cras justo odio dapibus ac facilisis vitae semper aenean eu sapien fusce tellus""".split()


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(7, 16))]
    text = " ".join(words)
    if len(words) > 9 and rng.random() < 0.4:
        cut = rng.randint(4, len(words) - 4)
        text = " ".join(words[:cut]) + ", " + " ".join(words[cut:])
    return text[0].upper() + text[1:] + "."


def write_lorem(paragraphs=100):
    rng = random.Random(1501)
    out = []
    for i in range(paragraphs):
        count = rng.randint(4, 8)
        body = [sentence(rng) for _ in range(count)]
        if i == 0:
            body[0] = "Lorem ipsum dolor sit amet, consectetur adipiscing elit."
        out.append(" ".join(body))
    # No break after the last paragraph: the filler splits at blank lines and keeps each text as is.
    return "\r\n\r\n".join(out)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else STATIC
    target.mkdir(parents=True, exist_ok=True)
    (target / "favicon.png").write_bytes(draw_favicon())
    (target / "gear.svg").write_text(draw_gear(), newline="")
    (target / "sidebar.leading.svg").write_text(draw_sidebar_leading(), newline="")
    (target / "lorem.txt").write_bytes(write_lorem().encode("ascii"))


if __name__ == "__main__":
    main()
