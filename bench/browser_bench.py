#!/usr/bin/env python3
"""Heavy ActionScript in the program against Ruffle in Chromium, the browser a school would use.

Both play the "heavy-script" movie (bench_movies.h: a 15,000-step loop every frame, counting
its frames over four seconds). Chromium (Debian's chromium, a window of its own under the
bench's display) gets a page served from 127.0.0.1 that loads the same Ruffle files with the
program's renderer and posts the movie's fscommands back to the server. Turns are interleaved,
on all cores and pinned to two (the core sets of startup_bench.py); each figure is the median of
RUNS turns. Goal: the program at least as fast as Chromium. Beside the frame rates it prints the
milliseconds the movie's own scripts took a frame on each side (the movie times its loop with
getTimer()): that is the script engine's speed on Ruffle's code, apart from how each browser
schedules and draws frames.

usage: browser_bench.py START RUFFLE_BASELINE [RUNS]
Prints the figures, then the goal with its ratio, "holds" or "MISSED"; exits 3 when it is
missed, 0 with a note when there is no chromium to compare with.
"""
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from startup_bench import CPU_SETS, RENDERER, Bench, Run, counted_rate, own_display

RATIO = 1.0
KIND = "heavy-script"


def page(renderer):
    return ("<!doctype html><html><head><meta charset='utf-8'><style>html,body{margin:0;"
            "height:100%;overflow:hidden}ruffle-player{width:100%;height:100%;display:block}"
            "</style><script src='/ruffle/ruffle.js'></script></head><body><script>"
            "window.RufflePlayer.config={publicPath:'/ruffle/',autoplay:'on',splashScreen:false,"
            "unmuteOverlay:'hidden',allowScriptAccess:true,preferredRenderer:'" + renderer +
            "'};const p=window.RufflePlayer.newest().createPlayer();document.body.appendChild(p);"
            "p.onFSCommand=(c,a)=>{fetch('/fscommand?c='+encodeURIComponent(c)+'&a='+"
            "encodeURIComponent(a));return true;};p.ruffle().load({url:'/movie.swf',"
            "allowScriptAccess:true});</script></body></html>").encode()


class Server:
    """The page, Ruffle's files and the movie on 127.0.0.1; the fscommands it is sent."""

    def __init__(self, ruffle, movie):
        self.commands = []
        files = {"/": (page(RENDERER), "text/html")}
        with open(movie, "rb") as f:
            files["/movie.swf"] = (f.read(), "application/x-shockwave-flash")
        for name in os.listdir(ruffle):
            kind = ("application/wasm" if name.endswith(".wasm") else
                    "text/javascript" if name.endswith(".js") else "application/octet-stream")
            with open(os.path.join(ruffle, name), "rb") as f:
                files["/ruffle/" + name] = (f.read(), kind)
        commands = self.commands

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/fscommand":
                    query = urllib.parse.parse_qs(url.query)
                    commands.append((query.get("c", [""])[0], query.get("a", [""])[0]))
                    body, kind = b"", "text/plain"
                elif url.path in files:
                    body, kind = files[url.path]
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


def chromium_turn(chromium, server, env, cpus):
    """(frames a second, script ms a frame) in Chromium, from the movie's save_results."""
    profile = tempfile.mkdtemp(prefix="velmora-chromium-")
    command = [chromium, "--no-first-run", "--no-default-browser-check",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-gpu", f"--user-data-dir={profile}", "--window-size=640,480",
               "--app=" + server.url]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium refuses to start as root otherwise
    server.commands.clear()
    run = Run(command, profile, env, cpus)
    try:
        deadline = time.monotonic() + 60
        while not any(c == "save_results" for c, _ in server.commands):
            if time.monotonic() > deadline:
                raise RuntimeError("chromium: the movie reported nothing within 60 s")
            time.sleep(0.05)
    finally:
        run.stop()
        shutil.rmtree(profile, ignore_errors=True)
    record = next(a for c, a in server.commands if c == "save_results")
    return counted_rate("chromium", record.split(";")[2])


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    start, baseline = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    chromium = shutil.which("chromium")
    if not chromium:
        print("heavy ActionScript beside Chromium: not measured, no chromium on this machine")
        return 0
    env = dict(os.environ)
    xvfb = own_display(env)
    folder = tempfile.mkdtemp(prefix="velmora-browser-bench-")
    status = 0
    try:
        bench = Bench(start, baseline, folder, env, {})
        server = Server(os.path.join(os.path.dirname(start), "ruffle"), bench.movies[KIND])
        figures = {}
        for label, cpus in CPU_SETS:
            ours, theirs = [], []
            for _ in range(runs):
                turn = bench.turn("start", KIND, cpus)
                ours.append((turn[KIND], turn[KIND + " work"]))
                theirs.append(chromium_turn(chromium, server, env, cpus))
            figures[label] = [statistics.median(side[i] for side in sides)
                              for sides in (ours, theirs) for i in (0, 1)]
        server.stop()
        print("heavy ActionScript (15,000 steps a frame), median of", runs)
        print("(the movie's own scripts, ms a frame: the script engine's speed, without the")
        print(" scheduling and drawing of frames)")
        print(f"{'':12} {'start':>8} {'Chromium':>9} {'ratio':>7}   {'scripts':>7} {'Chromium':>9}")
        for label, (a, work_a, b, work_b) in figures.items():
            print(f"{label:12} {a:8.1f} {b:9.1f} {a / b:7.2f}   {work_a:7.1f} {work_b:9.1f} ms")
        for label, (a, _, b, _) in figures.items():
            holds = a / b >= RATIO
            status = status or (0 if holds else 3)
            print(f"goal: heavy ActionScript vs Chromium, {label}: {a / b:.2f} >= {RATIO:.2f} "
                  + ("holds" if holds else "MISSED"))
        for failure in bench.failures:
            print("run again after a failure:", failure)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=10)
    return status


if __name__ == "__main__":
    sys.exit(main())
