"""Asks the windows of one process to close the way a window manager's close button does:
a WM_DELETE_WINDOW client message. Usage: wm_close.py PID. Exits 1 when the process has no window."""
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


def main():
    pid = int(sys.argv[1])
    conn = display.Display()
    protocols = conn.intern_atom('WM_PROTOCOLS')
    delete = conn.intern_atom('WM_DELETE_WINDOW')
    sent = 0
    for window in windows_of(conn, pid):
        supported = window.get_full_property(protocols, X.AnyPropertyType)
        if supported is None or delete not in supported.value:
            continue
        message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        sent += 1
    conn.flush()
    sys.exit(0 if sent else 1)


main()
