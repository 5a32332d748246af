#!/usr/bin/env python3
"""A lesson left open: the program's CPU and memory over ten minutes of one movie.

Three courses play side by side, each for MINUTES minutes (10 unless given), on two cores
(taskset -c 0,1) and, at the same time, three more on all cores:
- a still movie (SWF 6, with the replies channel);
- a movie that comes back to its first frame every 2 s (SWF 8, with the channel);
- the same looping movie as SWF 5, which the program serves without the channel.
Then a movie that loads itself into level 0 again every half second, with the channel (SWF 8)
and without it (SWF 5), side by side, until each has been loaded RELOADS times.

Reported for each: the CPU of the process tree (program and web processes) over the run after
the first minute, in cores, and the slope of the tree's proportional set size (PSS, sampled
every 10 s, a least-squares line through the samples after the first minute) in MiB a minute;
for the reloading movies, the CPU time of a load, over the loads after the first ten seconds.
Goals: with the channel, the looping movie costs at most 1.2 times the CPU of the same movie
without it, and a load of the reloading movie at most 1.2 times the CPU time of one without it;
the PSS of the still and of the looping movie grows by at most 1 MiB a minute.

usage: long_run_bench.py START REPLY_MOVIES [MINUTES [RELOADS]]
The two cores are 0 and 1 unless VELMORA_BENCH_TWO_CORES names others ("4,5"); "all cores" are
those the bench may run on. Runs under its own Xvfb when there is no display. Prints the
figures, then each goal with its value and "holds" or "MISSED"; exits 3 when a goal is missed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from startup_bench import Run, cpu_seconds, descendants, own_display, pss_kib

CPU_RATIO = 1.2
PSS_SLOPE_MIB = 1.0
SAMPLE_S = 10.0
SETTLE_S = 60.0  # the start-up and the engine's first collections are not the lesson
RELOAD_SETTLE_S = 10.0
# VELMORA_BENCH_TWO_CORES: another pair, for a run beside one that measures on 0 and 1.
CPU_SETS = [("2 cores", os.environ.get("VELMORA_BENCH_TWO_CORES", "0,1")), ("all cores", None)]


class Course:
    """A course folder that plays one movie, and its samples: (seconds, CPU s, PSS KiB)."""

    def __init__(self, start, movies, kind, version, cpus, env, traced=False):
        self.name = f"{kind} SWF {version}"
        self.folder = tempfile.mkdtemp(prefix="velmora-long-run-")
        os.makedirs(os.path.join(self.folder, "data"))
        subprocess.run([movies, kind, os.path.join(self.folder, "start.swf"), str(version)],
                       check=True)
        self.trace = os.path.join(self.folder, "trace.txt")
        self.traced = traced
        self.load_samples = []
        if traced:
            self.run = Traced(start, self.folder, env, cpus, self.trace)
        else:
            self.run = Run([start], self.folder, env, cpus)
        self.samples = []
        self.loads = 0

    def sample(self):
        if self.run.process.poll() is not None:
            raise RuntimeError(f"{self.name} ended ({self.run.process.returncode})")
        tree = descendants(self.run.process.pid)
        self.samples.append((time.monotonic() - self.run.begin, cpu_seconds(tree),
                             sum(pss_kib(p) for p in tree)))
        if self.traced:
            with open(self.trace) as f:
                self.loads = sum(1 for line in f if 'load "/course/start.swf"' in line)
            self.load_samples.append((self.samples[-1][0], self.samples[-1][1], self.loads))

    def cpu_per_load(self):
        """CPU seconds a load, over the loads after the first RELOAD_SETTLE_S."""
        kept = [s for s in self.load_samples if s[0] >= RELOAD_SETTLE_S] or self.load_samples
        (_, c0, l0), (_, c1, l1) = kept[0], kept[-1]
        return (c1 - c0) / (l1 - l0) if l1 > l0 else float("nan")

    def after_settling(self):
        return [s for s in self.samples if s[0] >= SETTLE_S] or self.samples[-2:]

    def cores(self):
        kept = self.after_settling()
        (t0, c0, _), (t1, c1, _) = kept[0], kept[-1]
        return (c1 - c0) / (t1 - t0) if t1 > t0 else float("nan")

    def slope_mib_per_minute(self):
        kept = self.after_settling()
        n = len(kept)
        if n < 2:
            return float("nan")
        mt = sum(s[0] for s in kept) / n
        mp = sum(s[2] for s in kept) / n
        num = sum((s[0] - mt) * (s[2] - mp) for s in kept)
        den = sum((s[0] - mt) ** 2 for s in kept)
        return num / den * 60 / 1024 if den else float("nan")

    def stop(self):
        self.run.stop()
        for root, _, files in os.walk(self.folder):
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        shutil.rmtree(self.folder, ignore_errors=True)


def play(courses, seconds, done=None, every=SAMPLE_S):
    """Samples every course every `every` s until seconds have passed or done() is true."""
    begin = time.monotonic()
    next_sample = begin
    while time.monotonic() - begin < seconds and not (done and done()):
        if time.monotonic() >= next_sample:
            for course in courses:
                course.sample()
            next_sample += every
        time.sleep(0.2)
    for course in courses:
        course.sample()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    start, movies = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    minutes = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    reloads = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    env = dict(os.environ)
    xvfb = own_display(env)
    runtime = tempfile.mkdtemp(prefix="velmora-long-run-runtime-")
    env["XDG_RUNTIME_DIR"] = runtime
    status = 0
    courses = []
    try:
        long_runs = {}
        for label, cpus in CPU_SETS:
            for kind, version in (("still", 6), ("looping", 8), ("looping", 5)):
                course = Course(start, movies, kind, version, cpus, env)
                courses.append(course)
                long_runs[(label, kind, version)] = course
        play(courses, minutes * 60)
        for course in courses:
            course.stop()
        courses = []

        reload_runs = {}
        for label, cpus in CPU_SETS:
            for version in (8, 5):
                course = Course(start, movies, "reloading", version, cpus, env, traced=True)
                courses.append(course)
                reload_runs[(label, version)] = course

        play(courses, 30 * 60, lambda: all(c.loads >= reloads for c in courses), every=2.0)

        print(f"A lesson left open: {minutes:g} minutes of each movie, figures after the first "
              "minute")
        print(f"{'':12} {'movie':18} {'CPU, cores':>11} {'PSS, MiB/min':>13} {'PSS at end':>11}")
        for (label, kind, version), course in long_runs.items():
            print(f"{label:12} {course.name:18} {course.cores():11.3f} "
                  f"{course.slope_mib_per_minute():13.2f} {course.samples[-1][2] / 1024:9.0f} MiB")
        print(f"{'':12} {'movie':18} {'CPU a load, ms':>15} {'loads':>6} {'PSS at end':>11}")
        for (label, version), course in reload_runs.items():
            print(f"{label:12} {course.name:18} {course.cpu_per_load() * 1000:15.1f} "
                  f"{course.loads:6} {course.samples[-1][2] / 1024:9.0f} MiB")

        def goal(what, value, bound, at_most=True):
            nonlocal status
            holds = value <= bound if at_most else value >= bound
            status = status or (0 if holds else 3)
            print(f"goal: {what}: {value:.2f} {'<=' if at_most else '>='} {bound:.2f} "
                  + ("holds" if holds else "MISSED"))

        for label, _ in CPU_SETS:
            goal(f"looping movie's CPU with / without the channel, {label}",
                 long_runs[(label, "looping", 8)].cores() / long_runs[(label, "looping", 5)].cores(),
                 CPU_RATIO)
            goal(f"CPU of a load of the reloading movie with / without the channel, {label}",
                 reload_runs[(label, 8)].cpu_per_load() / reload_runs[(label, 5)].cpu_per_load(),
                 CPU_RATIO)
            for kind, version in (("still", 6), ("looping", 8)):
                goal(f"PSS growth of the {kind} movie, MiB a minute, {label}",
                     long_runs[(label, kind, version)].slope_mib_per_minute(), PSS_SLOPE_MIB)
    finally:
        for course in courses:
            course.stop()
        shutil.rmtree(runtime, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=10)
    return status


class Traced(Run):
    """The program with its trace in a file: the bench counts the movie's loads there."""

    def __init__(self, start, folder, env, cpus, trace):
        self.log = open(trace, "w")
        super().__init__([start, "--trace"], folder, env, cpus, stdout=subprocess.DEVNULL,
                         stderr=self.log)

    def stop(self):
        super().stop()
        self.log.close()


if __name__ == "__main__":
    sys.exit(main())
