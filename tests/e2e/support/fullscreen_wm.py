"""A window manager's part in full screen, for a display that has none (Xvfb): it honours the
_NET_WM_STATE requests for _NET_WM_STATE_FULLSCREEN, as window managers do, by laying the window
over the whole screen and setting the state on it, and by putting it back when asked to leave.
Nothing else of a window manager. Usage: fullscreen_wm.py; runs until it is ended, and prints
"ready" once it listens."""
import sys

from Xlib import X, Xatom, display

REMOVE, ADD, TOGGLE = 0, 1, 2


def main():
    conn = display.Display()
    screen = conn.screen()
    root = screen.root
    state = conn.intern_atom('_NET_WM_STATE')
    fullscreen = conn.intern_atom('_NET_WM_STATE_FULLSCREEN')
    # Toolkits look for a window manager that says it supports the state.
    check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
    for window in (root, check):
        window.change_property(conn.intern_atom('_NET_SUPPORTING_WM_CHECK'), Xatom.WINDOW, 32, [check.id])
    check.change_property(conn.intern_atom('_NET_WM_NAME'), conn.intern_atom('UTF8_STRING'), 8, b'fullscreen stand-in')
    root.change_property(conn.intern_atom('_NET_SUPPORTED'), Xatom.ATOM, 32, [state, fullscreen])
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    conn.sync()
    print('ready', flush=True)
    framed = {}
    while True:
        event = conn.next_event()
        if event.type != X.ClientMessage or event.client_type != state:
            continue
        action, first, second = event.data[1][0:3]
        if fullscreen not in (first, second):
            continue
        window = event.window
        now = window.id in framed
        wanted = not now if action == TOGGLE else action == ADD
        if wanted and not now:
            # Without a window manager a window has no frame: its geometry is its place on the screen.
            geometry = window.get_geometry()
            framed[window.id] = (geometry.x, geometry.y, geometry.width, geometry.height)
            window.configure(x=0, y=0, width=screen.width_in_pixels, height=screen.height_in_pixels)
            window.change_property(state, Xatom.ATOM, 32, [fullscreen])
        elif now and not wanted:
            x, y, width, height = framed.pop(window.id)
            window.configure(x=x, y=y, width=width, height=height)
            window.change_property(state, Xatom.ATOM, 32, [])
        conn.sync()


if __name__ == '__main__':
    sys.exit(main())
