#!/usr/bin/env python3
"""Weighs what each open window adds to the program at rest, on the real program under the
current X server. Prints figures; asserts nothing.

Each window is weighed in a run of its own, with a fresh profile of a returning user: the program
comes to rest, is weighed, the window is opened, the program comes to rest again and is weighed
again. The figure is the difference of the proportional set size (PSS) of the program and every
process it started, per process and in all, each the median of a few samples.
  - main: the timeline, opened by starting the program a second time, as a launcher does;
  - collect: the Collect window, opened by `--collect`, which starts a capture too; that capture
    is left with Escape. So that the figure is the window's, not a first capture's, the program
    is weighed at rest the first time after a capture left the same way (`--capture`);
  - documents: the Documents window, opened through the program's page under WebDriver (its
    main window is then open from the start, and in both weighings).

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    benchmarks/e2e/window_memory.py build/core/app/lumiscribe build/tests/support/fake-llama-completion
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from capture_latency import REST, load, process_name, process_tree, weigh  # noqa: E402
from harness import Profile, Session, wait_for, window_ids, xdotool  # noqa: E402

SAMPLES = 5
WINDOWS = os.environ.get("WINDOWS", "main,collect,documents").split(",")
TITLES = {"main": "Lumiscribe", "collect": "Lumiscribe Collect", "documents": "Lumiscribe Documents"}


def leave_capture():
    """Escape on the overlay that opened with the window, and wait for it to go."""
    wait_for(lambda: window_ids("Lumiscribe capture"), timeout=20, what="the capture overlay")
    for window in window_ids("Lumiscribe capture"):
        xdotool("windowfocus", "--sync", window)
    xdotool("key", "Escape")
    wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=15, what="the overlay closed")


def weigh_window(binary, fake, window):
    profile = Profile()
    env = profile.env
    env["LUMISCRIBE_LLAMA_BIN"] = fake
    profile.install_test_model()
    profile.make_returning_user(binary)
    app = session = None
    try:
        if window == "documents":
            session = Session(binary, profile)
            # WebDriver starts the program; only the program's processes are weighed.
            pid = next(p for p in process_tree(session.driver.pid) if process_name(p) == "lumiscribe")
        else:
            app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid = app.pid
        if window == "collect":
            time.sleep(5)
            subprocess.run([binary, "--capture"], env=env, check=True)
            leave_capture()
        time.sleep(REST)
        before = weigh(pid, SAMPLES)
        if window == "main":
            subprocess.run([binary], env=env, check=True)
        elif window == "collect":
            subprocess.run([binary, "--collect"], env=env, check=True)
        else:
            session.switch_to(session.handles()[0])
            answer = session.invoke("open_documents")
            if answer[0] != "ok":
                raise RuntimeError(f"open_documents answered {answer!r}")
        wait_for(lambda: window_ids(TITLES[window]), timeout=30, what=f"the {window} window")
        if window == "collect":
            leave_capture()
        time.sleep(REST)
        after = weigh(pid, SAMPLES)
        return before, after
    finally:
        if session is not None:
            session.close()
        if app is not None:
            app.kill()
            app.wait()
        profile.cleanup()


def main(binary, fake):
    print(f"load at start: {load()}")
    print(f"{'window':<10} {'at rest':>9} {'open':>9} {'added':>8}  per process (MiB)")
    for window in WINDOWS:
        (totals_before, before), (totals_after, after) = weigh_window(binary, fake, window)
        added = {name: after.get(name, 0) - before.get(name, 0) for name in sorted(set(before) | set(after))}
        parts = ", ".join(f"{name} {value:+.1f}" for name, value in added.items())
        total_before, total_after = statistics.median(totals_before), statistics.median(totals_after)
        print(f"{window:<10} {total_before:>9.1f} {total_after:>9.1f} {total_after - total_before:>+8.1f}  {parts}",
              flush=True)
    print(f"load at end: {load()}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
