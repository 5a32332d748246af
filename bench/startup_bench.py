#!/usr/bin/env python3
"""Start-up of the program start against Ruffle alone in the same web engine.

For each program: from the start of the process to the movie's first fscommand (the movie sends
app_exit at its first frame, so the process ends right after it), median of RUNS; and the peak
memory of the program and its web processes (resident set, summed over the process tree,
sampled). The baseline is ruffle_baseline: one page that loads the same movie in Ruffle, in a
window of the same size, in the same engine. Each renderer of Ruffle is measured on the
baseline, so the choice of the program's renderer rests on figures.

usage: startup_bench.py START RUFFLE_BASELINE [RUNS]
Runs under its own Xvfb when there is no display. Prints a table, then the goal with its ratio;
exits 1 when the program costs more than GOAL times the baseline.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 1.2
RENDERERS = ["canvas", "webgl", "wgpu-webgl"]
PROGRAM_RENDERER = "canvas"  # RufflePlayer::kRenderer


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(command, cwd, env, timeout=60):
    """Seconds from the spawn to the end, and the peak summed resident set in MiB."""
    begin = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, sum(rss_kib(p) for p in descendants(process.pid)))
        if time.monotonic() - begin > timeout:
            process.kill()
            raise RuntimeError(f"{command[0]} did not end within {timeout} s")
        time.sleep(0.01)
    elapsed = time.monotonic() - begin
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {process.returncode}")
    return elapsed, peak / 1024


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    start, baseline = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    ruffle = os.path.join(os.path.dirname(start), "ruffle")
    if not os.path.exists(os.path.join(ruffle, "ruffle.js")):
        print(f"startup_bench: no Ruffle files beside {start}")
        return 2

    env = dict(os.environ)
    xvfb = None
    if not env.get("DISPLAY"):
        read, write = os.pipe()
        # -noreset: between two runs the server has no client, and a server that resets then
        # drops the next run's connections.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            env["DISPLAY"] = ":" + pipe.readline().strip()
    folder = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        course = os.path.join(folder, "course")
        os.makedirs(os.path.join(course, "data"))
        movie = os.path.join(course, "start.swf")
        subprocess.run([baseline, "--write-movie", movie], check=True)
        os.symlink(ruffle, os.path.join(course, "ruffle"))

        def fresh_course():
            # The program marks its movie read-only and stores the window size; start afresh.
            os.chmod(movie, 0o644)
            settings = os.path.join(course, "data", "res.cfg")
            if os.path.exists(settings):
                os.chmod(settings, 0o644)
                os.remove(settings)

        # One run of each first, so that neither pays for a cold file cache.
        run_once([baseline, course, "start.swf", PROGRAM_RENDERER], course, env)
        fresh_course()
        run_once([start], course, env)

        # The variants take turns, so that a change in the machine's load reaches all alike.
        variants = [("Ruffle alone, " + r, [baseline, course, "start.swf", r], None)
                    for r in RENDERERS]
        variants.append((f"start ({PROGRAM_RENDERER})", [start], fresh_course))
        samples = {name: ([], []) for name, _, _ in variants}
        for _ in range(runs):
            for name, command, prepare in variants:
                if prepare:
                    prepare()
                elapsed, peak = run_once(command, course, env)
                samples[name][0].append(elapsed)
                samples[name][1].append(peak)
        print(f"{'what':<34}{'start-up, median of ' + str(runs):>24}{'peak memory':>16}")
        figures = {}
        for name, _, _ in variants:
            times, peaks = samples[name]
            figures[name] = (statistics.median(times), max(peaks))
            print(f"{name:<34}{figures[name][0]:>22.3f} s{figures[name][1]:>12.0f} MiB")
        results = {r: figures["Ruffle alone, " + r] for r in RENDERERS}
        program = figures[f"start ({PROGRAM_RENDERER})"]

        fastest = min(RENDERERS, key=lambda r: results[r][0])
        print(f"fastest renderer for Ruffle alone: {fastest} (start uses {PROGRAM_RENDERER})")
        base = results[PROGRAM_RENDERER]
        time_ratio = program[0] / base[0]
        memory_ratio = program[1] / base[1]
        ok = time_ratio <= GOAL and memory_ratio <= GOAL
        print(f"goal: start within {GOAL}x of Ruffle alone: start-up {time_ratio:.2f}x, "
              f"memory {memory_ratio:.2f}x: {'met' if ok else 'NOT MET'}")
        return 0 if ok else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
