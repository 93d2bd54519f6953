"""Drives the real program on a Wayland display through its accessibility interface (AT-SPI),
the way assistive technology does: there is no synthetic input on Wayland.

    wayland_drive.py pass FOLDER   ticks Svga alone, runs one pass and waits for its end, stops,
                                   then saves FOLDER/wayland.KNR through the real file dialog
    wayland_drive.py quit          presses Cancel
"""
import glob
import os
import subprocess
import sys
import time

import pyatspi

TITLE = "Kinetra 1.3"


def wait_for(what, probe, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"timed out waiting for {what}")


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "kinetra":
            return a
    return None


def windows(name=None):
    a = app()
    if a is None:
        return []
    found = []
    for i in range(a.childCount):
        w = a.getChildAtIndex(i)
        if w is not None and (name is None or w.name == name):
            found.append(w)
    return found


def find(root, role, name):
    """The first descendant of `root` with this role name and accessible name."""
    return pyatspi.findDescendant(
        root, lambda o: o is not None and o.getRoleName() == role and o.name == name)


def press(control):
    control.queryAction().doAction(0)


def checked(control):
    return control.getState().contains(pyatspi.STATE_CHECKED)


def shoot(folder):
    """One picture of the compositor's whole output (weston's screenshooter), as bytes."""
    subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=20)
    shot = glob.glob(os.path.join(folder, "*.png"))[0]
    with open(shot, "rb") as f:
        picture = f.read()
    os.remove(shot)
    return picture


def screenshot(path):
    """The compositor's whole output as the user would see it, once it has settled: two
    pictures a little apart are the same (a busy machine may still be drawing)."""
    folder = path + ".d"
    os.mkdir(folder)
    time.sleep(0.3)  # what was drawn has reached the compositor
    picture = shoot(folder)
    for _ in range(20):
        time.sleep(0.2)
        again = shoot(folder)
        if again == picture:
            break
        picture = again
    with open(path, "wb") as f:
        f.write(picture)
    os.rmdir(folder)


def main():
    main_window = wait_for("the main window", lambda: (windows(TITLE) or [None])[0])
    if sys.argv[1] == "quit":
        press(find(main_window, "push button", "Cancel"))
        return
    folder = sys.argv[2]
    screenshot(os.path.join(folder, "before.png"))
    # Only Svga: untick what is ticked, tick Svga.
    for name in ("CPU", "FPU", "Cache", "Disk"):
        box = find(main_window, "check box", name)
        if checked(box):
            press(box)
    svga = find(main_window, "check box", "Svga")
    if not checked(svga):
        press(svga)
    wait_for("Svga ticked", lambda: checked(svga), 5)
    screenshot(os.path.join(folder, "ticked.png"))
    press(find(main_window, "check box", "Run"))
    # The pass is over when the window clears the box of a test that runs once per tick. (The
    # video window is up for a few hundredths of a second; the caller finds it in the
    # program's protocol log.)
    wait_for("the pass to end", lambda: not checked(svga), 60)
    print("the pass with Svga ended", flush=True)
    screenshot(os.path.join(folder, "after.png"))
    press(find(main_window, "check box", "Stop"))
    press(find(main_window, "push button", "Save"))
    dialog = wait_for("the Save As dialog", lambda: (windows("Save As") or [None])[0])
    name = wait_for("the file name field", lambda: pyatspi.findDescendant(
        dialog, lambda o: o is not None and o.getRoleName() == "text"
        and o.getState().contains(pyatspi.STATE_EDITABLE)))
    name.queryEditableText().setTextContents(os.path.join(folder, "wayland.KNR"))
    press(find(dialog, "push button", "Save"))
    wait_for("wayland.KNR", lambda: os.path.exists(os.path.join(folder, "wayland.KNR")), 20)


if __name__ == "__main__":
    main()
