"""What a screen reader hears of the running program, read over the AT-SPI bus.

Usage: screen_reader.py WORK_DIR
Finds the program's tree, checks the names a screen reader reads out, gives the
horizontal ruler the keyboard focus with a right click (which moves nothing; the
repeat menu it opens is closed with Escape), presses Right and expects the ruler itself to announce its new edges.
Prints what it saw; exits 1 with the reason when something is missing.
"""
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

work = sys.argv[1]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def find_app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name().lower() == "scalvern":
            return app
    return None


def describe(node):
    return "%s '%s'" % (node.get_role_name(), node.get_name())


Atspi.init()
app = None
for _ in range(100):
    app = find_app()
    if app is not None:
        break
    subprocess.run(["sleep", "0.1"])
if app is None:
    fail("the program is not on the accessibility bus")

nodes = list(walk(app))
names = [describe(n) for n in nodes]
with open(work + "/tree.txt", "w") as out:
    out.write("\n".join(names) + "\n")


def node_named(role, prefix):
    for n in nodes:
        if n.get_role_name() == role and n.get_name().startswith(prefix):
            return n
    fail("no %s named '%s...' in the tree (see tree.txt)" % (role, prefix))


ruler = node_named("slider", "Left and right edges")
node_named("slider", "Top and bottom edges")
if ruler.get_name() != "Left and right edges, 0 to 10":
    fail("the ruler is named '%s'" % ruler.get_name())
thumbs = [ruler.get_child_at_index(i).get_name() for i in range(ruler.get_child_count())]
if thumbs != ["Left edge", "Right edge"]:
    fail("the ruler's children are %s" % thumbs)
node_named("spin button", "Zoom %")
node_named("slider", "JPG quality")

events = []


# Each event with its source and the source's name as the event left it.
def heard(event):
    source = event.source
    events.append((event.type, source, source.get_name() if source else ""))


listener = Atspi.EventListener.new(heard)
for kind in ("object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:value-changed", "object:state-changed:focused"):
    listener.register(kind)

loop = GLib.MainLoop()


def run_for(seconds):
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


# The horizontal ruler lies at (33, 0) in the client area, at 0,0 on a screen
# without a window manager; a right click on it takes the focus and opens the
# repeat menu, which Escape closes again.
run_for(0.5)
xdotool("mousemove", "40", "28", "click", "3")
run_for(0.3)
xdotool("key", "Escape")
for _ in range(50):
    run_for(0.1)
    if ruler.get_state_set().contains(Atspi.StateType.FOCUSED):
        break
else:
    fail("the ruler did not take the focus")

events.clear()
xdotool("key", "Right")
expected = "Left and right edges, 1 to 10"
for _ in range(50):
    run_for(0.1)
    if any(t == "object:property-change:accessible-name" and s == ruler and d == expected
           for t, s, d in events):
        break

with open(work + "/events.txt", "w") as out:
    for t, s, d in events:
        out.write("%s from %s: %s\n" % (t, describe(s) if s else "?", d))
announced = [d for t, s, d in events if s == ruler]
if expected not in announced:
    fail("the focused ruler announced %s, not '%s' (see events.txt)" % (announced, expected))
if ruler.get_name() != expected:
    fail("after Right the ruler is named '%s'" % ruler.get_name())
print("heard: " + expected)
