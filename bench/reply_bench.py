#!/usr/bin/env python3
"""What the replies channel costs: frames from a command to its reply, and CPU while idle.

Latency: a movie at 60 fps sends check_player COMMANDS times, one after the other, and counts
the frames from each command to the first frame that sees its reply (1: the next frame). Goal:
at least 95 % of the replies by the next frame, for each SWF version measured.

Idle cost: the CPU time of the program and its web processes over a window while a still course
plays (SWF 6, which gets the channel) against the same movie as SWF 5, which the program serves
without it. The two run back to back in each round, in turns (ABBA), and the ratio taken is the
median of the rounds' ratios: on a shared machine single runs differ by several per cent. Goal:
at most 2 % more CPU with the channel.

usage: reply_bench.py START REPLY_MOVIES VELMORA_CFG [COMMANDS]
Runs under its own Xvfb when there is no display. Prints the figures, then each goal with its
measured value and "holds" or "MISSED"; exits 3 when a goal is missed.
"""
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from startup_bench import descendants, own_display

NEXT_FRAME_SHARE = 0.95
IDLE_CPU_RATIO = 1.02
LATENCY_VERSIONS = ["6", "8", "10"]
WITH = "6"
WITHOUT = "5"
ROUNDS = 8
SETTLE = 3.0   # seconds after the start before the window opens
WINDOW = 5.0   # seconds of CPU time measured
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pids):
    """User and system time of each process, in clock ticks."""
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return ticks


class Course:
    def __init__(self, start, env):
        self.start = start
        self.env = env
        self.folder = tempfile.mkdtemp(prefix="velmora-reply-bench-")
        os.makedirs(os.path.join(self.folder, "data"))

    def fresh(self):
        # The program marks its files read-only and keeps settings: every run starts afresh.
        for root, _, files in os.walk(self.folder):
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        settings = os.path.join(self.folder, "data", "res.cfg")
        if os.path.exists(settings):
            os.remove(settings)

    def spawn(self):
        return subprocess.Popen([self.start], cwd=self.folder, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def remove(self):
        self.fresh()
        shutil.rmtree(self.folder, ignore_errors=True)


def latency(course, movies, cfg, version, commands):
    """Frame distances, one per command."""
    course.fresh()
    subprocess.run([movies, "latency", os.path.join(course.folder, "start.swf"), version,
                    str(commands)], check=True)
    process = course.spawn()
    try:
        process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        raise RuntimeError(f"SWF {version}: the latency movie did not end")
    listing = subprocess.run([cfg, "results"], cwd=course.folder, capture_output=True,
                             text=True, check=True).stdout.strip()
    prefix = "result_str=8^1-"
    if not listing.startswith(prefix):
        raise RuntimeError(f"SWF {version}: no record of the frame counts: {listing!r}")
    counts = [int(v) for v in listing[len(prefix):].rstrip(";").split(",") if v]
    if len(counts) != commands:
        raise RuntimeError(f"SWF {version}: {len(counts)} replies of {commands}")
    return counts


def idle_cpu(course, movies, version):
    """CPU seconds of the program and its web processes over the window."""
    course.fresh()
    subprocess.run([movies, "still", os.path.join(course.folder, "start.swf"), version],
                   check=True)
    process = course.spawn()
    try:
        time.sleep(SETTLE)
        before = cpu_ticks(descendants(process.pid))
        time.sleep(WINDOW)
        after = cpu_ticks(descendants(process.pid))
        if process.poll() is not None:
            raise RuntimeError(f"SWF {version}: the program ended during the measurement")
    finally:
        process.kill()
        process.wait(timeout=10)
    return sum(t - before.get(pid, 0) for pid, t in after.items()) / TICKS


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    start, movies, cfg = (os.path.abspath(a) for a in sys.argv[1:4])
    commands = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    env = dict(os.environ)
    xvfb = own_display(env)
    course = Course(start, env)
    goals = []
    try:
        print(f"frames from a command to its reply, {commands} commands at 60 fps")
        print(f"{'SWF':<6}{'distribution (frames: commands)':<44}{'by the next frame':>18}")
        for version in LATENCY_VERSIONS:
            counts = latency(course, movies, cfg, version, commands)
            spread = collections.Counter(counts)
            text = "  ".join(f"{d}: {spread[d]}" for d in sorted(spread))
            share = sum(1 for c in counts if c <= 1) / len(counts)
            print(f"{version:<6}{text:<44}{share * 100:>16.1f} %")
            goals.append((f"SWF {version}: replies by the next frame", share * 100,
                          NEXT_FRAME_SHARE * 100, share >= NEXT_FRAME_SHARE, ">=", "%"))

        print()
        print(f"CPU of a still course over {WINDOW:.0f} s, {ROUNDS} rounds")
        samples = {WITHOUT: [], WITH: []}
        for round_ in range(ROUNDS):
            order = [WITHOUT, WITH] if round_ % 2 == 0 else [WITH, WITHOUT]
            for version in order:
                samples[version].append(idle_cpu(course, movies, version))
        print(f"{'movie':<34}{'least':>10}{'median':>10}")
        for version in (WITHOUT, WITH):
            name = f"SWF {version}, " + ("without the channel" if version == WITHOUT
                                         else "with the channel")
            print(f"{name:<34}{min(samples[version]):>8.2f} s"
                  f"{statistics.median(samples[version]):>8.2f} s")
        ratios = [w / wo for w, wo in zip(samples[WITH], samples[WITHOUT]) if wo > 0]
        ratio = statistics.median(ratios) if ratios else float("inf")
        print("ratio in each round: " + " ".join(f"{r:.3f}" for r in ratios))
        goals.append(("idle CPU with / without the channel", ratio, IDLE_CPU_RATIO,
                      ratio <= IDLE_CPU_RATIO, "<=", "x"))
    finally:
        course.remove()
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=10)

    print(f"\n{'goal':<52} {'measured':>10} {'bound':>10}")
    for label, value, bound, held, sign, unit in goals:
        print(f"{label:<52} {value:>9.2f}{unit} {sign}{bound:>7.2f}{unit}  "
              f"{'holds' if held else 'MISSED'}")
    return 0 if all(g[3] for g in goals) else 3


if __name__ == "__main__":
    sys.exit(main())
