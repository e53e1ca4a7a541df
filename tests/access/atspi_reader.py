#!/usr/bin/python3
"""Reads a running program as a screen reader does, over AT-SPI.

Started by the access tests beside the program (the process whose id is the
first argument). It takes one request a line on standard input and answers
each with one line of JSON on standard output:

  {"ask": "tree"}                              every object shown, depth first
  {"ask": "tree", "hidden": true}              also those not shown
  {"ask": "do", "path": [0, 2], "action": "Press"}  runs an object's action
  {"ask": "focus"}                             the object that has the focus

An object is {"path", "role", "name", "description", "states", "actions", "text"}
(text: what an object with text holds, else null); the path is the child indexes
from the program's application object.
"""

import json
import sys
import time

try:
    import pyatspi
except ImportError as missing:
    print(json.dumps({"error": "no pyatspi: %s" % missing}), flush=True)
    sys.exit(3)

MAX_OBJECTS = 4000
MAX_DEPTH = 40


def application(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away while asked
                continue
        time.sleep(0.2)
    return None


def describe(obj, path):
    try:
        states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    except Exception:
        states = []
    actions = []
    try:
        act = obj.queryAction()
        actions = [act.getName(i) for i in range(act.nActions)]
    except NotImplementedError:
        pass
    except Exception:
        pass
    # What a field holds: the text a reader says as the field's value.
    text = None
    try:
        held = obj.queryText()
        text = held.getText(0, held.characterCount)
    except NotImplementedError:
        pass
    except Exception:
        pass
    return {
        "path": path,
        "role": obj.getRoleName(),
        "name": obj.name or "",
        "description": obj.description or "",
        "states": states,
        "actions": actions,
        "text": text,
    }


def tree(app, hidden=False):
    out = []
    stack = [(app, [])]
    while stack and len(out) < MAX_OBJECTS:
        obj, path = stack.pop()
        if obj is None:
            continue
        node = describe(obj, path)
        # What is not shown is not read; its children neither.
        if path and not hidden and "showing" not in node["states"]:
            continue
        out.append(node)
        if len(path) >= MAX_DEPTH:
            continue
        try:
            count = obj.childCount
        except Exception:
            count = 0
        for i in reversed(range(count)):
            try:
                stack.append((obj.getChildAtIndex(i), path + [i]))
            except Exception:
                continue
    return out


def at(app, path):
    obj = app
    for i in path:
        obj = obj.getChildAtIndex(i)
        if obj is None:
            return None
    return obj


def focused(app):
    # A container whose focus proxy holds the focus says it is focused too: the deepest is the one.
    found = None
    for node in tree(app):
        if "focused" in node["states"]:
            found = node
    return found


def main():
    if len(sys.argv) < 2:
        print(json.dumps({"error": "usage: atspi_reader.py PID"}), flush=True)
        return 2
    app = application(int(sys.argv[1]))
    if app is None:
        print(json.dumps({"error": "the program is not on the accessibility bus"}), flush=True)
        return 1
    print(json.dumps({"ready": app.name}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            ask = json.loads(line)
            if ask["ask"] == "tree":
                answer = {"nodes": tree(app, bool(ask.get("hidden")))}
            elif ask["ask"] == "focus":
                answer = {"node": focused(app)}
            elif ask["ask"] == "do":
                obj = at(app, ask["path"])
                if obj is None:
                    answer = {"error": "no object at %s" % ask["path"]}
                else:
                    act = obj.queryAction()
                    names = [act.getName(i) for i in range(act.nActions)]
                    if ask["action"] not in names:
                        answer = {"error": "no action %s among %s" % (ask["action"], names)}
                    else:
                        answer = {"done": bool(act.doAction(names.index(ask["action"])))}
            else:
                answer = {"error": "unknown request"}
        except Exception as failure:
            answer = {"error": "%s: %s" % (type(failure).__name__, failure)}
        print(json.dumps(answer), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
