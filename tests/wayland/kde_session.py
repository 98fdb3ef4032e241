"""A headless KDE Plasma session for tests: KWin on a virtual screen, the desktop portal with
its KDE backend and the permission store, on a private session bus in a private runtime folder.
Nothing is activated on that bus behind the test's back; every process it starts is ended by
its process id.

As a program, runs a command inside the session and answers its exit status:
    python3 kde_session.py [--portals=kde|screenshot|none] COMMAND [ARGS...]
With "screenshot" the desktop portal offers KDE's screenshots but no global shortcuts, as GNOME
43's does; with "none" it has no backend at all. Both name the desktop GNOME, and GSettings then
keeps GNOME's keyboard settings in a file of the session.
Where this machine cannot host the session it fails and names what is missing: the tests need
the KDE packages that scripts/setup.sh installs, and are never skipped.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 1280, 800

KWIN = "/usr/bin/kwin_wayland"
PORTAL = "/usr/libexec/xdg-desktop-portal"
PERMISSION_STORE = "/usr/libexec/xdg-permission-store"
PORTAL_KDE = ("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "/usr/libexec/xdg-desktop-portal-kde")

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class MissingPieces(RuntimeError):
    pass


# KDE's backend for screenshots (and the access questions the portal may ask first) only, in a
# GNOME session.
SCREENSHOT_ONLY = """[portal]
DBusName=org.freedesktop.impl.portal.desktop.kde
Interfaces=org.freedesktop.impl.portal.Access;org.freedesktop.impl.portal.Screenshot
UseIn=GNOME
"""


def missing_pieces():
    """What this machine lacks to host the session, in words; empty when nothing."""
    missing = [path for path in (KWIN, PORTAL, PERMISSION_STORE) if not os.path.exists(path)]
    if not any(os.path.exists(path) for path in PORTAL_KDE):
        missing.append("xdg-desktop-portal-kde")
    if not os.path.isdir("/usr/lib/x86_64-linux-gnu/qt5/plugins/wayland-shell-integration"):
        missing.append("qtwayland5")
    if not os.environ.get("LUMISCRIBE_WAYLAND_PROBE"):
        missing.append("the Wayland probe (built only with plasma-wayland-protocols and libwayland-dev)")
    return missing


class KdeSession:
    def __init__(self, portals="kde"):
        if portals not in ("kde", "screenshot", "none"):
            raise ValueError("portals: kde, screenshot or none, not " + portals)
        self.portals = portals
        self.processes = []
        self.root = None
        self.env = None

    def __enter__(self):
        missing = missing_pieces()
        if missing:
            raise MissingPieces("no headless KDE session on this machine, missing: " + ", ".join(missing) +
                                "; scripts/setup.sh installs them")
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _start(self):
        portals = self.portals
        self.root = tempfile.mkdtemp(prefix="lumiscribe-kde-")
        runtime = os.path.join(self.root, "run")
        home = os.path.join(self.root, "home")
        os.makedirs(runtime, mode=0o700)
        # The KDE portal saves screenshots into the Pictures folder before handing them over.
        os.makedirs(os.path.join(home, "Pictures"))
        # The packaged kwin_wayland carries a file capability that sandboxes refuse to exec; a
        # copy has none. KWin reads its own name, so the copy keeps it.
        kwin = os.path.join(self.root, "bin", "kwin_wayland")
        os.makedirs(os.path.dirname(kwin))
        shutil.copy(KWIN, kwin)

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(
            HOME=home,
            XDG_RUNTIME_DIR=runtime,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_SESSION_TYPE="wayland",
            XDG_CURRENT_DESKTOP="KDE" if portals == "kde" else "GNOME",
            QT_QPA_PLATFORM="wayland",
            GDK_BACKEND="wayland",
            # Mesa's software OpenGL: KWin's screenshot effect needs OpenGL compositing.
            KWIN_COMPOSE="O2",
            # Lets the tests' fake keyboard and pointer in.
            KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
            QML2_IMPORT_PATH=os.path.join(HERE, "qml"),
        )
        if portals != "kde":
            env["GSETTINGS_BACKEND"] = "keyfile"
            # The portal reads its backends' descriptions from here instead of the installed ones.
            env["XDG_DESKTOP_PORTAL_DIR"] = os.path.join(self.root, "portals")
            os.makedirs(env["XDG_DESKTOP_PORTAL_DIR"])
            if portals == "screenshot":
                with open(os.path.join(env["XDG_DESKTOP_PORTAL_DIR"], "kde-screenshot.portal"), "w") as f:
                    f.write(SCREENSHOT_ONLY)
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.root))
        read_end, write_end = os.pipe()
        self._spawn(["dbus-daemon", "--config-file=" + config, "--nofork", f"--print-address={write_end}"], env,
                    pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            env["DBUS_SESSION_BUS_ADDRESS"] = pipe.readline().strip()
        if not env["DBUS_SESSION_BUS_ADDRESS"]:
            raise RuntimeError("the session bus did not start")
        self.env = env

        self._spawn([kwin, "--virtual", "--socket", "wayland-lumiscribe", "--width", str(WIDTH), "--height",
                     str(HEIGHT), "--no-lockscreen"], env, log="kwin")
        self._wait(lambda: os.path.exists(os.path.join(runtime, "wayland-lumiscribe")), "KWin's Wayland socket")
        env["WAYLAND_DISPLAY"] = "wayland-lumiscribe"
        self._wait(lambda: self.has_name("org.kde.KWin"), "KWin on the bus")

        self._spawn([PERMISSION_STORE], env, log="permission-store")
        if portals != "none":
            # KDE's backend offers its screenshots only on a desktop it knows as its own.
            self._spawn([next(p for p in PORTAL_KDE if os.path.exists(p))], dict(env, XDG_CURRENT_DESKTOP="KDE"),
                        log="portal-kde")
            self._wait(lambda: self.has_name("org.freedesktop.impl.portal.desktop.kde"), "the KDE portal backend")
        self._spawn([PORTAL], env, log="portal")
        self._wait(lambda: self.has_name("org.freedesktop.portal.Desktop"), "the desktop portal")

    def _spawn(self, argv, env, log=None, pass_fds=()):
        out = open(os.path.join(self.root, log + ".log"), "wb") if log else subprocess.DEVNULL
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                   pass_fds=pass_fds)
        if log:
            out.close()  # the child has its own copy
        self.processes.append(process)
        return process

    def spawn(self, argv, **kwargs):
        """Starts a program inside the session; it is ended with the session."""
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env), **kwargs)
        self.processes.append(process)
        return process

    def _wait(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for process in self.processes:
                if process.poll() is not None:
                    raise RuntimeError(f"{process.args[0]} ended with {process.returncode} while waiting for {what}"
                                       + self.logs())
            if condition():
                return
            time.sleep(0.1)
        raise RuntimeError(f"timed out waiting for {what}" + self.logs())

    def logs(self):
        text = ""
        for name in ("kwin", "portal-kde", "portal"):
            path = os.path.join(self.root or "", name + ".log")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f"\n--- {name}\n" + "".join(f.readlines()[-15:])
        return text

    def has_name(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                             env=self.env, capture_output=True, text=True)
        return "boolean true" in out.stdout

    def window_captions(self):
        """Captions of the windows KWin manages now (through its window runner)."""
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/WindowsRunner",
                              "org.kde.krunner1.Match", "string:"], env=self.env, capture_output=True, text=True)
        captions = []
        for line in out.stdout.splitlines():
            line = line.strip()
            if line.startswith('string "') and "_" not in line.split('"')[1][:2]:
                captions.append(line.split('"', 1)[1].rsplit('"', 1)[0])
        return captions

    def stop(self):
        # Newest first, so clients go before the compositor and the bus.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None


def main(argv):
    portals = "kde"
    command = argv[1:]
    if command and command[0].startswith("--portals="):
        portals = command.pop(0).split("=", 1)[1]
    if not command:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with KdeSession(portals) as session:
            return session.spawn(command).wait()
    except MissingPieces as missing:
        print("FAILED:", missing, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
