#!/usr/bin/env python3
"""End-to-end tests of the program start on the GTK desktop, under Xvfb.

Each test makes a course folder in a temporary directory, writes its movies with e2e_tool (the
project's SWF writer), runs the real start there and looks at what a user would see: the window's
geometry and pixels, the message boxes, and the settings file (read back through the store).

usage: e2e_test.py START E2E_TOOL VELMORA_CFG PLAYER_PROBE [unittest args]
"""
import contextlib
import http.server
import os
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

START = None
TOOL = None
CFG = None
CHECK = None  # velmora-check, beside velmora-cfg
PROBE = None
SCREEN = (1024, 768)
NO_MOVIE = "Базовый файл start.swf не был найден!"
NO_PLAYER = "Не установлен Flash Player. Необходимо произвести установку!"
WAIT = 60  # seconds: the limit for anything the program does by itself
LOAD_PATIENCE_S = 20  # how long the program waits for a page's movie to start


def until(what, check, timeout=WAIT, every=0.1, process=None):
    """Polls check() until it returns something true; fails the test after timeout, saying what
    the program (a Course) was doing then."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            report = "\n" + process.report() if process else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{report}")
        time.sleep(every)


def process_state(pid):
    """A process's name, state and CPU time as /proc tells them, with its children's."""
    def one(p):
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
        except OSError:
            return None
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu = (int(fields[11]) + int(fields[12])) / ticks
        return f"{p} {name}: state {fields[0]}, {cpu:.1f} s of CPU", int(fields[1])

    lines = []
    here = one(pid)
    if here:
        lines.append(here[0])
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            child = one(int(entry))
            if child and child[1] == pid:
                lines.append("  child " + child[0])
    return lines


def screen_report(display):
    """The windows shown on the display, each with its place and the colour at its centre: a
    movie that plays shows its own colours there, a page without one black."""
    try:
        raw = x(display, "import", "-window", "root", "-depth", "8", "rgb:-", check=False,
                binary=True)
        lines = []
        for window in x(display, "xdotool", "search", "--onlyvisible", "--name", ".",
                        check=False).split():
            name = x(display, "xdotool", "getwindowname", window, check=False).strip()
            geometry = x(display, "xdotool", "getwindowgeometry", window, check=False)
            at = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
            size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            if not (at and size):
                continue
            left, top, width, height = (int(v) for v in (*at.groups(), *size.groups()))
            cx = min(max(left + width // 2, 0), SCREEN[0] - 1)
            cy = min(max(top + height // 2, 0), SCREEN[1] - 1)
            colour = Screenshot(raw, SCREEN[0])[cx, cy] if raw else "unknown"
            lines.append(f"window {window} {name!r} at {left},{top} {width}x{height}, "
                         f"colour {colour} at its centre")
        return lines or ["no window shown"]
    except Exception as error:  # a report must not hide the failure it reports
        return [f"the screen could not be read: {error}"]


class Xvfb:
    def __init__(self, width, height):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def x(display, *command, check=True, binary=False):
    env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
    result = subprocess.run(command, env=env, capture_output=True, text=not binary, timeout=30)
    if check and result.returncode != 0:
        raise AssertionError(f"{command} failed: {result.stderr}")
    return result.stdout


class Course:
    """A course folder with its data folder, and the program running in it."""

    def __init__(self, test, movie=None, start=None, parent=None, data=True):
        self.test = test
        self.folder = tempfile.mkdtemp(prefix="velmora-e2e-", dir=parent)
        if data:
            os.mkdir(os.path.join(self.folder, "data"))
        if movie:
            self.movie(*movie)
        self.start = start or START
        self.process = None
        self.log = None

    def tool(self, *args):
        result = subprocess.run([TOOL, *args], cwd=self.folder, capture_output=True, text=True,
                                timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"e2e_tool {args} failed: {result.stderr}")
        return result.stdout.strip()

    def movie(self, kind, *args):
        """Writes the start movie; the program will have marked the old one read-only."""
        path = os.path.join(self.folder, "start.swf")
        if os.path.exists(path):
            os.chmod(path, 0o644)
        self.tool("movie", kind, "start.swf", *args)

    def run(self, *args, cwd=None, **env):
        """Starts the program in the course folder, or in cwd with args naming the course."""
        if self.log:
            self.log.close()
        self.log = open(os.path.join(self.folder, "start.log"), "w")
        env = dict(os.environ, **{"DISPLAY": self.test.display,
                                  "XDG_RUNTIME_DIR": self.test.runtime,
                                  "XDG_DATA_HOME": self.test.data_home, **env})
        self.process = subprocess.Popen([self.start, *args], cwd=cwd or self.folder, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def wait_exit(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {WAIT} s\n" + self.report())

    def report(self):
        """What the program was doing: its state and its children's, and its output."""
        if self.process is None:
            return "the program was not started"
        code = self.process.poll()
        if code is not None:
            state = [f"the program had ended with status {code}"]
        else:
            state = process_state(self.process.pid) or ["the program's state is unknown"]
        state += screen_report(self.test.display)
        return "\n".join(state) + "\nits output:\n" + (self.output() if self.log else "")

    def traced(self):
        """The lines of the trace (run with --trace), without their times."""
        return [line.split("] ", 1)[1] for line in self.output().splitlines()
                if line.startswith("[") and "] " in line]

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        if self.log:
            self.log.close()
        # The program marks the course files read-only; the folder must still go.
        for root, dirs, files in os.walk(self.folder):
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        shutil.rmtree(self.folder, ignore_errors=True)

    def settings_exist(self):
        return os.path.exists(os.path.join(self.folder, "data", "res.cfg"))

    def results(self):
        return self.tool("results")

    def record(self):
        """The result list as stored, or None while there is no settings file."""
        return self.results() if self.settings_exist() else None

    def stored_size(self):
        return self.tool("size")


def close(colour, expected, tolerance=24):
    return all(abs(a - e) <= tolerance for a, e in zip(colour, expected))


class Screenshot:
    def __init__(self, data, width):
        self.data = data
        self.width = width

    def __getitem__(self, at):
        px, py = at
        i = (py * self.width + px) * 3
        return tuple(self.data[i:i + 3])


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.courses = []

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(*SCREEN)
        cls.display = cls.xvfb.display
        # The programs' runtime folder, where each course's lock is: the killed ones leave
        # theirs here, not in the user's.
        cls.runtime = tempfile.mkdtemp(prefix="velmora-runtime-")
        # The user's data folder, where the pupil's copies of read-only courses go.
        cls.data_home = tempfile.mkdtemp(prefix="velmora-data-")

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        shutil.rmtree(cls.runtime, ignore_errors=True)
        shutil.rmtree(cls.data_home, ignore_errors=True)

    def course(self, movie=None, start=None, parent=None, data=True):
        course = Course(self, movie, start, parent, data)
        self.addCleanup(course.stop)
        self.running = course
        self.courses.append(course)
        return course

    @contextlib.contextmanager
    def case(self, **params):
        """A subtest whose courses end with it, failed or not: a window left open by a failed
        case would stand in for the next case's."""
        first = len(self.courses)
        with self.subTest(**params):
            try:
                yield
            finally:
                for course in self.courses[first:]:
                    course.stop()

    def until(self, what, check, timeout=WAIT, every=0.1):
        return until(what, check, timeout, every, getattr(self, "running", None))

    def main_window(self):
        """The id of the program's main window (caption "Velmora"), once it is mapped."""
        def find():
            out = x(self.display, "xdotool", "search", "--onlyvisible", "--name", "^Velmora$",
                    check=False)
            ids = out.split()
            return ids[0] if ids else None
        return self.until("the main window", find)

    def frame_extents(self, window):
        """The window manager's frame around the window: left, right, top, bottom."""
        prop = x(self.display, "xprop", "-id", window, "_NET_FRAME_EXTENTS", check=False)
        if "=" not in prop:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in prop.split("=", 1)[1].split(","))

    def geometry(self, window):
        """The window's outer rectangle, the window manager's frame included."""
        info = x(self.display, "xwininfo", "-id", window)
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        left, right, top, bottom = self.frame_extents(window)
        return (values["Absolute upper-left X"] - left, values["Absolute upper-left Y"] - top,
                values["Width"] + left + right, values["Height"] + top + bottom)

    def wait_geometry(self, expected):
        window = self.main_window()
        self.until(f"the window at {expected}", lambda: self.geometry(window) == expected)
        return window

    def screenshot(self):
        """The whole screen; shot[x, y] is the colour there as (r, g, b)."""
        raw = os.path.join(tempfile.gettempdir(), f"velmora-shot-{os.getpid()}.rgb")
        try:
            x(self.display, "import", "-window", "root", "-depth", "8", "rgb:" + raw)
            with open(raw, "rb") as f:
                return Screenshot(f.read(), SCREEN[0])
        finally:
            if os.path.exists(raw):
                os.remove(raw)

    def assertColour(self, actual, expected, tolerance=24):
        self.assertTrue(close(actual, expected, tolerance), f"colour {actual} is not {expected}")

    def stable_screenshot(self, what):
        """A screenshot once the screen has stopped changing: the movie's frames are done."""
        shots = [self.screenshot()]

        def settled():
            time.sleep(0.3)
            shots.append(self.screenshot())
            return shots[-1].data == shots[-2].data
        self.until(what, settled)
        return shots[-1]

    def message_box(self, text):
        """The window of the message box that shows text."""
        def find():
            tree = x(self.display, "xwininfo", "-root", "-children")
            for line in tree.splitlines():
                line = line.strip()
                if not line.startswith("0x"):
                    continue
                window = line.split()[0]
                prop = x(self.display, "xprop", "-notype", "-id", window, "_VELMORA_TEXT",
                         check=False)
                if "=" in prop and text in prop.split("=", 1)[1]:
                    return window
            return None
        return self.until(f'the message "{text}"', find)

    def press_ok(self, window):
        x(self.display, "xdotool", "windowfocus", "--sync", window)
        x(self.display, "xdotool", "key", "--window", window, "Return")


class PlayerBackend(DesktopTest):
    def test_flashvars_reach_the_movie_at_load_and_while_it_runs(self):
        course = self.course(("echo",))
        result = subprocess.run([PROBE, "start.swf"], cwd=course.folder, capture_output=True,
                                text=True, timeout=WAIT,
                                env=dict(os.environ, DISPLAY=self.display))
        self.assertEqual(result.returncode, 0, result.stderr)
        # URL-decoded, as FlashVars are: set before the load, then set while the movie runs.
        lines = result.stdout.splitlines()
        expected = ["first set before", "ask ", "second set while running"]
        if "failed: " not in result.stderr:
            self.assertEqual(lines, expected, result.stderr)
            return
        # The engine now and then traps as Ruffle starts, and the player gets a new page: the
        # movie plays again from the start, with the value set so far as its FlashVars.
        self.assertEqual((lines[:1], lines[-2:]), (expected[:1], expected[1:]), result.stderr)
        self.assertLessEqual(set(lines), set(expected) | {"first set while running"},
                             result.stderr)


class RoundTrip(DesktopTest):
    def test_six_commands_reach_the_launcher_and_replies_reach_the_movie(self):
        # SWF 6 to 10 alike; one compressed.
        for version, compression in (("8", "none"), ("6", "none"), ("10", "zlib")):
            with self.case(version=version):
                course = self.course(("roundtrip", "7", "1024", version, compression))
                self.assertEqual(course.run().wait_exit(), 0, course.output())
                # screen_mode=2 after "1024", res_str=yes, result_str empty: nothing stored yet.
                self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
                self.assertEqual(course.stored_size(), "976,768")

                # A second run lists the first record back to the movie.
                course.movie("roundtrip", "8", "800", version, compression)
                self.assertEqual(course.run().wait_exit(), 0, course.output())
                listing = course.results()
                self.assertTrue(listing.startswith("7^1-2;7^2-yes;7^3-;8^1-1;8^2-yes;8^3-7"),
                                listing)


    def test_a_reply_in_cyrillic_reaches_the_movie_and_comes_back_whole(self):
        course = self.course(("cyrillic",))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        shown = subprocess.run([CFG, "show"], cwd=course.folder, capture_output=True, text=True,
                               timeout=30).stdout
        self.assertIn("4=1;Жук^x", shown)
        # The list the movie got, "4^1-Жук;", saved back as the movie received it.
        self.assertIn("5=2;4^1-Жук;", shown)


class Geometry(DesktopTest):
    CASES = [
        # stored size, command, outer geometry (x, y, w, h), screen mode, windowed
        (None, "800", (134, 84, 756, 600), "1", True),
        (None, "1024", (24, 0, 976, 768), "2", True),
        (None, "full", (0, 0, 1024, 768), "3", False),
        (("0", "0"), "800", (134, 84, 756, 600), "1", True),
        (("0", "0"), "1024", (24, 0, 976, 768), "2", True),
        (("976", "768"), "full", (0, 0, 1024, 768), "3", False),
    ]

    def test_each_size_command_in_both_styles(self):
        for stored, command, expected, mode, windowed in self.CASES:
            with self.case(stored=stored, command=command):
                course = self.course(("size", "1", command))
                if stored:
                    course.tool("store-size", *stored)
                course.run()
                self.until("the size mode's record", lambda: course.results() != "")
                self.assertEqual(course.results(), f"1^1-{mode};")
                self.wait_geometry(expected)
                shot = self.screenshot()
                left, top, width, height = expected
                caption = shot[left + width // 3, top + 3 + 9]
                if windowed:
                    # Our caption bar, a blue gradient, over the top of the window.
                    self.assertGreater(caption[2], caption[0] + 40, caption)
                else:
                    # No caption, and the movie over all but the 1-pixel border.
                    self.assertColour(shot[width // 2, height - 12], (0x20, 0x60, 0xC0))
                    self.assertColour(shot[width - 1, height // 2], (0, 0, 0), 8)
                course.stop()


class WithWindowManager:
    """Mixed into a test class: a window manager (openbox) runs on its display, which places
    and decorates windows itself unless told otherwise."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        env = dict(os.environ, DISPLAY=cls.display)
        cls.wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        until("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x(
            cls.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), timeout=20)

    @classmethod
    def tearDownClass(cls):
        cls.wm.terminate()
        cls.wm.wait(timeout=10)
        super().tearDownClass()


class GeometryWithWindowManager(WithWindowManager, Geometry):
    """The same placements with a window manager running."""

    CASES = [case for case in Geometry.CASES if case[0] in (None, ("0", "0"))][1:5]

    def wm_state(self, window):
        return x(self.display, "xprop", "-id", window, "_NET_WM_STATE")

    def test_a_window_gets_the_managers_frame_and_keeps_its_outer_size(self):
        for size, outer in (("800", (134, 84, 756, 600)), ("1024", (24, 0, 976, 768))):
            with self.case(size=size):
                course = self.course(("size", "1", size))
                course.run()
                until("the size mode's record", lambda: course.results() != "")
                window = self.wait_geometry(outer)
                left, right, top, bottom = self.frame_extents(window)
                # The manager's title bar, not ours: our client area is all the rest.
                self.assertGreater(top, 0)
                inner = x(self.display, "xwininfo", "-id", window)
                self.assertIn(f"Width: {outer[2] - left - right}", inner)
                self.assertIn(f"Height: {outer[3] - top - bottom}", inner)
                course.stop()

    def test_full_screen_is_the_window_managers_too_and_ends_on_the_way_back(self):
        # Full screen tells the window manager, so that no panel stays on top.
        course = self.course(("size", "1", "full"))
        course.run()
        until("the size mode's record", lambda: course.results() != "")
        window = self.wait_geometry((0, 0, 1024, 768))
        until("full screen for the window manager",
              lambda: "_NET_WM_STATE_FULLSCREEN" in self.wm_state(window), timeout=10)
        course.stop()

        # From full screen back to a window: no longer full screen for it either.
        course = self.course(("size", "1", "800"))
        course.tool("store-size", "0", "0")
        course.run()
        until("the size mode's record", lambda: course.results() != "")
        window = self.wait_geometry((134, 84, 756, 600))
        until("a window again for the window manager",
              lambda: "_NET_WM_STATE_FULLSCREEN" not in self.wm_state(window), timeout=10)
        self.assertEqual(self.geometry(window), (134, 84, 756, 600))


def lock_name(folder):
    """The name of a course folder's lock: FNV-1a of its real path."""
    value = 0xcbf29ce484222325
    for byte in folder.encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"course-{value:016x}.lock"


class SingleWindow(DesktopTest):
    """One window per course folder: a second start brings the first window to the front."""

    def visible_windows(self):
        out = x(self.display, "xdotool", "search", "--onlyvisible", "--name", "^Velmora$",
                check=False)
        return out.split()

    def assertInFront(self, window):
        # Without a window manager: the top of the stacking order (xwininfo lists it first),
        # and the keyboard.
        def front():
            tree = x(self.display, "xwininfo", "-root", "-children")
            ours = [line.split()[0] for line in tree.splitlines()
                    if line.strip().startswith("0x") and '"Velmora"' in line]
            focus = x(self.display, "xdotool", "getwindowfocus", check=False).strip()
            return ours and int(ours[0], 16) == int(window) and focus == str(int(window))
        until("the first window in front", front, timeout=10)

    def wait_window_of(self, course, before):
        """The window that course's start added to those visible before."""
        def new():
            added = [w for w in self.visible_windows() if w not in before]
            return added[0] if added else None
        window = until("the course's window", new)
        del course
        return window

    def bring_to_front(self, window):
        x(self.display, "xdotool", "windowraise", window)
        x(self.display, "xdotool", "windowfocus", "--sync", window)

    def test_a_second_start_brings_the_course_to_the_front_and_ends(self):
        first = self.course(("still",))
        first.run()
        first_window = self.wait_window_of(first, [])
        other = self.course(("still",))
        other.run()
        other_window = self.wait_window_of(other, [first_window])

        # The same course named by its folder from elsewhere, by its start.swf, or started in
        # it: the first window comes to the front, and no third one opens.
        for args, cwd in (((first.folder,), "/"),
                          ((os.path.join(first.folder, "start.swf"),), "/"), ((), first.folder)):
            with self.case(args=args):
                self.bring_to_front(other_window)
                self.assertInFront(other_window)
                again = Course(self, start=first.start)
                self.addCleanup(again.stop)
                again.run("--trace", *args, cwd=cwd)
                self.assertEqual(again.wait_exit(), 0, again.output())
                self.assertIn("the course already plays: its window comes to the front",
                              again.output())
                self.assertInFront(first_window)
                self.assertEqual(sorted(self.visible_windows()),
                                 sorted([first_window, other_window]))
        self.assertIsNone(first.process.poll())
        self.assertIsNone(other.process.poll())

        # Once the course has ended, it starts again.
        first.process.kill()
        first.process.wait(timeout=10)
        first.movie("exit")
        self.assertEqual(first.run("--trace").wait_exit(), 0, first.output())

    def test_a_runtime_folder_that_cannot_hold_locks_still_lets_one_start_play(self):
        # The runtime folder is a file, or open to other users: both starts meet in the cache.
        scratch = tempfile.mkdtemp(prefix="velmora-e2e-folders-")
        self.addCleanup(shutil.rmtree, scratch, True)
        plain = os.path.join(scratch, "plain")
        with open(plain, "w") as f:
            f.write("")
        shared = os.path.join(scratch, "shared")
        os.makedirs(os.path.join(shared, "velmora"))
        os.chmod(os.path.join(shared, "velmora"), 0o777)
        for runtime in (plain, shared):
            with self.case(runtime=runtime):
                folders = {"XDG_RUNTIME_DIR": runtime,
                           "XDG_CACHE_HOME": tempfile.mkdtemp(dir=scratch)}
                first = self.course(("still",))
                first.run(**folders)
                window = self.wait_window_of(first, [])
                again = Course(self, start=first.start)
                self.addCleanup(again.stop)
                again.run("--trace", first.folder, cwd="/", **folders)
                self.assertEqual(again.wait_exit(), 0, again.output())
                self.assertIn("the course already plays: its window comes to the front",
                              again.output())
                self.assertEqual(self.visible_windows(), [window])
                first.stop()
                self.until("the window gone", lambda: self.visible_windows() == [])

    def test_the_window_has_our_icon_and_name(self):
        course = self.course(("still",))
        course.run()
        window = self.main_window()
        sizes = x(self.display, "xprop", "-id", window, "_NET_WM_ICON")
        for size in ("32 x 32", "64 x 64", "128 x 128"):
            self.assertIn(f"Icon ({size})", sizes)
        self.assertIn('"velmora", "Velmora"', x(self.display, "xprop", "-id", window, "WM_CLASS"))


class SingleWindowWithWindowManager(WithWindowManager, SingleWindow):
    def bring_to_front(self, window):
        x(self.display, "xdotool", "windowactivate", "--sync", window)

    def assertInFront(self, window):
        # The window manager makes it the active window.
        def active():
            out = x(self.display, "xprop", "-root", "_NET_ACTIVE_WINDOW")
            return out.strip().endswith(hex(int(window)))
        until("the window manager's active window", active, timeout=10)


class Trace(DesktopTest):
    """What --trace (or VELMORA_TRACE=1) shows a course maker, on standard error."""

    def test_commands_replies_loads_and_refusals(self):
        course = self.course(("roundtrip", "7", "1024"))
        # Under the C locale, a language Ruffle takes.
        self.assertEqual(course.run("--trace", LANGUAGE="", LC_ALL="C").wait_exit(), 0,
                         course.output())
        lines = course.traced()
        self.assertEqual(lines[0], "player page language en-US")
        for line in ('load "/course/start.swf"',
                     'command set_screen_size "1024"', 'command get_screen_size ""',
                     'reply "screen_mode=2"', 'command check_player ""', 'reply "res_str=yes"',
                     'reply "result_str="', 'command save_results "7;3;2;yes;"',
                     'command app_exit ""'):
            self.assertIn(line, lines)
        self.assertLess(lines.index('command get_screen_size ""'),
                        lines.index('reply "screen_mode=2"'))

        # A start movie that links out of the course is refused; the page speaks the language
        # of the system's locale.
        outside = tempfile.mkdtemp(prefix="velmora-outside-")
        self.addCleanup(shutil.rmtree, outside, True)
        course.tool("movie", "still", os.path.join(outside, "movie.swf"))
        os.chmod(os.path.join(course.folder, "start.swf"), 0o644)
        os.remove(os.path.join(course.folder, "start.swf"))
        os.symlink(os.path.join(outside, "movie.swf"), os.path.join(course.folder, "start.swf"))
        course.run("--trace", LANGUAGE="", LC_ALL="", LC_MESSAGES="", LANG="ru_RU.UTF-8")
        until("the refusal", lambda: 'refused "/course/start.swf": no such file, or outside its '
              'folder' in course.traced())
        self.assertEqual(course.traced()[0], "player page language ru-RU, ru")
        course.process.kill()
        course.process.wait(timeout=10)
        os.remove(os.path.join(course.folder, "start.swf"))

        # Commands the launcher does not know.
        course.movie("echo")
        course.run("--trace")
        until("the unknown commands", lambda: 'command second "": unknown, ignored'
              in course.traced())
        self.assertIn('command first "": unknown, ignored', course.traced())

    def test_the_player_code_comes_from_the_page_process(self):
        # Read in the page's own process; fetched over the program's scheme only when asked to.
        course = self.course(("roundtrip", "7", "800"))
        for fetch, loads in (("", False), ("1", True)):
            env = {"VELMORA_WASM_FETCH": fetch} if fetch else {}
            self.assertEqual(course.run("--trace", **env).wait_exit(), 0, course.output())
            fetched = [line for line in course.traced()
                       if line.startswith('load "/ruffle/') and line.endswith('.wasm"')]
            self.assertEqual(bool(fetched), loads, course.output())
            self.assertIn('command app_exit ""', course.traced())

    def test_a_start_movie_that_is_no_movie(self):
        course = self.course()
        with open(os.path.join(course.folder, "start.swf"), "w") as f:
            f.write("a text file, not a movie\n")
        course.run("--trace")
        until("the failed load", lambda: any(
            line.startswith("failed: the movie does not read as a Flash movie")
            for line in course.traced()))

    def test_no_trace_unless_asked(self):
        course = self.course(("roundtrip", "7", "800"))
        self.assertEqual(course.run(VELMORA_TRACE="0").wait_exit(), 0, course.output())
        self.assertEqual(course.traced(), [])


class Pixels(DesktopTest):
    def test_the_movie_fills_the_client_area(self):
        course = self.course(("still",))
        course.run()
        window = self.wait_geometry((134, 84, 756, 600))
        self.assertTrue(window)
        # The movie's panel in the middle of the client area, its background beside it.
        cx, cy = 134 + 756 // 2, 84 + 3 + 19 + (600 - 25) // 2
        panel = (0xF0, 0xA0, 0x20)
        shot = self.until("the movie's panel in the middle of the window",
                     lambda: (lambda s: s if close(s[cx, cy], panel) else None)(self.screenshot()))
        self.assertColour(shot[134 + 3 + 10, 84 + 3 + 19 + 400], (0x20, 0x60, 0xC0))

    def test_the_lean_engine_settings_change_no_more_than_anti_aliasing(self):
        # The client area drawn with the program's settings and with the engine's defaults: a
        # pixel may differ only where both pictures have an edge (text, the panel's rim).
        area = [(gx, gy) for gx in range(134 + 3, 134 + 753) for gy in range(84 + 22, 84 + 597)]
        panel = (0xF0, 0xA0, 0x20)
        cx, cy = 134 + 756 // 2, 84 + 3 + 19 + (600 - 25) // 2
        shots = []
        for env in ({},
                    {"VELMORA_COMPOSITING": "1", "VELMORA_OMG_JIT": "1", "VELMORA_LATE_LOAD": "1",
                     "VELMORA_EVERY_FRAME": "1"}):
            course = self.course(("still",))
            course.run(**env)
            self.wait_geometry((134, 84, 756, 600))
            until("the movie's panel", lambda: close(self.screenshot()[cx, cy], panel))
            time.sleep(1)  # the text fields' first frames
            shots.append(self.screenshot())
            course.stop()
        lean, default = shots

        def edge(shot, px, py):
            around = [shot[px + dx, py + dy] for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
            return any(not close(c, around[0], 24) for c in around)

        changed = [(px, py) for px, py in area if not close(lean[px, py], default[px, py], 24)]
        # An edge in one picture and none in the other is a thing drawn or lost, not its rim.
        self.assertEqual([at for at in changed if not (edge(lean, *at) and edge(default, *at))], [])
        self.assertLess(len(changed), len(area) // 100)

    def test_a_picture_that_changes_after_a_still_spell_is_drawn(self):
        # The movie (756 x 600, shown whole in the 750 x 575 client area) stands still for a
        # second and a half, then moves its red square right and turns its panel green.
        course = self.course(("changes",))
        course.run()
        self.wait_geometry((134, 84, 756, 600))
        scale = min(750 / 756, 575 / 600)

        def at(shot, mx, my):
            return shot[round(134 + 3 + (750 - 756 * scale) / 2 + mx * scale),
                        round(84 + 22 + my * scale)]

        blue, red = (0x20, 0x60, 0xC0), (0xE0, 0x20, 0x20)
        orange, green = (0xF0, 0xA0, 0x20), (0x20, 0xC0, 0x40)
        self.until("the still picture",
                   lambda: close(at(self.screenshot(), 185, 300), orange)
                   and close(at(self.screenshot(), 475, 300), red))
        self.until("the changed picture", lambda: close(at(self.screenshot(), 185, 300), green))
        after = self.stable_screenshot("the changed picture, still again")
        self.assertColour(at(after, 185, 300), green)
        self.assertColour(at(after, 635, 300), red)
        self.assertColour(at(after, 430, 300), blue)

    def test_a_right_click_opens_no_menu(self):
        course = self.course(("still",))
        course.run()
        self.wait_geometry((134, 84, 756, 600))
        px, py = 134 + 3 + 40, 84 + 3 + 19 + 380  # the movie's background, left of its panel
        self.until("the movie", lambda: close(self.screenshot()[px, py], (0x20, 0x60, 0xC0)))
        before = self.stable_screenshot("the movie's last frame")
        x(self.display, "xdotool", "mousemove", str(px), str(py), "click", "3")
        # Time for a menu to open, then a look once nothing moves any more.
        time.sleep(1)
        after = self.stable_screenshot("the screen after the click")
        changed = [(gx, gy) for gx in range(140, 884, 16) for gy in range(110, 680, 16)
                   if not close(before[gx, gy], after[gx, gy], 8)]
        self.assertEqual(changed, [])


class Keyboard(DesktopTest):
    def test_the_movie_has_the_keyboard_from_the_start(self):
        course = self.course(("keys",))
        course.run()
        self.wait_geometry((134, 84, 756, 600))
        # No click first; the pointer is outside the window.
        x(self.display, "xdotool", "mousemove", "1020", "760")

        def typed():
            x(self.display, "xdotool", "key", "a")
            return course.results()
        self.assertEqual(self.until("the key in the movie", typed, every=1), "9^1-65;")


class Closing(DesktopTest):
    def test_closing_stores_the_size_and_the_next_start_restores_it(self):
        course = self.course(("size", "1", "1024"))
        course.run()
        self.until("the size mode's record", lambda: course.results() != "")
        window = self.wait_geometry((24, 0, 976, 768))
        # The close button at the right end of our caption bar.
        x(self.display, "xdotool", "mousemove", str(24 + 976 - 3 - 10), str(0 + 3 + 9), "click", "1")
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.stored_size(), "976,768")
        del window

        course.movie("still")
        course.run()
        self.wait_geometry((24, 0, 976, 768))

    def test_ending_in_full_screen_starts_the_next_run_in_full_screen(self):
        course = self.course(("size", "1", "full", "8", "none", "exit"))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.stored_size(), "0,0")
        course.movie("still")
        course.run()
        self.wait_geometry((0, 0, 1024, 768))

    def test_sigterm_and_sigint_close_the_course_as_its_window_would(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.case(signal=sig.name):
                course = self.course(("size", "1", "1024"))
                locks = os.path.join(self.runtime, "velmora")
                before = set(os.listdir(locks)) if os.path.isdir(locks) else set()
                course.run()
                self.wait_geometry((24, 0, 976, 768))
                self.until("the size mode's record", lambda: course.results() != "")
                course.process.send_signal(sig)
                self.assertEqual(course.wait_exit(), 0, course.output())
                self.assertEqual(course.stored_size(), "976,768")
                # The course's lock went with the orderly end.
                self.assertEqual(set(os.listdir(locks)), before)
                self.assertNotIn("ALSA lib", course.output())
                course.stop()

    def test_a_signal_while_a_box_waits_ends_the_program(self):
        course = self.course()
        course.run(course.folder)
        self.message_box(NO_MOVIE)
        course.process.send_signal(signal.SIGTERM)
        self.assertEqual(course.wait_exit(), 1, course.output())
        self.assertFalse(course.settings_exist())


class Results(DesktopTest):
    """Where the course cannot keep the results itself, they are kept all the same."""

    LESSONS = "1^1-yes;2^1-hello there;3^1-1;"

    def test_a_course_without_a_data_folder_gets_one(self):
        course = self.course(("roundtrip", "7", "1024"), data=False)
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
        self.assertEqual(course.stored_size(), "976,768")
        self.assertNotIn("Unable to write", course.output())

    def read_only(self, course):
        """The course folder on read-only media: a read-only bind mount of it."""
        if os.geteuid() != 0:
            self.skipTest("a read-only mount needs root")
        mount = tempfile.mkdtemp(prefix="velmora-ro-")
        subprocess.run(["mount", "--bind", course.folder, mount], check=True)
        self.addCleanup(shutil.rmtree, mount, True)
        # Lazily: the engine's processes may still be leaving it.
        self.addCleanup(subprocess.run, ["umount", "-l", mount], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", mount], check=True)
        return mount

    def cfg(self, *args, cwd):
        result = subprocess.run([CFG, *args], cwd=cwd, capture_output=True, text=True,
                                timeout=30, env=dict(os.environ, XDG_DATA_HOME=self.data_home))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_read_only_course_opens_its_lessons_and_keeps_the_results_in_the_pupils_copy(self):
        course = self.course()
        # start.swf opens its lessons from data\ and saves a record from each.
        course.tool("movie", "course", "start.swf", "10")
        mount = self.read_only(course)
        course.run(cwd=mount)
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertNotIn("Unable to write", course.output())
        copies = os.path.join(self.data_home, "velmora", "courses")
        [copy] = os.listdir(copies)
        settings = os.path.join(copies, copy, "data", "res.cfg")
        self.assertTrue(copy.startswith(os.path.basename(mount) + "-"), copy)
        said = [line for line in course.output().splitlines() if line.startswith("start: ")]
        self.assertEqual(said, [f"start: the course folder {mount} cannot be written: "
                                f"the results are kept in {settings}"])
        self.assertFalse(course.settings_exist())
        # The tool, run in the course or pointed at it, reads the pupil's copy.
        self.assertEqual(self.cfg("results", cwd=mount), f"result_str={self.LESSONS}\n")
        self.assertEqual(self.cfg("--file", mount, "read-size", cwd="/"), "756 600\n")
        rows = self.cfg("export", copies, cwd="/").splitlines()
        self.assertEqual(rows[0], "file,record,item,answer,details")
        self.assertEqual(len(rows), 4, rows)
        # The next start plays on from the same copy, with its saved size.
        course.movie("size", "1", "1024")  # in the folder behind the mount
        course.run(cwd=mount)
        self.wait_geometry((24, 0, 976, 768))
        self.until("the size mode's record",
                   lambda: "1^1-2" in self.cfg("results", cwd=mount))
        course.process.send_signal(signal.SIGTERM)
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(self.cfg("read-size", cwd=mount), "976 768\n")


class Confinement(DesktopTest):
    def test_the_movie_reaches_neither_the_network_nor_files_outside_the_course(self):
        hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                body = b"leak1=yes&leak2=yes"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        url = f"http://127.0.0.1:{server.server_address[1]}/probe"
        # The file beside the course in a folder of this test's own: other runs may be probing.
        parent = tempfile.mkdtemp(prefix="velmora-e2e-outside-")
        self.addCleanup(shutil.rmtree, parent, True)
        course = self.course(("probe", url, "velmora://app/course/%2E%2E/outside.txt"),
                             parent=parent)
        with open(os.path.join(parent, "outside.txt"), "w") as f:
            f.write("leak1=yes&leak2=yes")
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(hits, [])
        self.assertEqual(course.results(), "5^1-undefined;5^2-undefined;")

    def test_relative_paths_that_climb_out_of_the_course_are_refused(self):
        # As above: beside the course in a folder of this test's own, not in the shared /tmp.
        parent = tempfile.mkdtemp(prefix="velmora-e2e-outside-")
        self.addCleanup(shutil.rmtree, parent, True)
        course = self.course(("probe", "../outside.txt", "data\\..\\..\\outside.txt"),
                             parent=parent)
        with open(os.path.join(parent, "outside.txt"), "w") as f:
            f.write("leak1=yes&leak2=yes")
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "5^1-undefined;5^2-undefined;")


class Script(DesktopTest):
    def test_a_movie_runs_no_script_in_the_page(self):
        # getURL("javascript:..."), the same as a form GET, and ExternalInterface.call with a
        # function's text: each would save a record of its own by posting the command itself.
        course = self.course(("script",))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        # The movie's own command and its reply still go through.
        self.assertEqual(course.results(), "6^1-yes;")


def loaded(pid, library):
    """Whether the process maps a file whose name has library in it."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return library in f.read()
    except OSError:
        return False


def proc_stat(pid):
    """A process's name and the fields after it in /proc/PID/stat, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def children(pid):
    """The running (not zombie) processes whose parent is pid, with their names."""
    found = []
    for entry in os.listdir("/proc"):
        stat = proc_stat(entry) if entry.isdigit() else None
        if stat and int(stat[1][1]) == pid and stat[1][0] != "Z":
            found.append((int(entry), stat[0]))
    return found


def web_processes(pid):
    """The web engine's page processes that the program started."""
    return [child for child, name in children(pid) if name.startswith("WebKitWebProces")]


class Crash(DesktopTest):
    LOST = "Flash Player аварийно завершил работу. Программа будет закрыта."

    def start_and_kill(self, course, killed=()):
        """Waits for the movie's record, removes it, and kills the page's process."""
        until("the size mode's record", lambda: course.record() == "1^1-2;", process=course)
        os.remove(os.path.join(course.folder, "data", "res.cfg"))
        victims = until("the web process", lambda: [p for p in web_processes(course.process.pid)
                                                    if p not in killed], process=course)
        for victim in victims:
            os.kill(victim, signal.SIGKILL)
        return victims

    def test_a_dead_web_process_plays_the_movie_again_in_the_same_window(self):
        course = self.course(("size", "1", "1024"))
        course.run("--trace")
        self.wait_geometry((24, 0, 976, 768))
        self.start_and_kill(course)
        # The movie plays again and its commands are answered.
        until("the record of the movie played again", lambda: course.record() == "1^1-2;",
              process=course)
        window = self.wait_geometry((24, 0, 976, 768))
        x(self.display, "xdotool", "mousemove", str(24 + 976 - 3 - 10), str(0 + 3 + 9), "click", "1")
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.stored_size(), "976,768")
        del window

    def stall(self, course, spared=()):
        """Stops the page's new process as soon as it is there: it never asks for the movie."""
        stalled = until("the web process", lambda: [p for p in web_processes(course.process.pid)
                                                    if p not in spared],
                        every=0.005, process=course)
        for victim in stalled:
            os.kill(victim, signal.SIGSTOP)
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in stalled
                                 if os.path.exists(f"/proc/{p}")])
        return stalled

    def test_a_web_process_that_stalls_before_the_movie_is_replaced(self):
        course = self.course(("size", "1", "1024"))
        course.run("--trace")
        stalled = self.stall(course)
        until("the record of the movie played in a new web process",
              lambda: course.record() == "1^1-2;", process=course)
        # A process of its own plays it (the stopped one cannot end until it runs again).
        self.assertTrue([p for p in web_processes(course.process.pid) if p not in stalled])

    def test_a_page_that_stalls_after_a_crash_is_given_another_one(self):
        # A stall is the engine's, not a crash: it does not count toward the second death.
        course = self.course(("size", "1", "1024"))
        course.run("--trace")
        self.stall(course, self.start_and_kill(course))
        until("the record of the movie played in a third web process",
              lambda: course.record() == "1^1-2;", process=course)

    def test_a_player_that_runs_no_frame_is_given_another_page(self):
        # On its first page the movie holds back its frames for a minute (as the player answers
        # a script that waits by counting the time) while the page goes on: after 20 s the page
        # gives up on it, and the movie, played again with the replies so far, goes straight on.
        course = self.course(("frozen",))
        self.assertEqual(course.run("--trace").wait_exit(), 0, course.output())
        self.assertTrue(course.results().startswith("8^1-"), course.output())
        traced = course.traced()
        self.assertEqual([line for line in traced if line.startswith("failed: ")],
                         ["failed: the player stopped (no frame for 20 s)"], course.output())
        self.assertEqual(traced.count('load "/course/start.swf"'), 2, course.output())

    def test_a_web_process_that_dies_again_ends_the_program_with_a_message(self):
        course = self.course(("size", "1", "1024"))
        course.run("--trace")
        self.wait_geometry((24, 0, 976, 768))
        first = self.start_and_kill(course)
        self.start_and_kill(course, first)
        box = self.message_box(self.LOST)
        self.press_ok(box)
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.stored_size(), "976,768")

    def test_a_page_that_dies_before_its_movie_plays_ends_the_program_with_a_message(self):
        # The second death comes while the new page's load is still watched: the watch ends
        # with the player, and the box stays the last word past the watch's patience.
        course = self.course(("size", "1", "1024"))
        course.run("--trace")
        first = self.start_and_kill(course)

        # Once the process has loaded the program's module it is set up (killed before, it takes
        # the engine down with it), and its movie is some tenths of a second away. On a busy
        # machine that process may die by itself first: the same second death, which this test
        # has then no need to cause.
        def next_page():
            found = [p for p in web_processes(course.process.pid)
                     if p not in first and loaded(p, "velmora-page")]
            deaths = course.traced().count("failed: the player's process ended")
            return found or deaths > 1

        second = until("the next web process, set up", next_page, every=0.005, process=course)
        second = second if second is not True else []
        for victim in second:
            os.kill(victim, signal.SIGKILL)
        box = self.message_box(self.LOST)
        time.sleep(LOAD_PATIENCE_S + 3)
        self.assertEqual([p for p in web_processes(course.process.pid)
                          if p not in first + second], [])
        self.press_ok(box)
        self.assertEqual(course.wait_exit(), 0, course.output())


def alive(pid):
    """Whether the process runs: neither gone nor a zombie waiting to be reaped."""
    stat = proc_stat(pid)
    return stat is not None and stat[1][0] != "Z"


def tree_memory(pid):
    """The proportional set size of the program and its children, in KiB."""
    total = 0
    for p in [pid] + [child for child, _ in children(pid)]:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            pass
    return total


class PeakMemory:
    """Samples the tree_memory of a running program until stopped; peak is the largest."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.done.wait(0.05):
            self.peak = max(self.peak, tree_memory(self.pid))

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak


def zlib_bomb(declared, zeros):
    """A compressed movie that declares `declared` bytes and inflates to `zeros` more."""
    import struct
    import zlib
    packer = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    body = b"".join(packer.compress(chunk) for _ in range(zeros >> 20)) + packer.flush()
    return b"CWS\x0a" + struct.pack("<I", declared) + body


class Hostile(DesktopTest):
    """What a course no one on the project wrote, or a worn school PC, may hold."""

    ERROR_SCREEN = (253, 109, 60)  # Ruffle's own error screen, halfway down its left side
    TOO_LARGE = "res.cfg is too large"  # xprop shows the backslash before it doubled

    def playing_peak(self, course):
        """The peak memory of the course's run from its start to 4 s after its window shows."""
        course.run()
        sampler = PeakMemory(course.process.pid)
        self.main_window()
        time.sleep(4)
        peak = sampler.stop()
        course.stop()
        self.until("the window gone", lambda: not x(self.display, "xdotool", "search",
                                                     "--onlyvisible", "--name", "^Velmora$",
                                                     check=False).split())
        return peak

    def test_movies_over_the_bound_are_refused_and_the_player_says_so(self):
        import struct
        # A normal course's peak first, on this machine as it is now.
        baseline = self.playing_peak(self.course(("still",)))

        def write(path, data, size=None):
            with open(path, "wb") as f:
                f.write(data)
            if size:
                os.truncate(path, size)

        hostile = {
            "a zlib bomb": (zlib_bomb(4096, 512 << 20),),
            "a claim of 3.75 GiB": (b"FWS\x08" + struct.pack("<I", 0xF0000000) + bytes(64),),
            "a sparse 1 GiB file": (b"FWS\x08" + struct.pack("<I", 1 << 30), 1 << 30),
        }
        for name, movie in hostile.items():
            with self.case(movie=name):
                course = self.course()
                write(os.path.join(course.folder, "start.swf"), *movie)
                course.run("--trace")
                sampler = PeakMemory(course.process.pid)
                self.until("the refusal", lambda: any(
                    line.startswith('refused "/course/start.swf": too large for the player (')
                    for line in course.traced()))
                # The player's own screen says it could not load the movie.
                shot = self.until("the player's error screen", lambda: (
                    lambda s: s if close(s[134 + 20, 395], self.ERROR_SCREEN, 40) else None)(
                        self.screenshot()))
                self.assertTrue(shot)
                time.sleep(1)
                peak = sampler.stop()
                self.assertIsNone(course.process.poll())
                self.assertLessEqual(peak, 1.5 * baseline,
                                     f"peak {peak} KiB against a normal course's {baseline} KiB")
                course.stop()

    def test_a_movie_over_the_bound_in_a_level_leaves_the_course_playing(self):
        course = self.course(("forger",))
        forger = os.path.join(course.folder, "data", "forger.swf")
        with open(forger, "wb") as f:
            f.write(zlib_bomb(4096, 128 << 20))
        self.assertEqual(course.run("--trace").wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
        self.assertTrue(any(line.startswith('refused "/course/data/forger.swf": too large')
                            for line in course.traced()), course.output())

    def test_a_settings_file_over_the_bound_is_named_left_alone_and_the_course_plays(self):
        course = self.course(("still",))
        settings = os.path.join(course.folder, "data", "res.cfg")
        with open(settings, "wb") as f:
            f.write(b"\x5a" * 100)
        os.truncate(settings, (16 << 20) + 1)
        before = os.stat(settings)
        course.run()
        self.press_ok(self.message_box(self.TOO_LARGE))
        # The course plays in the default size.
        self.wait_geometry((134, 84, 756, 600))
        after = os.stat(settings)
        self.assertEqual((after.st_size, after.st_mtime_ns), (before.st_size, before.st_mtime_ns))
        with open(settings, "rb") as f:
            self.assertEqual(f.read(100), b"\x5a" * 100)
        course.stop()

        # One just within the bound is read, and costs the process tree little.
        baseline = self.playing_peak(self.course(("still",)))
        largest = self.course(("still",))
        with open(os.path.join(largest.folder, "data", "res.cfg"), "wb") as f:
            f.write(os.urandom((16 << 20) - 1))
        peak = self.playing_peak(largest)
        self.assertLessEqual(peak, 1.5 * baseline,
                             f"peak {peak} KiB against a normal course's {baseline} KiB")

    def test_a_fifo_in_place_of_the_players_webassembly_does_not_hang_the_page(self):
        prefix = tempfile.mkdtemp(prefix="velmora-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        program = os.path.join(prefix, "start")
        shutil.copy(START, program)
        here = os.path.dirname(START)
        shutil.copytree(os.path.join(here, "page-process"), os.path.join(prefix, "page-process"))
        ruffle = os.path.join(prefix, "ruffle")
        shutil.copytree(os.path.join(here, "ruffle"), ruffle)
        for name in os.listdir(ruffle):
            if name.endswith(".wasm"):
                os.remove(os.path.join(ruffle, name))
                os.mkfifo(os.path.join(ruffle, name))
        course = self.course(("still",), start=program)
        course.run("--trace")
        # Neither the page's process nor the server waits for a writer: the page asks the server,
        # which refuses it, and the player cannot start. That is a load that does not get going,
        # as one whose WebAssembly traps as it starts: two new pages, then the box and a normal
        # end, not the player's error screen for ever.
        self.until("the refused WebAssembly", lambda: any(
            line.startswith('refused "/ruffle/') and line.endswith('.wasm": no such file, or '
                                                                  'outside its folder')
            for line in course.traced()))
        self.press_ok(self.message_box(Crash.LOST))
        self.assertEqual(course.wait_exit(), 0, course.output())
        failures = [line for line in course.traced()
                    if line.startswith("failed: the player stopped (Failed to begin SWF load")]
        self.assertEqual(len(failures), 3, course.output())

    def test_missing_names_in_a_folder_of_300000_entries_keep_the_window_answering(self):
        course = self.course(("misses",))
        data = os.path.join(course.folder, "data")
        for i in range(300000):
            os.close(os.open(os.path.join(data, f"entry-{i:06d}.txt"), os.O_CREAT | os.O_WRONLY))
        self.assertEqual(course.run("--trace").wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "8^1-1;")

        def at(line):
            return float(line[1:line.index("]")])
        lines = [line for line in course.output().splitlines() if line.startswith("[")]
        misses = [at(line) for line in lines if "issing-" in line and "refused" in line]
        self.assertEqual(len(misses), 30, course.output())
        reply = [at(line) for line in lines if 'reply "screen_mode=1"' in line]
        # The reply to the command the movie sent after its 30 loads, from the first miss on. A
        # scan of the folder for each miss took 3.3 s here; what a miss costs is the lookup
        # benchmark's to measure, and this bound leaves room for a machine under load.
        self.assertLessEqual(reply[0] - misses[0], 2.0, course.output())

    def test_only_the_programs_own_host_is_served(self):
        other, port = "velmora://other/course/data/vars.txt", "velmora://app:8080/course/data/vars.txt"
        course = self.course(("probe", other, port))
        with open(os.path.join(course.folder, "data", "vars.txt"), "w") as f:
            f.write("leak1=yes&leak2=yes")
        self.assertEqual(course.run("--trace").wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "5^1-undefined;5^2-undefined;")
        for url in (other, port):
            self.assertIn(f'refused "{url}": not the program\'s own host', course.traced())

    def test_the_web_processes_end_within_2_s_of_the_program_killed(self):
        course = self.course(("still",))
        course.run()
        self.main_window()
        engine = self.until("the web engine's processes", lambda: [
            pid for pid, name in children(course.process.pid) if name.startswith("WebKit")]
            if any(name.startswith("WebKitWebProces")
                   for _, name in children(course.process.pid)) else None)
        course.process.kill()
        course.process.wait(timeout=10)
        killed = time.monotonic()
        while time.monotonic() - killed < 2 and any(alive(p) for p in engine):
            time.sleep(0.02)
        self.assertEqual([p for p in engine if alive(p)], [])

    def test_a_link_planted_at_the_lock_stops_the_course_with_a_message(self):
        course = self.course(("still",))
        folder = os.path.join(self.runtime, "velmora")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        target = os.path.join(course.folder, "target.txt")
        with open(target, "w") as f:
            f.write("kept")
        lock = os.path.join(folder, lock_name(os.path.realpath(course.folder)))
        os.symlink(target, lock)
        self.addCleanup(os.remove, lock)
        course.run("--trace")
        box = self.message_box("The course cannot start: it cannot be locked against a second "
                               "start")
        self.press_ok(box)
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertIn("the course does not start: " + lock + " is not a plain file of the user's",
                      course.output())
        self.assertNotIn('load "/course/start.swf"', course.output())
        with open(target) as f:
            self.assertEqual(f.read(), "kept")


class Messages(DesktopTest):
    def test_missing_start_movie(self):
        for language, line in (("C.UTF-8", "start: there is no start.swf in the course folder "),
                               ("ru_RU.UTF-8", "start: в папке курса ")):
            with self.case(language=language):
                course = self.course()
                course.run(course.folder, LANG=language, LC_ALL="", LC_MESSAGES="")
                box = self.message_box(NO_MOVIE)
                self.press_ok(box)
                self.assertEqual(course.wait_exit(), 1, course.output())
                self.assertEqual(self.own_lines(course), [line + course.folder + (
                    "" if language == "C.UTF-8" else " нет файла start.swf")])
                self.assertFalse(course.settings_exist())
                course.stop()

    def chooser(self):
        def find():
            ids = x(self.display, "xdotool", "search", "--onlyvisible", "--name",
                    "^Velmora: choose a course folder$", check=False).split()
            return ids[0] if ids else None
        return self.until("the folder chooser", find)

    def test_without_a_course_the_folder_chooser_starts_the_one_chosen(self):
        # Started from the menu, in a folder that holds no course.
        elsewhere = tempfile.mkdtemp(prefix="velmora-home-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        course = self.course(("roundtrip", "7", "1024"), data=False)
        course.run(cwd=elsewhere, LC_ALL="C.UTF-8")
        window = self.chooser()
        x(self.display, "xdotool", "windowfocus", "--sync", window)
        x(self.display, "xdotool", "key", "ctrl+l")
        x(self.display, "xdotool", "type", "--delay", "20", course.folder)
        time.sleep(0.5)
        x(self.display, "xdotool", "key", "Return")
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
        self.assertEqual(os.listdir(elsewhere), [])

        # Cancelled, it ends without a word.
        course.run(cwd=elsewhere, LC_ALL="C.UTF-8")
        window = self.chooser()
        x(self.display, "xdotool", "windowfocus", "--sync", window)
        x(self.display, "xdotool", "key", "Escape")
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(self.own_lines(course), [])

    def test_no_display(self):
        course = self.course(("still",))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([START], cwd=course.folder, env=dict(env, LC_ALL="C.UTF-8"),
                                capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(result.returncode, 1)
        self.assertIn("start: cannot open a display: DISPLAY is not set\n", result.stderr)

    def own_lines(self, course):
        """What the program itself wrote: the lines that begin with its name."""
        return [line for line in course.output().splitlines() if line.startswith("start: ")]

    def test_an_error_in_a_command_shows_the_error_box_and_the_program_runs_on(self):
        course = self.course(("bad-record",))
        course.run()
        box = self.message_box("'x' is not a valid integer value")
        self.assertIn('"Velmora"', x(self.display, "xprop", "-id", box, "WM_NAME"))
        # The movie's next command, app_exit, waits for the box.
        self.assertIsNone(course.process.poll())
        self.press_ok(box)
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.stored_size(), "756,600")
        self.assertEqual(course.results(), "")

    def test_player_files_in_the_share_folder_as_installed(self):
        prefix = tempfile.mkdtemp(prefix="velmora-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        os.makedirs(os.path.join(prefix, "bin"))
        program = os.path.join(prefix, "bin", "start")
        shutil.copy(START, program)
        shutil.copytree(os.path.join(os.path.dirname(START), "ruffle"),
                        os.path.join(prefix, "share", "velmora", "ruffle"))
        course = self.course(("roundtrip", "7", "1024"), start=program)
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")

    def test_missing_player_files(self):
        # The program alone, with no Ruffle files beside it or in a share folder above it.
        lonely = tempfile.mkdtemp(prefix="velmora-bin-")
        self.addCleanup(shutil.rmtree, lonely, True)
        program = os.path.join(lonely, "start")
        shutil.copy(START, program)
        course = self.course(("still",), start=program)
        course.run()
        box = self.message_box(NO_PLAYER)
        self.press_ok(box)
        self.assertEqual(course.wait_exit(), 1, course.output())
        self.assertEqual(self.own_lines(course), [
            f"start: the Ruffle player's files are missing from {lonely}/ruffle: reinstall velmora"])
        self.assertFalse(course.settings_exist())


class Courses(DesktopTest):
    """A course of several movies that find each other by relative paths, the Windows way too."""

    def test_lessons_in_other_levels_and_in_level_0_get_their_replies(self):
        for version in ("6", "10"):
            with self.case(version=version):
                course = self.course()
                # start.swf opens "Data\\Lesson1.swf" in level 1, which reads _level0.res_str,
                # loads "data\\vars.txt" and replaces level 0 with "data/lesson2.swf".
                course.tool("movie", "course", "start.swf", version)
                self.assertEqual(course.run().wait_exit(), 0, course.output())
                self.assertEqual(course.results(), "1^1-yes;2^1-hello there;3^1-1;")
                course.stop()


    def test_every_way_of_loading_finds_course_files_by_relative_windows_paths(self):
        # LoadVars, XML, MovieClipLoader, loadMovie into a clip, loadMovieNum into a level,
        # with "\\", "." and ".." steps and another letter case.
        course = self.course(("loads",))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(),
                         "9^1-hello there;9^2-page;9^3-child;9^4-child;9^5-child;")


class LoopsAndReloads(DesktopTest):
    """Movies that come back to their first frame, or load themselves again, keep one channel."""

    def test_a_movie_that_loops_gets_each_reply_once(self):
        # 60 loops before the command: once, each loop started a block of its own.
        course = self.course(("looping", "60"))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-1;7^2-yes;")

    def test_a_movie_that_reloads_itself_into_level_0_gets_each_reply_once(self):
        course = self.course(("reloading", "40"))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-1;7^2-yes;7^3-40;")

    def test_a_movie_that_comes_to_level_0_unloads_the_other_levels(self):
        course = self.course()
        course.tool("movie", "levels", "start.swf")
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        # The lesson's frames no longer run, and its variables are gone with it.
        self.assertEqual(course.results(), "8^1-0;8^2-undefined;")


class HiddenChannel(DesktopTest):
    # What Ruffle itself leaves for for..in to find, with or without the channel.
    PLAYER_GLOBALS = {"textRenderer", "o"}
    OWN_NAMES = {"names", "gnames", "waited", "step", "iv", "onData", "datas"}

    def names(self, text):
        return {n for n in text.split(",") if n and n != "$version"
                and not n.startswith("instance")}

    def test_the_movie_finds_nothing_of_the_channel_and_keeps_it_when_hostile(self):
        # SWF 8 three times: a replaced _root.__proto__ once made the player panic.
        for version in ("6", "8", "8", "8", "10"):
            with self.case(version=version):
                course = self.course(("hidden", version))
                self.assertEqual(course.run().wait_exit(), 0, course.output())
                records = course.results().split(";")
                # Interval id 1 and no onData call; _global and _root hold nothing of ours.
                self.assertEqual(records[0:2], ["6^1-1", "6^2-0"], records)
                self.assertEqual(self.names(records[2][len("6^3-"):]), self.PLAYER_GLOBALS)
                self.assertEqual(self.names(records[3][len("6^4-"):]),
                                 self.OWN_NAMES | {"screen_mode", "res_str"})
                # After __proto__, _global and the intervals were done away with.
                self.assertEqual(records[4], "7^1-yes", records)
                course.stop()

    def test_a_movie_asking_for_replies_itself_takes_none_from_the_course(self):
        # data/forger.swf in level 1 asks for replies over and over, with sequence numbers
        # of its own; the round trip in level 0 still gets every reply, in order.
        course = self.course(("forger",))
        self.assertEqual(course.run().wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")


class DamagedMovies(DesktopTest):
    def test_damaged_movies_that_the_player_plays_get_their_replies(self):
        for form, compression in (("long", "none"), ("short", "none"), ("tag-past-end", "none"),
                                  ("count", "none"), ("cut", "zlib")):
            with self.case(form=form):
                course = self.course(("roundtrip", "7", "1024", "8", compression))
                course.tool("damage", "start.swf", form)
                self.assertEqual(course.run().wait_exit(), 0, course.output())
                self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
                course.stop()


class Checker(DesktopTest):
    """velmora-check's reading of a course, against what the program does when it plays it."""

    def test_what_the_checker_finds_missing_the_player_is_refused(self):
        import json
        course = self.course()
        # start.swf opens "Data\\Lesson1.swf" (data/lesson1.swf), which loads "data\\vars.txt"
        # and then "data/lesson2.swf": that one is taken away.
        course.tool("movie", "course", "start.swf", "8")
        os.remove(os.path.join(course.folder, "data", "lesson2.swf"))
        checked = subprocess.run([CHECK, "--json", course.folder], capture_output=True,
                                 text=True, timeout=30)
        self.assertEqual(checked.returncode, 1, checked.stdout + checked.stderr)
        report = json.loads(checked.stdout)

        def spot(path):  # a request path in one spelling; the trace writes "\" as "\\"
            return re.sub(r"(\\|/|%5C)+", "/", path).lower()
        loads = [load for movie in report["movies"] for load in movie["loads"]]
        missing = {spot("/course/" + l["path"]) for l in loads if l["status"] == "missing"}
        found = {spot("/course/" + l["path"]) for l in loads if l["status"] != "missing"}
        self.assertEqual(missing, {"/course/data/lesson2.swf"})
        self.assertEqual(found, {"/course/data/lesson1.swf", "/course/data/vars.txt"})

        course.run("--trace")
        refused = lambda: {spot(line.split('"')[1]) for line in course.output().splitlines()
                           if '] refused "' in line}
        self.until("the refusal", lambda: refused() == missing)
        loaded = {spot(line.split('"')[1]) for line in course.output().splitlines()
                  if '] load "' in line}
        self.assertEqual(loaded - {"/course/start.swf"}, found)


class Demo(DesktopTest):
    def test_the_lesson_opens_saves_lists_and_goes_back(self):
        course = self.course()
        course.tool("demo")
        course.run()
        self.wait_geometry((134, 84, 756, 600))
        x(self.display, "xdotool", "mousemove", "1020", "760")

        def press(key, done):
            def attempt():
                x(self.display, "xdotool", "key", key)
                return done()
            until(f"key {key} to take effect", attempt, every=1)

        # "8" opens data\\demo1.swf in level 0; its "b" saves the answer 5 and lists the records.
        def answered():
            x(self.display, "xdotool", "key", "b")
            return course.results() == "2^1-5;"
        press("8", answered)
        # "z" goes back to the start movie, whose "6" saves the record in its input field.
        def saved():
            x(self.display, "xdotool", "key", "6")
            return course.results() == "2^1-5;1^1-5;1^2-7;"
        press("z", saved)
        x(self.display, "xdotool", "key", "0")
        self.assertEqual(course.wait_exit(), 0, course.output())


if __name__ == "__main__":
    START, TOOL, CFG, PROBE = (os.path.abspath(a) for a in sys.argv[1:5])
    CHECK = os.path.join(os.path.dirname(CFG), "velmora-check")
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
