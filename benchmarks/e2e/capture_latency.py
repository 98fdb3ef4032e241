#!/usr/bin/env python3
"""Times a capture as a user feels it, on the real program under the current X server:
key press to the frozen screen on screen (overlay mapped, painted natively) and to the
overlay page drawn over it (its dim layer darkens a probe pixel), and the release of the
drag to the result panel shown. Prints figures; asserts nothing.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    benchmarks/e2e/capture_latency.py build/core/app/lumiscribe build/tests/support/fake-llama-completion
"""

import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Profile, wait_for  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "5"))


class X:
    """Talks to the X server directly (no helper processes in the timed loop): single
    pixels, the window under the pointer, and synthetic input through XTest."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XFlush.argtypes = [ctypes.c_void_p]
        xtst = ctypes.CDLL("libXtst.so.6")
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x = x
        self.xtst = xtst
        self.display = x.XOpenDisplay(None)
        self.root = x.XDefaultRootWindow(self.display)

    def window_under_pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child),
                             *[ctypes.byref(i) for i in ints], ctypes.byref(mask))
        return child.value

    def keys(self, *names):
        codes = [self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(n.encode())) for n in names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)

    def move(self, px, py):
        self.xtst.XTestFakeMotionEvent(self.display, -1, px, py, 0)
        self.x.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x.XFlush(self.display)

    def at(self, px, py):
        image = self.x.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return value


def visible(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True, text=True).stdout.split()


def main(binary, fake):
    xs = X()
    profile = Profile()
    env = profile.env
    env["LUMISCRIBE_LLAMA_BIN"] = fake
    profile.install_test_model()
    image = os.path.join(tempfile.mkdtemp(), "bench.png")
    subprocess.run(["convert", "-size", "800x200", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "34",
                    "-annotate", "+20+70", "Latency probe heading", "-annotate", "+20+150",
                    "A paragraph of plain words to read.", image], check=True)
    viewer = subprocess.Popen(["display", "-geometry", "+100+100", image])
    profile.make_returning_user(binary)
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(8)  # the engine page registers the shortcuts; the screen path warms up

    probe = (880, 285)  # white paper of the text window, which the page's dim layer darkens
    mapped, drawn, panel = [], [], []
    try:
        for _ in range(ROUNDS):
            xs.move(1000, 400)  # where the panel will open, right of the selection
            time.sleep(0.3)
            desktop = xs.window_under_pointer()
            before = xs.at(*probe)
            start = time.perf_counter()
            xs.keys("Control_L", "Shift_L", "g")
            overlay = wait_for(lambda: (w := xs.window_under_pointer()) != desktop and w, timeout=20,
                               interval=0.001, what="overlay")
            mapped.append(time.perf_counter() - start)
            wait_for(lambda: xs.at(*probe) != before, timeout=20, interval=0.002, what="page drawn")
            drawn.append(time.perf_counter() - start)
            time.sleep(0.5)
            for point in ((90, 90), (500, 200), (910, 310)):
                xs.move(*point)
                if point == (90, 90):
                    xs.button(True)
                time.sleep(0.05)
            start = time.perf_counter()
            xs.button(False)
            xs.move(1000, 400)
            wait_for(lambda: xs.window_under_pointer() not in (overlay, 0), timeout=60, interval=0.002,
                     what="panel")
            panel.append(time.perf_counter() - start)
            # Escape closes the focused panel; the next round starts with none on screen.
            wait_for(lambda: xs.keys("Escape") or not visible("Lumiscribe result"), timeout=20, interval=0.5,
                     what="panel closed")
            time.sleep(0.5)
        crop = os.path.join(tempfile.mkdtemp(), "crop.png")
        subprocess.run(["convert", image, "-crop", "800x200+0+0", crop], check=True)
        t = time.perf_counter()
        subprocess.run(["tesseract", crop, "stdout", "tsv"], capture_output=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        tesseract_alone = time.perf_counter() - t
    finally:
        app.kill()
        viewer.kill()
        profile.cleanup()

    def row(name, values):
        ms = [v * 1000 for v in values]
        print(f"{name:<44} median {statistics.median(ms):8.1f} ms   min {min(ms):8.1f}   max {max(ms):8.1f}")

    print(f"capture latency over {ROUNDS} rounds on a {os.environ.get('DISPLAY')} screen")
    row("key press -> frozen screen shown (native)", mapped)
    row("key press -> overlay page drawn over it", drawn)
    row("drag released -> result panel shown", panel)
    print(f"{'of which: tesseract alone on the crop':<44} {tesseract_alone * 1000:8.1f} ms")
    print("(the stand-in completion program answers in a few milliseconds; a real model adds its own time)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
