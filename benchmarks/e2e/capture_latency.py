#!/usr/bin/env python3
"""Times a capture as a user feels it, on the real program under the current X server, and
weighs the program at rest. Prints figures; asserts nothing.

Per round (ROUNDS, default 10): the capture shortcut is pressed, and the drag starts the moment
the overlay is on the screen, as a user who drags at once does.
  - key press -> frozen screen shown: the overlay window is mapped (painted natively);
  - key press -> screen dimmed: the overlay's dim darkens a probe pixel of the frozen screen
    (drawn by the shell until the page's own frames take over);
  - key press -> first drag event seen by the page: the overlay page's timing mark for the press;
  - key press -> drag drawn: the dim outside the selection and the clear inside it are both on
    the screen, so the press and the first move have been taken;
  - release -> result panel mapped: a window other than the overlay is under the pointer;
  - panel mapped -> panel painted: the panel's copy button shows its accent colour.
The first round comes after the program has given the memory it freed back to the system, as a
capture after a while at rest does; its figures are printed apart as well.
Memory: the proportional set size (PSS) of the program and every process it started, at rest
after start and again after the rounds, sampled ten times each.

  LUMISCRIBE_SHOW_IMAGE=build/tests/support/show-image xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session -- benchmarks/e2e/capture_latency.py build/core/app/lumiscribe \
    build/tests/support/fake-llama-completion
"""

import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import X, Profile, show_image, text_image, wait_for  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "10"))
PAUSE = float(os.environ.get("PAUSE", "3"))  # between rounds, as between a user's captures
# Between reads of the screen. Each read is a round trip to the X server, which draws for the
# program too: reading every millisecond slowed the program down by more than it measured.
POLL = float(os.environ.get("POLL", "0.005"))
# The program is at rest this long after start-up's ready windows, or after a capture's, are made.
REST = 40

TEXT_AT = (100, 100)  # the text window: 1400 x 700 of white paper, under the selection and the panel
OUTSIDE = (880, 285)  # paper outside the first selection: dimmed
INSIDE = (450, 190)  # paper inside the first selection, between the two text lines: stays clear
DRAG = ((90, 90), (500, 200), (910, 310))  # press, first move (drawn), release
AWAY = (1200, 400)  # inside the panel's place (right of the selection), clear of the text
PANEL = (910 + 16, 90)  # panel's top-left: 16 px right of the selection, level with its top
BUTTON = (PANEL[0] + 24, PANEL[1] + 540 - 16 - 17)  # left end of the copy button
# A grid over the panel's place: a frame where all of it is black shows an unpainted window
# (or the bare root window between the overlay leaving and the panel arriving).
PANEL_GRID = [(PANEL[0] + dx, PANEL[1] + dy) for dx in (40, 200, 380) for dy in (40, 200, 360, 500)]
BLACK_SERIES_AFTER = 0.5  # the series goes on this long after the panel has painted


def dimmed(rgb):
    return max(rgb) < 235


def clear(rgb):
    return min(rgb) > 245


def black(rgb):
    return max(rgb) < 8


def accent(rgb):
    """The copy button's fill in either theme: teal, green and blue well above red."""
    red, green, blue = rgb
    return green > red + 40 and blue > red + 40


def process_tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children.get(p, [])
    return found


def pss_mib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def weigh(pid, samples=10):
    """PSS of the program and its children: per sample the total and each process."""
    totals, per_sample = [], []
    for _ in range(samples):
        sample = {}
        for p in process_tree(pid):
            name = process_name(p)
            sample[name] = sample.get(name, 0.0) + pss_mib(p)
        totals.append(sum(sample.values()))
        per_sample.append(sample)
        time.sleep(1)
    names = set().union(*per_sample)
    # Processes of one name (two web processes, say) count together.
    return totals, {name: statistics.median(sample.get(name, 0.0) for sample in per_sample) for name in names}


def page_marks(log_path, name):
    """Epoch seconds of each of the page's timing marks called `name`, in order."""
    with open(log_path, errors="replace") as f:
        return [int(m.group(1)) / 1000 for m in re.finditer(rf"lumiscribe-timing {name} (\d+)", f.read())]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main(binary, fake):
    xs = X()
    profile = Profile()
    env = profile.env
    env["LUMISCRIBE_LLAMA_BIN"] = fake
    profile.install_test_model()
    image = os.path.join(profile.root, "bench.png")
    text_image(image, (1400, 700), [(34, 70, "Latency probe heading"), (34, 150, "A paragraph of plain words to read.")])
    viewer = show_image(image, *TEXT_AT)
    profile.make_returning_user(binary)
    started_load = load()
    # The page's console carries its timing marks.
    env["LUMISCRIBE_WEB_CONSOLE"] = "1"
    log_path = os.path.join(profile.root, "program.log")
    log = open(log_path, "w")
    app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    time.sleep(REST)  # start-up's ready windows are made and the program comes to rest
    at_start, at_start_parts = weigh(app.pid)

    mapped, painted, dragged, panel_mapped, panel_painted = [], [], [], [], []
    pressed_at = {}  # round -> wall-clock time of the key press, for the page's marks
    after_rest = (None, None, None)  # the first round's frozen, dimmed and drawn times
    seen = []
    lost = 0
    frames = black_frames = 0
    try:
        for n in range(ROUNDS):
            xs.move(AWAY)
            time.sleep(PAUSE)
            desktop = xs.window_under_pointer()
            pressed_at[n] = time.time()
            start = time.perf_counter()
            xs.keys("Control_L", "Shift_L", "g")
            overlay = wait_for(lambda: (w := xs.window_under_pointer()) != desktop and w, timeout=20,
                               interval=0.001, what="overlay")
            mapped.append(time.perf_counter() - start)
            xs.move(DRAG[0])
            xs.button(True)
            xs.move(DRAG[1])
            seen_dim = drawn = None
            while time.perf_counter() - start < 10:
                outside, inside = xs.at(OUTSIDE), xs.at(INSIDE)
                if dimmed(outside) and seen_dim is None:
                    seen_dim = time.perf_counter() - start
                if dimmed(outside) and clear(inside):
                    drawn = time.perf_counter() - start
                    break
                time.sleep(POLL)
            if seen_dim is not None:
                painted.append(seen_dim)
            if n == 0:
                after_rest = (mapped[0], seen_dim, drawn)
            if drawn is None:
                # The page missed the press: the drag is lost, as a user would find it.
                lost += 1
                xs.button(False)
                wait_for(lambda: xs.keys("Escape") or xs.window_under_pointer() != overlay, timeout=20,
                         interval=0.5, what="overlay closed")
                continue
            dragged.append(drawn)
            xs.move(DRAG[2])
            time.sleep(0.05)
            released = time.perf_counter()
            xs.button(False)
            xs.move(AWAY)
            # A screenshot series of the panel's place every 20 ms from the release on, read
            # between the polls for the panel's mapping and painting.
            shown = done = None
            next_shot = released
            while True:
                now = time.perf_counter()
                if now - released > 60:
                    raise TimeoutError("panel not painted")
                if now >= next_shot:
                    next_shot += 0.02
                    frames += 1
                    if all(black(xs.at(p)) for p in PANEL_GRID):
                        black_frames += 1
                if shown is None and xs.window_under_pointer() not in (overlay, desktop, 0):
                    shown = time.perf_counter()
                    panel_mapped.append(shown - released)
                if shown is not None and done is None and accent(xs.at(BUTTON)):
                    done = time.perf_counter()
                    panel_painted.append(done - shown)
                if done is not None and now - done > BLACK_SERIES_AFTER:
                    break
                time.sleep(POLL)
            # Escape closes the focused panel; the next round starts with none on screen.
            wait_for(lambda: xs.keys("Escape") or xs.window_under_pointer() == desktop, timeout=20, interval=0.5,
                     what="panel closed")
        time.sleep(REST)  # the program comes back to rest
        after, after_parts = weigh(app.pid)
        # Each round's first press mark after its key press (a lost drag's round may have none).
        marks = page_marks(log_path, "overlay-press")
        for n in range(ROUNDS):
            later = [m for m in marks if m >= pressed_at[n] and (n + 1 not in pressed_at or m < pressed_at[n + 1])]
            if later:
                seen.append(later[0] - pressed_at[n])
        crop = os.path.join(profile.root, "crop.png")
        subprocess.run(["convert", image, "-crop", "800x200+0+0", crop], check=True)
        t = time.perf_counter()
        subprocess.run(["tesseract", crop, "stdout", "tsv"], capture_output=True,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        tesseract_alone = time.perf_counter() - t
    finally:
        app.kill()
        viewer.kill()
        log.close()
        profile.cleanup()

    def row(name, values, unit="ms", scale=1000):
        if not values:
            print(f"{name:<44} no measurement")
            return
        v = [x * scale for x in values]
        spread = statistics.pstdev(v) if len(v) > 1 else 0.0
        print(f"{name:<44} median {statistics.median(v):8.1f} {unit}   min {min(v):8.1f}   max {max(v):8.1f}"
              f"   sd {spread:7.1f}   n {len(v)}")

    print(f"capture latency over {ROUNDS} rounds on a {os.environ.get('DISPLAY')} screen"
          f" (load average {started_load} at start, {load()} at the end)")
    row("key press -> frozen screen shown (native)", mapped)
    row("key press -> screen dimmed", painted)
    row("key press -> first drag event seen by page", seen)
    row("key press -> drag drawn", dragged)
    print(f"{'drags started at once and lost':<44} {lost} of {ROUNDS}")
    print("  first round, after rest: " + ", ".join(
        f"{name} {value * 1000:.1f} ms" if value is not None else f"{name} not seen"
        for name, value in zip(("frozen screen shown", "screen dimmed", "drag drawn"), after_rest)))
    row("drag released -> result panel mapped", panel_mapped)
    row("result panel mapped -> painted", panel_painted)
    print(f"{'black frames of the panel (every 20 ms)':<44} {black_frames} of {frames}")
    row("idle PSS after start, all processes", at_start, "MiB", 1)
    row(f"idle PSS after {ROUNDS} captures", after, "MiB", 1)
    for label, parts in (("after start", at_start_parts), (f"after {ROUNDS} captures", after_parts)):
        print(f"  {label}: " + ", ".join(f"{name} {value:.1f}" for name, value in sorted(parts.items())) + " (MiB)")
    print(f"{'of the release -> panel: tesseract alone':<44} {tesseract_alone * 1000:8.1f} ms")
    print("(the stand-in completion program answers in a few milliseconds; a real model adds its own time)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
