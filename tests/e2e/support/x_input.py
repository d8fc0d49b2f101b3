"""Input and pictures at the X server, for what the driver cannot reach: GTK's own menus.
  x_input.py click PID TITLE X Y BUTTON   presses and releases BUTTON at (X, Y) of the window TITLE
  x_input.py move PID TITLE X Y            moves the pointer to (X, Y) of the window TITLE
  x_input.py key NAME                     presses and releases the key of keysym NAME (Escape)
  x_input.py keys PID TITLE COMBO...      gives the window TITLE the keyboard, then presses each
                                          COMBO in turn: keysym names joined by "+" (shift+F10)
  x_input.py type PID TITLE TEXT          gives the window TITLE the keyboard, then types TEXT
  x_input.py shot FILE                    writes the whole screen to FILE as PNG"""
import struct
import sys
import time
import zlib

from Xlib import X, XK, display
from Xlib.ext import xtest

from wm_close import closable_windows, title_of


def click(conn, pid, title, x, y, button):
    window = next(w for w in closable_windows(conn, pid) if title_of(conn, w) == title)
    at = conn.screen().root.translate_coords(window, x, y)
    xtest.fake_input(conn, X.MotionNotify, x=at.x, y=at.y)
    xtest.fake_input(conn, X.ButtonPress, button)
    xtest.fake_input(conn, X.ButtonRelease, button)
    conn.sync()


def move(conn, pid, title, x, y):
    window = next(w for w in closable_windows(conn, pid) if title_of(conn, w) == title)
    at = conn.screen().root.translate_coords(window, x, y)
    xtest.fake_input(conn, X.MotionNotify, x=at.x, y=at.y)
    conn.sync()


def key(conn, name):
    code = conn.keysym_to_keycode(XK.string_to_keysym(name))
    xtest.fake_input(conn, X.KeyPress, code)
    xtest.fake_input(conn, X.KeyRelease, code)
    conn.sync()


MODIFIERS = {'shift': 'Shift_L', 'ctrl': 'Control_L', 'alt': 'Alt_L'}


def keycode(conn, name):
    code = conn.keysym_to_keycode(XK.string_to_keysym(MODIFIERS.get(name, name)))
    if code == 0:
        sys.exit(f'no key for {name}')
    return code


def take_keyboard(conn, pid, title):
    """Without a window manager the keys go where the pointer is, unless a window is given them."""
    window = next(w for w in closable_windows(conn, pid) if title_of(conn, w) == title)
    # Given again, the keyboard would leave and re-enter the window, which closes open menus.
    if conn.get_input_focus().focus != window:
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        conn.sync()
        # GTK takes the focus in before the first key means anything to the page.
        time.sleep(0.2)


def press(conn, combo):
    codes = [keycode(conn, name) for name in combo.split('+')]
    for code in codes:
        xtest.fake_input(conn, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(conn, X.KeyRelease, code)
    conn.sync()
    # The page answers each key before the next one means anything (a menu opening, a focus moving).
    time.sleep(0.08)


# Signs by their keys on the US layout the X server starts with; the second row needs Shift.
SIGNS = {' ': 'space', '.': 'period', ',': 'comma', '-': 'minus', '=': 'equal', '/': 'slash', '\\': 'backslash',
         '[': 'bracketleft', ']': 'bracketright', ';': 'semicolon', "'": 'apostrophe', '`': 'grave'}
SHIFTED = {'!': '1', '@': '2', '#': '3', '$': '4', '%': '5', '^': '6', '&': '7', '*': '8', '(': '9', ')': '0',
           '_': 'minus', '+': 'equal', '?': 'slash', '|': 'backslash', '{': 'bracketleft', '}': 'bracketright',
           ':': 'semicolon', '"': 'apostrophe', '~': 'grave', '<': 'comma', '>': 'period'}


def typed(character):
    """The combination that types `character`: letters, digits, the space and the signs of the keyboard."""
    if character in SIGNS:
        return SIGNS[character]
    if character in SHIFTED:
        return 'shift+' + SHIFTED[character]
    if character.isupper():
        return 'shift+' + character.lower()
    return character


def shot(conn, path):
    root = conn.screen().root
    size = root.get_geometry()
    width, height = size.width, size.height
    data = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = data[y * width * 4:(y + 1) * width * 4]
        for x in range(0, len(line), 4):
            rows += bytes((line[x + 2], line[x + 1], line[x]))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(rows), 1)) + chunk(b'IEND', b''))


def main():
    conn = display.Display()
    action = sys.argv[1]
    if action == 'click':
        click(conn, int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    elif action == 'move':
        move(conn, int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif action == 'key':
        key(conn, sys.argv[2])
    elif action == 'keys':
        take_keyboard(conn, int(sys.argv[2]), sys.argv[3])
        for combo in sys.argv[4:]:
            press(conn, combo)
    elif action == 'type':
        take_keyboard(conn, int(sys.argv[2]), sys.argv[3])
        for character in sys.argv[4]:
            press(conn, typed(character))
    elif action == 'shot':
        shot(conn, sys.argv[2])
    else:
        sys.exit(f'unknown action {action}')


main()
