#!/usr/bin/env python3
"""The shipped program driven the way a screen reader drives it.

scripts/run starts the simulator and the runner on a private X server (Xvfb)
and a private D-Bus session with the accessibility bus; then only the program's
accessible tree over AT-SPI is used: elements found by role and name, pressed
through their first action or by keys. No widget handles; the pointer only
rests on the window, which then gets the keyboard.

Road: sign in without an account, press the power button, wait until the
headline says the tunnel is up, read the IP box and compare it with the
simulator's exit address, open each bottom tab, go back and press the power
button again until it says "Not connected". Then by keyboard alone (keys
synthesised on the X server, the focus read from the tree): turn game mode on
with one game and save it, read the chosen protocol and location, remove the
other device of the account through its dialog by Enter (the simulator is told
to give the account a second device), tick a program on the per-app page and
find the focus still on it, open the browser and reach a tab chip, the VPN
banner and a download row by Tab (a file waits in the downloads folder), and
choose a language, after which the tabs read in it.

  a11y_road.py --bin-dir DIR [--keep DIR]

Every wait is bounded and the whole run ends by itself; every process started
here is ended at the end (by process group). Nothing is skipped: a missing
package, bus or element fails the run with the reason.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import warnings

# This Atspi's replacement for Action.get_action_name clashes with Accessible.get_name in the bindings.
warnings.filterwarnings("ignore", category=DeprecationWarning)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WHOLE_RUN_S = 260     # the outer bound of the inner session (ctest's TIMEOUT is above it)
APPEAR_S = 40         # program start to its first screen on the bus
STEP_S = 30           # one step of the road (a screen change, the tunnel going up or down)
POLL_S = 0.1
MAX_NODES = 6000      # a tree walk stops here
MAX_DEPTH = 60

# The English texts the program shows (its translation table's English column).
CONTINUE_ANON = "Continue without an account"
PROTECTED = "Protected"
NOT_CONNECTED = "Not connected"
POWER_OFF = "Connect"
POWER_ON = "Disconnect"
NEW_IP = "New IP"
BROWSER = "Browser"
TABS = ["Connect", "Servers", BROWSER, "Account"]
ADDRESS_HINT = "Search or enter address"
CLOSE_BROWSER = "Close browser"
ACCOUNT = "Account"
SERVERS = "Servers"
GAME_MODE = "Game Mode"
GAME_SAVED = "Game Mode saved"
SAVE = "Save"
PROTOCOL = "Protocol"
PROTO_AUTO = "Automatic"
RECOMMENDED = "Recommended server"
LANGUAGE = "Language"
DEVICES = "Manage devices"
REMOVE = "Remove"
REMOVE_Q = "Remove device?"
PER_APP = "Apps through VPN"
NEW_TAB = "New tab"
VPN_OFF = "VPN is off"          # the banner's line begins so
DOWNLOADS = "Downloads"
DONE = "Completed"
PHONE = "E2E phone"             # the second device the simulator is told of
PHONE_ID = "e2e-phone-0001"
EMAIL = "road@quorvex.test"
WAITING_FILE = "road-report.pdf"  # in the downloads folder before the program starts
PROGRAMS = ["roadnotes.exe", "roadplayer.exe", "roadsheets.exe"]  # what the per-app page lists as running
GERMAN = "Deutsch"
ACCOUNT_DE = "Konto"
KEY_STEPS = 80         # Tab presses one search for a control may take

BUTTON = ["push button"]
LABEL = ["label", "static"]
TAB = ["page tab"]
TEXT_FIELD = ["text", "entry"]
CHECK = ["check box"]
RADIO = ["radio button"]
DIALOG = ["dialog", "alert"]


ATSPI = None  # the Atspi module, imported inside the private session


class RoadError(Exception):
    pass


def log(msg):
    print("a11y: %s" % msg, flush=True)


def fail(msg):
    raise RoadError(msg)


# ---------------------------------------------------------------------------
# Outer half: the private X server, then the private session bus around the inner half.

def kill_group(proc, grace_s=5):
    """Ends proc's whole process group: the leader and whatever it left behind."""
    if proc is None:
        return
    def signal_group(sig):
        try:
            os.killpg(proc.pid, sig)
            return True
        except (ProcessLookupError, PermissionError):
            return False
    if not signal_group(signal.SIGTERM):
        if proc.poll() is None:
            proc.wait(timeout=grace_s)
        return
    deadline = time.monotonic() + grace_s
    while time.monotonic() < deadline:
        if proc.poll() is not None and not signal_group(0):
            return
        time.sleep(0.05)
    signal_group(signal.SIGKILL)
    try:
        proc.wait(timeout=grace_s)
    except subprocess.TimeoutExpired:
        pass


def require_tools():
    missing = [t for t in ("Xvfb", "dbus-run-session", "dbus-daemon") if shutil.which(t) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("/usr/libexec/at-spi-bus-launcher (at-spi2-core)")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError) as e:
        missing.append("the Atspi bindings for %s (python3-gi, gir1.2-atspi-2.0): %s" % (sys.executable, e))
    if missing:
        fail("missing: %s; scripts/setup installs them" % ", ".join(missing))


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x960x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    os.close(w)
    got = b""
    deadline = time.monotonic() + 15
    while not got.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([r], [], [], 0.5)
        if ready:
            chunk = os.read(r, 64)
            if not chunk:
                break
            got += chunk
    os.close(r)
    if not got.strip().isdigit():
        kill_group(xvfb)
        err = xvfb.stderr.read().decode(errors="replace")[-2000:] if xvfb.stderr else ""
        fail("Xvfb gave no display within 15 s: %s" % err)
    return xvfb, ":" + got.strip().decode()


def outer(args):
    require_tools()
    work = tempfile.mkdtemp(prefix="qx-a11y-", dir=args.keep or None)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    xvfb, display = start_xvfb()
    log("X server %s, work folder %s" % (display, work))
    env = dict(os.environ)
    env.update({"DISPLAY": display, "XDG_RUNTIME_DIR": runtime})
    for k in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(k, None)
    inner_cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner",
                 "--bin-dir", os.path.abspath(args.bin_dir), "--work", work]
    proc = subprocess.Popen(inner_cmd, env=env, start_new_session=True)
    try:
        try:
            code = proc.wait(timeout=WHOLE_RUN_S)
        except subprocess.TimeoutExpired:
            log("the road took longer than %d s: stopped" % WHOLE_RUN_S)
            code = 1
    finally:
        kill_group(proc)
        kill_group(xvfb)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return code


# ---------------------------------------------------------------------------
# Inner half: inside the private session.

def check_a11y_bus():
    from gi.repository import Gio, GLib
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 15000, None)
    except GLib.Error as e:
        fail("the accessibility bus did not start (org.a11y.Bus.GetAddress on the private session): %s" % e.message)
    address = reply.unpack()[0]
    if not address:
        fail("the accessibility bus launcher gave no address")
    return address


class Tree:
    """The program's accessible tree, read fresh on every call."""

    def __init__(self, Atspi, app):
        self.Atspi = Atspi
        self.app = app

    def refresh(self):
        try:
            self.app.clear_cache()
        except Exception:
            pass

    def nodes(self, showing_only=True):
        """(node, depth) over the tree, bounded; hidden subtrees are left out."""
        Atspi = self.Atspi
        self.refresh()
        out = []
        stack = [(self.app, 0)]
        while stack and len(out) < MAX_NODES:
            node, depth = stack.pop()
            try:
                if showing_only and depth > 0 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                out.append((node, depth))
                if depth >= MAX_DEPTH:
                    continue
                n = node.get_child_count()
                kids = []
                for i in range(min(n, MAX_NODES)):
                    kid = node.get_child_at_index(i)
                    if kid is not None:
                        kids.append((kid, depth + 1))
                stack.extend(reversed(kids))
            except Exception:
                continue  # an element gone between two calls
        return out

    def find(self, roles, name=None, match=None):
        """The showing elements of one of roles (AT-SPI role names) whose name is name or satisfies match."""
        found = []
        for node, _ in self.nodes():
            try:
                if roles and node.get_role_name() not in roles:
                    continue
                n = node.get_name() or ""
                if name is not None and n != name:
                    continue
                if match is not None and not match(node):
                    continue
                found.append(node)
            except Exception:
                continue
        return found

    def dump(self, limit=400):
        lines = []
        for node, depth in self.nodes(showing_only=False)[:limit]:
            try:
                states = node.get_state_set()
                flags = "".join(c for c, s in (("S", self.Atspi.StateType.SHOWING), ("F", self.Atspi.StateType.FOCUSED),
                                               ("C", self.Atspi.StateType.CHECKED), ("L", self.Atspi.StateType.SELECTED))
                                if states.contains(s))
                lines.append("%s%s %r desc=%r text=%r [%s] actions=%s" % (
                    "  " * depth, node.get_role_name(), node.get_name(), node.get_description(), text_of(node),
                    flags, actions_of(node)))
            except Exception as e:
                lines.append("%s<gone: %s>" % ("  " * depth, e))
        return "\n".join(lines)


def interfaces(node):
    try:
        return set(node.get_interfaces())
    except Exception:
        return set()


def text_of(node):
    if "Text" not in interfaces(node):
        return None
    try:
        return ATSPI.Text.get_text(node, 0, ATSPI.Text.get_character_count(node))
    except Exception:
        return None


def actions_of(node):
    if "Action" not in interfaces(node):
        return []
    try:
        return [ATSPI.Action.get_action_name(node, i) for i in range(ATSPI.Action.get_n_actions(node))]
    except Exception:
        return []


def press(node, what):
    """The element's default action: its first one (Qt lists the widget's own before "SetFocus")."""
    names = actions_of(node)
    if not names or names[0] == "SetFocus":
        fail("%s offers no action that presses it (actions: %s)" % (what, names))
    if not ATSPI.Action.do_action(node, 0):
        fail("%s refused its action %r" % (what, names[0]))
    log("pressed %s (%s)" % (what, names[0]))


def wait_for(what, probe, limit_s, run):
    """Polls probe() until it returns something truthy; bounded by limit_s and by the program staying up."""
    deadline = time.monotonic() + limit_s
    while True:
        if run is not None:
            run.check_alive()
        got = probe()
        if got:
            return got
        if time.monotonic() > deadline:
            fail("no %s within %d s" % (what, limit_s))
        time.sleep(POLL_S)


def is_in(Atspi, node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:
        return False


class Run:
    """scripts/run as a process group of its own, with the simulator's control endpoint."""

    def __init__(self, bin_dir, work):
        self.bin_dir = bin_dir
        self.work = work
        self.run_dir = os.path.join(work, "run")
        self.log_path = os.path.join(work, "run.log")
        self.proc = None
        self.public_port = None
        self.main_port = None

    def start(self):
        env = dict(os.environ)
        env.update({
            "QX_BIN_DIR": self.bin_dir,
            "QX_RUN_DIR": self.run_dir,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        # The program's own folders (instance lock, browser profile, settings) stay inside this run.
        for var, sub in (("TEMP", "tmp"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
            env[var] = os.path.join(self.work, sub)
            os.makedirs(env[var], exist_ok=True)
        # The downloads folder (Documents/Downloads) inside this run, with one file waiting in it.
        docs = os.path.join(self.work, "docs")
        os.makedirs(os.path.join(docs, "Downloads"), exist_ok=True)
        with open(os.path.join(docs, "Downloads", WAITING_FILE), "wb") as f:
            f.write(b"%PDF-1.4\n" + b"0" * 4096)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="%s"\n' % docs)
        # The running programs the per-app page lists (the fake tool plays PowerShell).
        control = os.path.join(self.run_dir, "runner", "fake-control")
        os.makedirs(control, exist_ok=True)
        with open(os.path.join(control, "powershell.conf"), "w") as f:
            f.write("stdout=" + "\\n".join("%s|C:\\\\Programs\\\\%s" % (exe, exe) for exe in PROGRAMS) + "\\n\n")
        env.pop("QX_EXIT_AFTER_MS", None)
        env.pop("QX_STORE_DIR", None)
        self.logf = open(self.log_path, "wb")
        self.proc = subprocess.Popen([os.path.join(ROOT, "scripts", "run")], env=env, stdout=self.logf,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)

    def check_alive(self):
        if self.proc.poll() is not None:
            fail("scripts/run ended by itself (code %s)" % self.proc.returncode)

    def in_group(self, pid):
        try:
            return os.getpgid(pid) == self.proc.pid
        except (ProcessLookupError, PermissionError):
            return False

    def ports(self):
        path = os.path.join(self.run_dir, "sim-ports.json")
        try:
            with open(path) as f:
                line = f.readline()
            j = json.loads(line)
        except (OSError, ValueError):
            return False
        if j.get("event") != "listening" or not j.get("public"):
            return False
        self.public_port = int(j["public"])
        self.main_port = int(j.get("main") or 0) or None
        return True

    def sim_state(self):
        ctx = ssl.create_default_context(cafile=os.path.join(self.run_dir, "sim", "pki", "ca.crt"))
        url = "https://127.0.0.1:%d/_sim/state" % self.public_port
        with urllib.request.urlopen(url, context=ctx, timeout=5) as r:
            return json.loads(r.read())

    def control(self, path, body=None):
        """The simulator's control endpoint: GET, or POST with a JSON body."""
        ctx = ssl.create_default_context(cafile=os.path.join(self.run_dir, "sim", "pki", "ca.crt"))
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("https://127.0.0.1:%d%s" % (self.public_port, path), data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=ctx, timeout=5) as r:
            return json.loads(r.read())

    def api(self, path, body, device, token=None):
        """One call of the backend's API as another client would make it; its data, or the run fails."""
        if not self.main_port:
            fail("the simulator's ports line gives no main port")
        ctx = ssl.create_default_context(cafile=os.path.join(self.run_dir, "sim", "pki", "ca.crt"))
        headers = {"Content-Type": "application/json", "deviceId": device}
        if token:
            headers["Authorization"] = "Bearer " + token
        req = urllib.request.Request("https://127.0.0.1:%d/quorvex/api%s" % (self.main_port, path),
                                     data=json.dumps(body).encode(), headers=headers)
        try:
            with urllib.request.urlopen(req, context=ctx, timeout=5) as r:
                reply = json.loads(r.read())
        except urllib.error.HTTPError as e:
            fail("the simulator refused %s: %s %s" % (path, e.code, e.read()[:300]))
        if not reply.get("success"):
            fail("the simulator refused %s: %s" % (path, reply))
        return reply.get("data") or {}

    def accounts(self):
        """The accounts as the simulator keeps them (its accounts file)."""
        try:
            with open(os.path.join(self.run_dir, "sim", "accounts.json")) as f:
                return json.load(f).get("users", [])
        except (OSError, ValueError):
            return []

    def program_device(self):
        """The program's device: the one device of the one account it signed in to without one."""
        anonymous = [u for u in self.accounts() if u.get("anonymous")]
        if len(anonymous) != 1 or len(anonymous[0].get("devices", [])) != 1:
            return None
        return anonymous[0]["devices"][0].get("id")

    def devices_of_account(self):
        """The devices of the program's account once it has the road's e-mail address."""
        for u in self.accounts():
            if u.get("email") == EMAIL:
                return [d.get("name") or d.get("id") for d in u.get("devices", [])]
        return None

    def stop(self):
        kill_group(self.proc)
        if getattr(self, "logf", None):
            self.logf.close()

    def log_tail(self, n=60):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-n:])
        except OSError:
            return "(no log)"


def find_app(Atspi, run):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and run.in_group(app.get_process_id()):
                return app
        except Exception:
            continue
    return None


IPV4 = re.compile(r"\b(\d{1,3}(?:\.\d{1,3}){3})\b")


def road(Atspi, run, tree_box):
    t0 = time.monotonic()
    step = lambda what: log("%5.1f s  %s" % (time.monotonic() - t0, what))

    wait_for("simulator ports line", run.ports, APPEAR_S, run)
    app = wait_for("program on the accessibility bus", lambda: find_app(Atspi, run), APPEAR_S, run)
    tree = Tree(Atspi, app)
    tree_box.append(tree)
    step("program %r (pid %d) on the bus" % (app.get_name(), app.get_process_id()))

    def one(what, roles, name=None, match=None, limit_s=STEP_S):
        return wait_for(what, lambda: tree.find(roles, name, match), limit_s, run)[0]

    def headline(text):
        return one("headline %r" % text, LABEL, text)

    def power(name, description):
        # The power button and the Connect tab share a name: the role tells them apart.
        return one("power button %r (%r)" % (name, description), BUTTON, name,
                   lambda n: (n.get_description() or "") == description)

    cont = one("%r button" % CONTINUE_ANON, BUTTON, CONTINUE_ANON, limit_s=APPEAR_S)
    step("login screen")
    press(cont, "the %r button" % CONTINUE_ANON)

    off = power(POWER_OFF, NOT_CONNECTED)
    headline(NOT_CONNECTED)
    step("connect screen, not connected")
    before = run.sim_state()
    if before.get("tunnel"):
        fail("the simulator has a tunnel up before the power button was pressed: %s" % before)
    press(off, "the power button")

    # Up: the headline and the button say so, and the simulator has the tunnel.
    headline(PROTECTED)
    power(POWER_ON, PROTECTED)
    state = run.sim_state()
    if not state.get("tunnel"):
        fail("the headline says %r but the simulator has no tunnel: %s" % (PROTECTED, state))
    exit_ip = state.get("egressIp", "")
    if not IPV4.fullmatch(exit_ip):
        fail("the simulator gives no exit address: %s" % state)
    step("protected; the simulator's exit address is %s" % exit_ip)

    # The IP box: a text whose name is the address and whose description is its label.
    box = one("IP box reading %s" % exit_ip, LABEL, exit_ip, lambda n: (n.get_description() or "").startswith(NEW_IP))
    step("IP box %r: %r" % (box.get_description(), box.get_name()))

    # The bottom tabs, each opened through its own action.
    for name in TABS[1:] + TABS[:1]:
        tab = one("%r tab" % name, TAB, name)
        press(tab, "the %r tab" % name)
        if name == BROWSER:
            close_browser(tree, run, one, step)
            continue
        one("%r tab selected" % name, TAB, name, lambda n: is_in(Atspi, n, Atspi.StateType.SELECTED))
        # The tab's page, not only the tab, changed: the power button shows on the connect page alone.
        on_connect = name == TABS[0]
        wait_for("the power button %s on the %s page" % ("shown" if on_connect else "hidden", name),
                 lambda: bool(tree.find(BUTTON, POWER_ON)) == on_connect, STEP_S, run)
        step("%s tab open" % name)

    on = power(POWER_ON, PROTECTED)
    press(on, "the power button")
    headline(NOT_CONNECTED)
    power(POWER_OFF, NOT_CONNECTED)
    after = wait_for("the simulator's tunnel down", lambda: (lambda s: s if not s.get("tunnel") else None)(run.sim_state()),
                     STEP_S, run)
    step("not connected; simulator tunnel %r" % after.get("tunnel"))
    by_keyboard(Atspi, tree, run, one, step)


# Keysyms for the keys the road presses.
KEYS = {"Tab": 0xFF09, "Return": 0xFF0D, "space": 0x20, "Escape": 0xFF1B}


def key(Atspi, name):
    if not Atspi.generate_keyboard_event(KEYS[name], None, Atspi.KeySynthType.SYM):
        fail("the %s key could not be synthesised" % name)
    time.sleep(0.05)


def focused(tree):
    """The focused element. A web page's document says it is focused inside its own tree
    whatever has the program's focus: a control that says so too is the one."""
    found = [node for node, _ in tree.nodes() if is_in(tree.Atspi, node, tree.Atspi.StateType.FOCUSED)]
    for node in found:
        try:
            if not (node.get_role_name() or "").startswith("document"):
                return node
        except Exception:
            continue
    return found[0] if found else None


def describe(node):
    if node is None:
        return "nothing"
    try:
        return "%s %r" % (node.get_role_name(), node.get_name())
    except Exception:
        return "a gone element"


def tab_to(Atspi, tree, run, what, pred):
    """Tab until the focused element satisfies pred; each press waits until the focus moved."""
    now = focused(tree)
    for _ in range(KEY_STEPS):
        if now is not None and pred(now):
            return now
        before = describe(now)
        key(Atspi, "Tab")
        deadline = time.monotonic() + STEP_S
        while True:
            run.check_alive()
            now = focused(tree)
            if now is not None and (describe(now) != before or pred(now)):
                break
            if time.monotonic() > deadline:
                fail("Tab moved no focus from %s while looking for %s" % (before, what))
            time.sleep(POLL_S)
    fail("%s not reached by %d Tab presses (last: %s)" % (what, KEY_STEPS, describe(now)))


def focus_window(Atspi, node):
    """Gives the window the X input focus, as a window manager does when it is chosen.

    Qt takes no keys from focus that follows the pointer, and this X server has no
    window manager: the pointer rests on the window, and the window under it gets
    the focus through Xlib (ctypes, no extra package).
    """
    import ctypes
    ext = node.get_extents(Atspi.CoordType.SCREEN)
    if ext.width <= 0 or ext.height <= 0:
        fail("the window has no extent on the screen: %s" % ext)
    Atspi.generate_mouse_event(ext.x + ext.width // 2, ext.y + ext.height // 2, "abs")
    time.sleep(0.2)
    try:
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    except OSError as e:
        fail("libX11 could not be loaded: %s" % e)
    win = ctypes.c_ulong
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = win
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryPointer.argtypes = [ctypes.c_void_p, win, ctypes.POINTER(win), ctypes.POINTER(win)] + \
        [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, win, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        fail("the X display could not be opened")
    try:
        root_ret, child = win(), win()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        x11.XQueryPointer(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(root_ret), ctypes.byref(child),
                          *[ctypes.byref(i) for i in ints], ctypes.byref(mask))
        if not child.value:
            fail("no window under the pointer at the program's window")
        x11.XSetInputFocus(dpy, child, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def named(text):
    return lambda n: (n.get_name() or "") == text


def by_keyboard(Atspi, tree, run, one, step):
    windows = [n for n, depth in tree.nodes() if depth == 1]
    if not windows:
        fail("the program shows no window")
    focus_window(Atspi, windows[0])
    checked = lambda n: is_in(Atspi, n, Atspi.StateType.CHECKED)

    # Game mode: the account tab, its row, the page's switch, one game, Save.
    press(one("%r tab" % ACCOUNT, TAB, ACCOUNT), "the %r tab" % ACCOUNT)
    row = tab_to(Atspi, tree, run, "the %r row" % GAME_MODE,
                 lambda n: n.get_role_name() in BUTTON and (n.get_name() or "").startswith(GAME_MODE))
    key(Atspi, "Return")
    switch = one("the %r switch" % GAME_MODE, CHECK, GAME_MODE)
    step("game mode page by keyboard from %s" % describe(row))
    tab_to(Atspi, tree, run, "the %r switch" % GAME_MODE, lambda n: n.get_role_name() in CHECK and named(GAME_MODE)(n))
    key(Atspi, "space")
    wait_for("the %r switch on" % GAME_MODE, lambda: checked(switch), STEP_S, run)
    game = tab_to(Atspi, tree, run, "a game's check box",
                  lambda n: n.get_role_name() in CHECK and not named(GAME_MODE)(n))
    game_name = describe(game)
    key(Atspi, "space")
    wait_for("%s ticked" % game_name, lambda: checked(game), STEP_S, run)
    tab_to(Atspi, tree, run, "the %r button" % SAVE, lambda n: n.get_role_name() in BUTTON and named(SAVE)(n))
    key(Atspi, "Return")
    one("the %r message" % GAME_SAVED, None, GAME_SAVED)
    step("game mode on with %s, saved by keyboard" % game_name)
    wait_for("the game mode page closed", lambda: not tree.find(CHECK, GAME_MODE), STEP_S, run)

    # The chosen protocol: its page lists the choices; the checked one is the automatic choice.
    press(one("the %r row" % PROTOCOL, BUTTON, match=lambda n: (n.get_name() or "").startswith(PROTOCOL)),
          "the %r row" % PROTOCOL)
    chosen = one("the checked protocol", RADIO, match=checked)
    if not (chosen.get_name() or "").startswith(PROTO_AUTO):
        fail("the protocol read as chosen is %s, not %r" % (describe(chosen), PROTO_AUTO))
    step("chosen protocol: %s" % describe(chosen))
    key(Atspi, "Escape")
    wait_for("the protocol page closed", lambda: not tree.find(RADIO), STEP_S, run)

    # The chosen location: the automatic card on the servers tab is the checked choice.
    press(one("%r tab" % SERVERS, TAB, SERVERS), "the %r tab" % SERVERS)
    card = one("the %r card read as chosen" % RECOMMENDED, RADIO,
               match=lambda n: (n.get_name() or "").startswith(RECOMMENDED) and
               is_in(Atspi, n, Atspi.StateType.CHECKED), limit_s=2 * STEP_S)
    step("chosen location: %s" % describe(card))

    remove_a_device(Atspi, tree, run, one, step)
    tick_a_program(Atspi, tree, run, one, step)
    browser_by_keyboard(Atspi, tree, run, one, step)

    # A language by keyboard: the account tab's row, then the row of the language.
    press(one("%r tab" % ACCOUNT, TAB, ACCOUNT), "the %r tab" % ACCOUNT)
    tab_to(Atspi, tree, run, "the %r row" % LANGUAGE,
           lambda n: n.get_role_name() in BUTTON and (n.get_name() or "").startswith(LANGUAGE))
    key(Atspi, "Return")
    one("the language page", RADIO, GERMAN)
    tab_to(Atspi, tree, run, "the %r row" % GERMAN, lambda n: n.get_role_name() in RADIO and named(GERMAN)(n))
    key(Atspi, "Return")
    one("the %r tab after choosing %s" % (ACCOUNT_DE, GERMAN), TAB, ACCOUNT_DE)
    step("language chosen by keyboard: the tabs read %r" % ACCOUNT_DE)


def focus_named(tree, roles, name, description=None):
    """The focused element when it is of roles and named name (and described so): else None."""
    now = focused(tree)
    try:
        if now is None or now.get_role_name() not in roles or (now.get_name() or "") != name:
            return None
        if description is not None and (now.get_description() or "") != description:
            return None
        return now
    except Exception:
        return None


def give_a_second_device(run, step):
    """The simulator gives the program's account a second device, as the account's owner would:
    an e-mail address linked to it, then a phone signed in to that address by QR code."""
    device = run.program_device()
    if not device:
        fail("the simulator knows no account of the program's device (%s)" % run.accounts())
    token = run.api("/user/v2/auth/anonymousUser", {"deviceId": device}, device)["accessToken"]
    run.api("/user/v2/auth/otp/send", {"email": EMAIL, "lang": "en"}, device)
    otp = run.control("/_sim/otp?email=" + urllib.parse.quote(EMAIL))
    run.api("/user/v3/auth/link-email", {"id": otp["id"], "code": otp["code"]}, device, token)
    phone = run.api("/user/v2/auth/anonymousUser", {"deviceId": PHONE_ID, "deviceName": PHONE, "deviceType": "ios"},
                    PHONE_ID)["accessToken"]
    code = run.api("/user/v3/qrcode/generate", {"deviceName": PHONE, "deviceType": "ios"}, PHONE_ID, phone)["code"]
    approved = run.control("/_sim/qr/approve", {"code": code, "email": EMAIL})
    if approved.get("status") != "verified":
        fail("the simulator did not sign the phone in: %s" % approved)
    devices = run.devices_of_account()
    if not devices or PHONE not in devices:
        fail("the account's devices are %s, without %r" % (devices, PHONE))
    step("the account has the devices %s" % devices)


def remove_a_device(Atspi, tree, run, one, step):
    """The other device removed through its dialog by Enter; the focus stays on the page, and goes
    back to the row that opened it when the page closes."""
    give_a_second_device(run, step)
    press(one("%r tab" % ACCOUNT, TAB, ACCOUNT), "the %r tab" % ACCOUNT)
    tab_to(Atspi, tree, run, "the %r row" % DEVICES,
           lambda n: n.get_role_name() in BUTTON and (n.get_name() or "").startswith(DEVICES))
    key(Atspi, "Return")
    one("the %r button of %s" % (REMOVE, PHONE), BUTTON, REMOVE, lambda n: (n.get_description() or "") == PHONE)
    tab_to(Atspi, tree, run, "the %r button of %s" % (REMOVE, PHONE),
           lambda n: n.get_role_name() in BUTTON and named(REMOVE)(n) and (n.get_description() or "") == PHONE)
    key(Atspi, "Return")
    one("the %r dialog" % REMOVE_Q, DIALOG, REMOVE_Q)
    # The dialog's own button has the focus: Enter presses it.
    wait_for("the focus on the dialog's %r button" % REMOVE, lambda: focus_named(tree, BUTTON, REMOVE, ""), STEP_S, run)
    key(Atspi, "Return")
    wait_for("%s removed in the simulator" % PHONE, lambda: PHONE not in (run.devices_of_account() or [PHONE]), STEP_S, run)
    wait_for("the dialog closed and the row gone",
             lambda: not tree.find(DIALOG, REMOVE_Q) and
             not tree.find(BUTTON, REMOVE, lambda n: (n.get_description() or "") == PHONE), STEP_S, run)
    left = wait_for("the focus on the devices page", lambda: focused(tree), STEP_S, run)
    step("device %r removed by Enter in its dialog; the focus on %s" % (PHONE, describe(left)))
    key(Atspi, "Escape")
    back = wait_for("the focus back on the %r row" % DEVICES,
                    lambda: (lambda f: f if f is not None and (f.get_name() or "").startswith(DEVICES) else None)(
                        focused(tree)), STEP_S, run)
    step("the devices page closed: the focus is back on %s" % describe(back))


def tick_a_program(Atspi, tree, run, one, step):
    """A program ticked on the per-app page: the list is built again, the focus stays on its box."""
    tab_to(Atspi, tree, run, "the %r row" % PER_APP,
           lambda n: n.get_role_name() in BUTTON and (n.get_name() or "").startswith(PER_APP))
    key(Atspi, "Return")
    master = one("the %r switch" % PER_APP, CHECK, PER_APP)
    one("a listed program", CHECK, match=lambda n: any((n.get_name() or "").startswith(p) for p in PROGRAMS))
    tab_to(Atspi, tree, run, "the %r switch" % PER_APP, lambda n: n.get_role_name() in CHECK and named(PER_APP)(n))
    key(Atspi, "space")
    wait_for("the %r switch on" % PER_APP, lambda: is_in(Atspi, master, Atspi.StateType.CHECKED), STEP_S, run)
    box = tab_to(Atspi, tree, run, "a program's check box",
                 lambda n: n.get_role_name() in CHECK and any((n.get_name() or "").startswith(p) for p in PROGRAMS))
    program = box.get_name() or ""
    key(Atspi, "space")
    ticked = wait_for("%r ticked" % program,
                      lambda: tree.find(CHECK, program, lambda n: is_in(Atspi, n, Atspi.StateType.CHECKED)), STEP_S, run)
    held = wait_for("the focus still on %r" % program, lambda: focus_named(tree, CHECK, program), STEP_S, run)
    if not is_in(Atspi, held, Atspi.StateType.CHECKED):
        fail("the focus is on %s, which is not ticked" % describe(held))
    step("program %r ticked by Space; the focus stayed on it (%d such box)" % (program, len(ticked)))
    key(Atspi, "Escape")
    wait_for("the per-app page closed", lambda: not tree.find(CHECK, PER_APP), STEP_S, run)


def browser_by_keyboard(Atspi, tree, run, one, step):
    """The browser by Tab: a tab chip, the VPN banner, the downloads button, then a download row."""
    press(one("%r tab" % BROWSER, TAB, BROWSER), "the %r tab" % BROWSER)
    one("the browser's address field", TEXT_FIELD, ADDRESS_HINT)
    wait_for("the bottom bar hidden under the browser", lambda: not tree.find(TAB, BROWSER), STEP_S, run)
    chip = tab_to(Atspi, tree, run, "a tab chip", lambda n: n.get_role_name() in TAB)
    step("tab chip by Tab: %s" % describe(chip))
    banner = tab_to(Atspi, tree, run, "the VPN banner",
                    lambda n: n.get_role_name() in BUTTON and (n.get_description() or "").startswith(VPN_OFF))
    step("VPN banner by Tab: %s, %r" % (describe(banner), banner.get_description()))
    tab_to(Atspi, tree, run, "the %r button" % DOWNLOADS, lambda n: n.get_role_name() in BUTTON and named(DOWNLOADS)(n))
    key(Atspi, "Return")
    row = tab_to(Atspi, tree, run, "the download row of %s" % WAITING_FILE,
                 lambda n: n.get_role_name() in BUTTON and named(WAITING_FILE)(n))
    if DONE not in (row.get_description() or ""):
        fail("the download row reads %r, without %r" % (row.get_description(), DONE))
    step("download row by Tab: %s, %r" % (describe(row), row.get_description()))
    press(one("%r button" % CLOSE_BROWSER, BUTTON, CLOSE_BROWSER), "the %r button" % CLOSE_BROWSER)
    one("the bottom bar back after the browser", TAB, BROWSER)


def close_browser(tree, run, one, step):
    """The browser opens over the shell: its address field shows, the bottom bar does not; its close button leaves it."""
    one("the browser's address field", TEXT_FIELD, ADDRESS_HINT)
    wait_for("the bottom bar hidden under the browser", lambda: not tree.find(TAB, BROWSER), STEP_S, run)
    step("browser open")
    press(one("%r button" % CLOSE_BROWSER, BUTTON, CLOSE_BROWSER), "the %r button" % CLOSE_BROWSER)
    one("the bottom bar back after the browser", TAB, BROWSER)
    step("browser closed")


def all_text(node):
    parts = []
    for v in (node.get_name(), node.get_description(), text_of(node)):
        if v:
            parts.append(v)
    if "Value" in interfaces(node):
        try:
            parts.append(str(ATSPI.Value.get_current_value(node)))
        except Exception:
            pass
    return " ".join(parts)


def carries(node, text):
    try:
        return text in (node.get_name() or "", text_of(node) or "", node.get_description() or "")
    except Exception:
        return False


def inner(args):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    global ATSPI
    ATSPI = Atspi
    address = check_a11y_bus()
    log("accessibility bus at %s" % address)
    Atspi.init()
    Atspi.set_timeout(5000, 15000)
    run = Run(args.bin_dir, args.work)
    tree_box = []
    run.start()
    try:
        road(Atspi, run, tree_box)
        log("road done")
        return 0
    except RoadError as e:
        log("FAILED: %s" % e)
        if tree_box:
            log("the program's tree:\n%s" % tree_box[0].dump())
        log("scripts/run's output (last lines):\n%s" % run.log_tail())
        return 1
    finally:
        run.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True, help="the built programs (quorvex_app, qx_backend_sim, qx_faketool, data/)")
    p.add_argument("--keep", help="make the work folder here and keep it")
    p.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--work", help=argparse.SUPPRESS)
    args = p.parse_args()
    try:
        return inner(args) if args.inner else outer(args)
    except RoadError as e:
        log("FAILED: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
