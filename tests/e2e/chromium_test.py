#!/usr/bin/env python3
"""The player page with the WebView2 shim, in Debian's chromium, served by chromium_host (the
shared Ruffle host as the Windows front end serves it): a course's fscommands arrive in order
and the replies set for them reach the movie.

usage: chromium_test.py CHROMIUM_HOST E2E_TOOL RUFFLE_FOLDER [unittest args]
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HOST, TOOL, RUFFLE = (os.path.abspath(a) for a in sys.argv[1:4])
WAIT = 60

# What the launcher answers, as FlashVars text; get_uservars lists a record in Cyrillic,
# URL-encoded as the launcher sends it.
REPLIES = {
    "get_screen_size": "screen_mode=2",
    "check_player": "res_str=yes",
    "get_uservars": "result_str=4%5E1-%D0%96%D1%83%D0%BA%3B",
}


class Page:
    """chromium_host over a course folder, and chromium on its page."""

    def __init__(self, folder):
        self.lines = queue.Queue()
        self.host = subprocess.Popen([HOST, folder, RUFFLE, "start.swf"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     encoding="utf-8", bufsize=1)
        self.trace = []
        self.readers = [
            threading.Thread(target=self._read, args=(self.host.stdout, self.lines), daemon=True),
            threading.Thread(target=self._read, args=(self.host.stderr, None), daemon=True)]
        for reader in self.readers:
            reader.start()
        kind, url = self.next_line().split(" ", 1)
        assert kind == "url", kind
        self.profile = tempfile.mkdtemp(prefix="velmora-chromium-")
        command = [shutil.which("chromium"), "--headless=new", "--no-first-run",
                   "--no-default-browser-check", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--disable-gpu",
                   "--autoplay-policy=no-user-gesture-required", "--window-size=640,480",
                   f"--user-data-dir={self.profile}", url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to start as root otherwise
        self.browser = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def _read(self, stream, into):
        for line in stream:
            if into is None:
                self.trace.append(line.rstrip("\n"))
            else:
                into.put(line.rstrip("\n"))

    def next_line(self):
        try:
            return self.lines.get(timeout=WAIT)
        except queue.Empty:
            raise AssertionError(f"nothing from the page within {WAIT} s; trace: {self.trace}")

    def commands(self, until):
        """The fscommands in order up to and with `until`, each answered as the launcher would."""
        seen = []
        while not seen or seen[-1][0] != until:
            kind, rest = self.next_line().split(" ", 1)
            if kind != "fscommand":
                continue
            command, args = json.loads(rest)
            seen.append((command, args))
            if command in REPLIES:
                self.host.stdin.write("flashvars " + REPLIES[command] + "\n")
                self.host.stdin.flush()
        return seen

    def close(self):
        self.browser.kill()
        self.browser.wait()
        self.host.stdin.close()
        try:
            self.host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.host.kill()
            self.host.wait()
        for reader in self.readers:
            reader.join(timeout=10)
        self.host.stdout.close()
        self.host.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Chromium(unittest.TestCase):
    def setUp(self):
        if not shutil.which("chromium"):
            self.skipTest("no chromium on this machine")

    def course(self, *movie):
        folder = tempfile.mkdtemp(prefix="velmora-course-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        subprocess.run([TOOL, "movie", movie[0], os.path.join(folder, "start.swf"), *movie[1:]],
                       check=True, cwd=folder, timeout=30)
        page = Page(folder)
        self.addCleanup(page.close)
        return page

    def test_the_six_commands_arrive_and_their_replies_reach_the_movie(self):
        # SWF 8 as it is and SWF 6 compressed alike.
        for version, compression in (("8", "none"), ("6", "zlib")):
            with self.subTest(version=version):
                page = self.course("roundtrip", "7", "1024", version, compression)
                commands = page.commands(until="app_exit")
                self.assertEqual([c for c, _ in commands],
                                 ["set_screen_size", "get_screen_size", "check_player",
                                  "get_uservars", "save_results", "app_exit"], commands)
                self.assertEqual(commands[0][1], "1024")
                # screen_mode, res_str and the listing as the movie received them.
                self.assertEqual(commands[4][1], "7;3;2;yes;4^1-Жук;", page.trace)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
