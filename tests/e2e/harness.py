"""Drives the real program under an X server: temporary XDG folders, WebKitWebDriver for
its pages, xdotool and xclip for the desktop side. Standard library only."""

import atexit
import ctypes
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def start_tray_watcher():
    """Puts a tray host's watcher on the session bus, as a desktop with a tray has, so the program's
    tray icon registers there rather than falling back to an XEmbed icon without a host."""
    watcher = os.environ.get("LUMISCRIBE_TRAY_WATCHER")
    if not watcher:
        return
    process = subprocess.Popen([watcher], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    process.stdout.readline()  # "ready", or nothing when the bus already has a watcher
    atexit.register(lambda: (process.kill(), process.wait()))


start_tray_watcher()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=15.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def window_ids(title):
    """Ids of the visible windows whose title is exactly `title`."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True)
    return out.stdout.split()


def geometry(wid):
    """A window's place and size: (x, y, width, height)."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def clipboard(target="UTF8_STRING"):
    """The clipboard's content for one target, or "" while nobody owns the clipboard."""
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], capture_output=True, timeout=10)
    return out.stdout.decode("utf-8", errors="replace") if out.returncode == 0 else ""


def hold_clipboard(text):
    """Puts another program's text on the clipboard and answers that program: xclip, which serves
    the text until a client takes the clipboard (or it is stopped)."""
    # -quiet keeps xclip in the foreground.
    holder = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder.stdin.write(text.encode())
    holder.stdin.close()
    wait_for(lambda: clipboard() == text, what="the other program's text on the clipboard")
    return holder


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def press_until_overlay(timeout=40):
    """Presses the capture shortcut until the overlay opens (the engine page registers the
    shortcuts a moment after start) and answers the overlay's window ids."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        xdotool("key", "ctrl+shift+g")
        try:
            return wait_for(lambda: window_ids("Lumiscribe capture"), timeout=3, what="overlay")
        except AssertionError:
            continue
    raise AssertionError("the capture shortcut never opened the overlay")


def pixel(x, y):
    """The colour of one screen pixel as 8-bit red, green and blue."""
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "-crop", f"1x1+{x}+{y}", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    red, green, blue = out.splitlines()[1].split("(", 1)[1].split(")", 1)[0].split(",")[:3]
    return int(float(red)), int(float(green)), int(float(blue))


def text_image(path, size, lines):
    """Writes black DejaVu Sans text on white paper: each line is (point size, baseline, text), 30 px from the left."""
    args = ["convert", "-size", f"{size[0]}x{size[1]}", "xc:white", "-font", "DejaVu-Sans", "-fill", "black"]
    for points, baseline, text in lines:
        args += ["-pointsize", str(points), "-annotate", f"+30+{baseline}", text]
    subprocess.run([*args, path], check=True)


# A memo with a heading, a sentence and a short list.
HARBOUR_NOTES = [
    (44, 70, "Harbour Notes"),
    (30, 150, "The ferry leaves at seven sharp."),
    (30, 220, "- bring lanterns"),
    (30, 280, "- pack spare ropes"),
]


def show_image(image, x, y):
    """Shows an image in an ordinary X client at a known place (there is no window manager) and
    waits for its window. The client ignores input: keys pressed while the pointer is over it
    (the shortcut before the program has bound it) change nothing on the screen."""
    name = os.path.basename(image)
    for _ in range(3):
        viewer = subprocess.Popen([os.environ["LUMISCRIBE_SHOW_IMAGE"], image, str(x), str(y)])
        # A client that could not reach the X server ends at once; it is started again.
        wait_for(lambda: viewer.poll() is not None or subprocess.run(
            ["xdotool", "search", "--name", name], capture_output=True).stdout, what="the image window")
        if viewer.poll() is None:
            return viewer
    raise AssertionError(f"the image window for {name} ended three times (exit status {viewer.returncode})")


def stop(process):
    process.kill()
    process.wait()


def drag(points):
    """Holds the primary button from the first point through the others to the last."""
    xdotool("mousemove", *map(str, points[0]))
    xdotool("mousedown", "1")
    for x, y in points[1:]:
        xdotool("mousemove", str(x), str(y))
        time.sleep(0.05)
    xdotool("mouseup", "1")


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

    def move(self, point):
        self.xtst.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.x.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x.XFlush(self.display)

    def at(self, point):
        """The pixel as (red, green, blue)."""
        image = self.x.XGetImage(self.display, self.root, point[0], point[1], 1, 1, 0xFFFFFFFF, 2)
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


class Profile:
    """A fresh per-user environment: HOME and the XDG folders under one temporary folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="lumiscribe-e2e-")
        self.env = dict(os.environ)
        self.env.update(
            HOME=self.root,
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
        )

    def path(self, kind, *parts):
        return os.path.join(self.root, kind, "app.lumiscribe", *parts)

    def cleanup(self):
        end_processes_of(self.root)
        shutil.rmtree(self.root, ignore_errors=True)

    def database(self):
        return self.path("config", "lumiscribe.db")

    def make_returning_user(self, binary, settings=()):
        """Lets a first start create the database, then marks the welcome flow done (and stores
        any other settings), so that the next start opens no window."""
        db = self.database()
        first = subprocess.Popen([binary], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: _migrated(db), timeout=30, what="the database")
        finally:
            first.kill()
            first.wait()
        with sqlite3.connect(db) as conn:
            for key, value in (("onboarded", "true"), *settings):
                conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", (key, value))

    def start_ready_app(self, binary, fake_llama, settings=()):
        """Starts the program for a returning user (nothing opens at start) with a ready model
        that the stand-in completion program runs; `settings` are stored first."""
        self.env["LUMISCRIBE_LLAMA_BIN"] = fake_llama
        self.install_test_model()
        self.make_returning_user(binary, settings=settings)
        # Its warnings and a sanitizer's report go to the test's own output, shown when the test fails.
        return subprocess.Popen([binary], env=self.env, stdout=subprocess.DEVNULL)

    def install_test_model(self):
        """A ready model for the stand-in completion program: a small file and the marker that
        holds the manifest's digest."""
        models = self.path("data", "models")
        os.makedirs(models, exist_ok=True)
        with open(os.path.join(models, MODEL_FILE), "wb") as f:
            f.write(b"GGUF test weights")
        with open(os.path.join(models, MODEL_FILE + ".verified"), "w") as f:
            f.write(MODEL_SHA256)

    def install_tiny_model(self):
        """A ready model that the real completion program runs: a tiny GGUF file written by our
        script, under the shipped model's name, with the marker that holds the manifest's digest."""
        models = self.path("data", "models")
        os.makedirs(models, exist_ok=True)
        subprocess.run([sys.executable, WRITE_GGUF_MODEL, "tiny", os.path.join(models, MODEL_FILE)], check=True)
        with open(os.path.join(models, MODEL_FILE + ".verified"), "w") as f:
            f.write(MODEL_SHA256)


WRITE_GGUF_MODEL = os.path.join(os.path.dirname(__file__), "..", "support", "write_gguf_model.py")
MODEL_FILE = "qwen3-4b-instruct-2507-q4_k_m.gguf"
MODEL_SHA256 = "3605803b982cb64aead44f6c1b2ae36e3acdb41d8e46c8a94c6533bc4c67e597"


def _migrated(db):
    try:
        with sqlite3.connect(db) as conn:
            return conn.execute("SELECT max(version) FROM _lumiscribe_migrations").fetchone()[0] == 3
    except sqlite3.Error:
        return False


def processes_of(profile_root, names=None):
    """Pids of the live processes running with this profile as their HOME; with `names`, only
    those whose program is one of them (as /proc names it: at most 15 characters)."""
    marker = f"HOME={profile_root}".encode()
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        if int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (name) state ...": the name may itself hold ") ".
        end = stat.rindex(")")
        if stat[end + 2] != "Z" and (names is None or stat[stat.index("(") + 1:end] in names):
            found.append(int(entry))
    return found


def end_processes_of(profile_root):
    """Kills every process running with this profile as its HOME and waits until they are gone."""
    pids = processes_of(profile_root)
    for pid in pids:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
    wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") and _alive(pid) for pid in pids), timeout=10,
             what="the profile's processes to end")


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


class WebDriverError(Exception):
    pass


class Session:
    """A W3C WebDriver session against WebKitWebDriver, which starts the program itself."""

    def __init__(self, binary, profile, args=("--automation",)):
        self.profile_root = profile.root
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            env=profile.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._driver_up, what="WebKitWebDriver")
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                }
            }
        }
        self.id = self._call("POST", "/session", caps)["sessionId"]

    def _driver_up(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=1) as r:
                return json.load(r)["value"].get("ready", True)
        except (urllib.error.URLError, ConnectionError, OSError):
            return False

    def _call(self, method, path, body=None):
        data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.load(r)["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def call(self, method, path, body=None):
        return self._call(method, f"/session/{self.id}{path}", body)

    def navigate(self, url):
        return self.call("POST", "/url", {"url": url})

    def url(self):
        return self.call("GET", "/url")

    def execute_async(self, script, *args):
        """Runs script with a `done` callback as its last argument."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def handles(self):
        return self.call("GET", "/window/handles")

    def switch_to(self, handle):
        return self.call("POST", "/window", {"handle": handle})

    def invoke(self, cmd, args=None):
        """Calls a native command from the current page: ("ok", value) or ("err", text)."""
        return self.execute_async(
            """
            const [cmd, args, done] = arguments;
            window.webkit.messageHandlers.lumiscribe.postMessage({ cmd, args })
              .then((v) => done(["ok", v]), (e) => done(["err", e instanceof Error ? e.message : String(e)]));
            """,
            cmd,
            args or {},
        )

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.id}")
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        # The driver does not always end the program it started; one left running would keep
        # its windows and global shortcuts on the display for the next test.
        end_processes_of(self.profile_root)
