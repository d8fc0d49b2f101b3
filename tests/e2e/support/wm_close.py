"""Asks the windows of one process to close the way a window manager's close button does:
a WM_DELETE_WINDOW client message. Usage: wm_close.py PID [TITLE], where TITLE limits the request
to the windows of that title. Exits 1 when no window got it.
wm_close.py --titles PID prints the titles of the process's windows that take the request."""
import sys

from Xlib import X, display
from Xlib.protocol import event


def windows_of(conn, pid):
    net_wm_pid = conn.intern_atom('_NET_WM_PID')
    pending = [conn.screen().root]
    while pending:
        window = pending.pop()
        prop = window.get_full_property(net_wm_pid, X.AnyPropertyType)
        if prop is not None and pid in prop.value:
            yield window
        pending.extend(window.query_tree().children)


def closable_windows(conn, pid):
    protocols = conn.intern_atom('WM_PROTOCOLS')
    delete = conn.intern_atom('WM_DELETE_WINDOW')
    for window in windows_of(conn, pid):
        supported = window.get_full_property(protocols, X.AnyPropertyType)
        if supported is not None and delete in supported.value:
            yield window


def title_of(conn, window):
    name = window.get_full_property(conn.intern_atom('_NET_WM_NAME'), conn.intern_atom('UTF8_STRING'))
    if name is not None:
        return name.value.decode('utf-8') if isinstance(name.value, bytes) else str(name.value)
    return window.get_wm_name() or ''


def main():
    conn = display.Display()
    if sys.argv[1] == '--titles':
        for window in closable_windows(conn, int(sys.argv[2])):
            print(title_of(conn, window))
        return
    pid = int(sys.argv[1])
    title = sys.argv[2] if len(sys.argv) > 2 else None
    protocols = conn.intern_atom('WM_PROTOCOLS')
    delete = conn.intern_atom('WM_DELETE_WINDOW')
    sent = 0
    for window in closable_windows(conn, pid):
        if title is not None and title_of(conn, window) != title:
            continue
        message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        sent += 1
    conn.flush()
    sys.exit(0 if sent else 1)


if __name__ == '__main__':
    main()
