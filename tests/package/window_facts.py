"""What a desktop sees of a started window, for a binary that no driver can script: its X properties
and what it shows to assistive technology. Usage: window_facts.py PID [TIMEOUT_S]. Waits until the
process's window titled "Quor Tolvane" is mapped and a dialog shows in it, then prints one JSON
object: wmClass, title, mapped, icon (width, height and the ARGB values of _NET_WM_ICON's first
image) and dialog (its name, description and the names of its buttons). Exits 1 on time-out with
what it found so far."""
import json
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402
from Xlib import X, display  # noqa: E402

sys.path.insert(0, __file__.rsplit('/', 2)[0] + '/e2e/support')
from wm_close import title_of, windows_of  # noqa: E402

TITLE = 'Quor Tolvane'


def x_facts(conn, pid):
    for window in windows_of(conn, pid):
        if title_of(conn, window) != TITLE:
            continue
        wm_class = window.get_wm_class()
        icon = window.get_full_property(conn.intern_atom('_NET_WM_ICON'), X.AnyPropertyType)
        values = list(icon.value) if icon is not None else []
        width, height = (values[0], values[1]) if len(values) >= 2 else (0, 0)
        return {
            'wmClass': list(wm_class) if wm_class else [],
            'title': title_of(conn, window),
            'mapped': window.get_attributes().map_state == X.IsViewable,
            'icon': {'width': width, 'height': height, 'argb': values[2:2 + width * height]},
        }
    return None


def descendants(node, depth=0):
    # The page's tree is deep but small; the bound only guards against a cycle.
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from descendants(node.get_child_at_index(i), depth + 1)


def shown_dialog(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for node in descendants(app):
            if node.get_role() != Atspi.Role.DIALOG or not node.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            buttons = [n.get_name() for n in descendants(node) if n.get_role() == Atspi.Role.PUSH_BUTTON]
            return {'name': node.get_name(), 'description': node.get_description(), 'buttons': buttons}
    return None


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 30)
    conn = display.Display()
    facts = {}
    while time.monotonic() < deadline:
        try:
            facts['window'] = x_facts(conn, pid)
            facts['dialog'] = shown_dialog(pid)
        except Exception as error:  # a window or accessible that goes away while it is read
            facts['error'] = str(error)
        if facts.get('window') and facts['window']['mapped'] and facts.get('dialog'):
            facts.pop('error', None)
            print(json.dumps(facts))
            return
        time.sleep(0.2)
    print(json.dumps(facts))
    sys.exit(1)


if __name__ == '__main__':
    main()
