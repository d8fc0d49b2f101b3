"""Pictures of the installed icon as a user meets it: at each size the package installs, beside
other programs' icons of the same size from the machine's themes, on a dark panel (a task bar) and
a light one (a launcher); and the small sizes again, four times enlarged, pixel for pixel.
Usage: icon_sheet.py ROOT APP_ID OUT_DIR SIZE... ; ROOT is where the package was unpacked.
Prints the neighbours it found."""
import os
import sys

import gi

gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf  # noqa: E402

# Other programs' icons, the first found of each: a word processor, a text editor, a terminal...
NEIGHBOURS = ['libreoffice-writer', 'accessories-text-editor', 'utilities-terminal', 'accessories-calculator',
              'system-file-manager', 'gvim']
THEMES = ['/usr/share/icons/hicolor/{0}x{0}/apps', '/usr/share/icons/Adwaita/{0}x{0}/legacy',
          '/usr/share/icons/Adwaita/{0}x{0}/apps']
PANELS = [(0x2b, 0x2b, 0x30), (0xf2, 0xf2, 0xf2)]


def neighbour(name, size):
    for theme in THEMES:
        path = os.path.join(theme.format(size), name + '.png')
        if os.path.exists(path):
            return GdkPixbuf.Pixbuf.new_from_file(path)
    return None


def fill(pixbuf, x, y, width, height, colour):
    r, g, b = colour
    pixbuf.new_subpixbuf(x, y, width, height).fill((r << 24) | (g << 16) | (b << 8) | 0xff)


def sheet(rows, gap):
    """rows: lists of pixbufs, one list per size; answers the sheet with a dark and a light panel."""
    width = max(sum(p.get_width() + gap for p in row) + gap for row in rows)
    height = sum(max(p.get_height() for p in row) + gap for row in rows) + gap
    out = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, width * 2, height)
    for panel, colour in enumerate(PANELS):
        fill(out, panel * width, 0, width, height, colour)
        y = gap
        for row in rows:
            x = panel * width + gap
            for picture in row:
                picture.composite(out, x, y, picture.get_width(), picture.get_height(), x, y, 1, 1,
                                  GdkPixbuf.InterpType.NEAREST, 255)
                x += picture.get_width() + gap
            y += max(p.get_height() for p in row) + gap
    return out


def main():
    root, app_id, out_dir = sys.argv[1:4]
    sizes = [int(size) for size in sys.argv[4:]]
    rows, found = [], set()
    for size in sizes:
        ours = GdkPixbuf.Pixbuf.new_from_file(
            os.path.join(root, 'usr/share/icons/hicolor/{0}x{0}/apps/{1}.png'.format(size, app_id)))
        row = [ours]
        for name in NEIGHBOURS:
            other = neighbour(name, size)
            if other is not None and other.get_width() == size:
                row.append(other)
                found.add(name)
        rows.append(row)
    sheet(rows, 12).savev(os.path.join(out_dir, 'icon-sizes.png'), 'png', [], [])
    small = [[p.scale_simple(p.get_width() * 4, p.get_height() * 4, GdkPixbuf.InterpType.NEAREST) for p in row]
             for row, size in zip(rows, sizes) if size <= 32]
    sheet(small, 16).savev(os.path.join(out_dir, 'icon-small-sizes-x4.png'), 'png', [], [])
    print(' '.join(sorted(found)))


main()
