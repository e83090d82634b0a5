#!/usr/bin/python3
"""What a screen reader reads of a running application, over the AT-SPI accessibility bus.

  atspi_tree.py tree APP             prints the application's tree as JSON: role, name, states,
                                     children
  atspi_tree.py press APP ROLE NAME  runs the first action (a press) of the first node with that
                                     role and name; prints the action's name

APP is the application's name on the bus (its program name). Exits 2 when the application or the
node is not there, so that a caller can wait for it to appear.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    sys.exit(2)


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def describe(node, depth=0):
    states = node.get_state_set().get_states()
    return {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "states": sorted(s.value_nick for s in states),
        "children": [describe(c, depth + 1) for c in children(node)] if depth < MAX_DEPTH else [],
    }


def find(node, role, name, depth=0):
    if node.get_role_name() == role and (node.get_name() or "") == name:
        return node
    if depth >= MAX_DEPTH:
        return None
    for child in children(node):
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def main(argv):
    if len(argv) == 3 and argv[1] == "tree":
        print(json.dumps(describe(application(argv[2]))))
        return 0
    if len(argv) == 5 and argv[1] == "press":
        node = find(application(argv[2]), argv[3], argv[4])
        action = node.get_action_iface() if node is not None else None
        if action is None or action.get_n_actions() == 0:
            return 2
        action.do_action(0)
        print(json.dumps({"action": action.get_action_name(0)}))
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
