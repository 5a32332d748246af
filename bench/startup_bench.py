#!/usr/bin/env python3
"""The program start against Ruffle alone in the same web engine with the engine's defaults.

Both play the same movies (bench_movies.h), in turns, on all cores and pinned to two
(taskset -c 0,1, or VELMORA_BENCH_TWO_CORES); each figure is the median of RUNS turns:
- start-up: from the spawn to the movie's first fscommand, app_exit at its first frame (the
  moment the program saves its window size for it, or the baseline prints it), and to the
  end of the process;
- memory: the peak, over a run of the still movie, of the proportional set size summed over the
  process tree (/proc/PID/smaps_rollup: a shared library counts once, not once per process);
- idle CPU: the CPU time of the process tree over a window of the still movie's play, taken
  after the start-up is over, divided by the window's wall time;
- frame rate of a movie that does ActionScript work every frame and of one that draws many
  shapes every frame (the movies count their frames; the program's movie saves the count as a
  result record, which velmora-cfg reads back).
The baseline is ruffle_baseline: one page that loads the movie in Ruffle (canvas renderer, as
the program), in a window of the same size. The program is also run with a SWF 5 still movie,
which gets no replies channel, so that the channel's own cost shows. Last, the program plays
a movie with a tone, after two seconds of silence, into a PulseAudio null sink of the bench's
own, and the sink's monitor must carry the tone.

usage: startup_bench.py START RUFFLE_BASELINE [RUNS] [NAME=VALUE...]
NAME=VALUE pairs go into the program's environment only (VELMORA_COMPOSITING=1, say, to measure what
one of its settings brings).
Runs under its own Xvfb when there is no display. Prints a table, then each goal with its
ratio, "holds" or "MISSED"; exits 3 when a goal is missed.
"""
import array
import csv
import io
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RENDERER = "canvas"  # RufflePlayer::kRenderer
# "All cores" are those the bench may run on (a taskset in front of it narrows them); the two
# cores are 0 and 1 unless VELMORA_BENCH_TWO_CORES names others ("4,5"), for a run beside one
# that measures on 0 and 1.
ALLOWED_CPUS = sorted(os.sched_getaffinity(0))
TWO_CORES = os.environ.get("VELMORA_BENCH_TWO_CORES", "0,1")
CPU_SETS = [("all cores", ",".join(map(str, ALLOWED_CPUS))), ("2 cores", TWO_CORES)]
SETTLE_S = 4.5  # from the spawn to the idle window: past the start-up on 2 cores
WINDOW_S = 4.0
# (what, ratio of program to baseline, the bound, True when the ratio must stay at or below it)
GOALS = [
    ("first fscommand", "exit", 0.65, True),
    ("memory (PSS)", "memory", 0.75, True),
    ("CPU while a still movie plays", "idle", 0.15, True),
    ("frame rate, ActionScript every frame", "script", 0.95, False),
    ("frame rate, drawing every frame", "drawing", 0.95, False),
]
TICKS = os.sysconf("SC_CLK_TCK")
COUNTED_MS = 4000  # how long the frame-rate movies count (bench_movies.cpp)


def cpu_list(text):
    """The cores of a taskset list such as "0,1" or "10-14"."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def own_display(env):
    """Without a display in env, starts an Xvfb of the bench's own and puts it in env; returns
    the server to stop at the end, or None."""
    if env.get("DISPLAY"):
        return None
    read, write = os.pipe()
    # -noreset: between two runs the server has no client, and a server that resets then drops
    # the next run's connections.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        env["DISPLAY"] = ":" + pipe.readline().strip()
    return xvfb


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


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            continue
    return total / TICKS


class Run:
    """One process tree: spawned in a session of its own, so that it can be ended whole."""

    def __init__(self, command, cwd, env, cpus, stdout=subprocess.PIPE,
                 stderr=subprocess.DEVNULL):
        self.name = os.path.basename(command[0])
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.begin = time.monotonic()
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=stdout, stderr=stderr,
                                        start_new_session=True)
        self.peak_kib = 0

    def sample(self):
        self.peak_kib = max(self.peak_kib, sum(pss_kib(p) for p in descendants(self.process.pid)))

    def wait(self, timeout=40):
        """Waits for the end; returns the seconds since the spawn."""
        try:
            self.process.wait(timeout=max(1, timeout - (time.monotonic() - self.begin)))
        except subprocess.TimeoutExpired:
            self.stop()
            raise RuntimeError(f"{self.name} did not end within {timeout} s")
        elapsed = time.monotonic() - self.begin
        if self.process.returncode != 0:
            raise RuntimeError(f"{self.name} ended with {self.process.returncode}")
        return elapsed

    def wait_for(self, arrived, timeout=40):
        """Seconds from the spawn until arrived() is true, looked at every 2 ms."""
        while not arrived():
            if time.monotonic() - self.begin > timeout:
                self.stop()
                raise RuntimeError(f"{self.name} sent no fscommand within {timeout} s")
            if self.process.poll() is not None and not arrived():
                raise RuntimeError(f"{self.name} ended ({self.process.returncode}) before its "
                                   "fscommand")
            time.sleep(0.002)
        return time.monotonic() - self.begin

    def play_until(self, moment):
        while time.monotonic() - self.begin < moment:
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.name} ended early ({self.process.returncode})")
            self.sample()
            time.sleep(0.05)

    def stop(self):
        tree = descendants(self.process.pid)
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        # The next turn starts only when the web processes are gone too.
        deadline = time.monotonic() + 10
        while any(os.path.exists(f"/proc/{p}") for p in tree) and time.monotonic() < deadline:
            time.sleep(0.05)


class LineReader:
    """What a pipe has delivered so far, read on a thread of its own."""

    def __init__(self, pipe):
        self.parts = []
        self.thread = threading.Thread(target=self.read, args=(pipe,), daemon=True)
        self.thread.start()

    def read(self, pipe):
        for line in pipe:
            self.parts.append(line.decode())

    def text(self):
        return "".join(self.parts)


def counted_rate(side, counted):
    """(frames a second, work ms a frame) from a frame-rate movie's "FRAMES^MS^WORK_MS"."""
    frames, ms, work = (int(float(field)) for field in counted.split("^"))
    # The movie counts for at least COUNTED_MS; anything shorter is a misread record.
    if ms < COUNTED_MS:
        raise ValueError(f"{side}: the frame count covers {ms} ms, not {COUNTED_MS}")
    return frames * 1000 / ms, work / frames


class Bench:
    def __init__(self, start, baseline, folder, env, program_env):
        self.start, self.baseline, self.env = start, baseline, env
        self.program_env = dict(env, **program_env)
        self.failures = []
        self.cfg = os.path.join(os.path.dirname(os.path.dirname(start)), "tools", "velmora-cfg")
        self.course = os.path.join(folder, "course")
        os.makedirs(os.path.join(self.course, "data"))
        os.symlink(os.path.join(os.path.dirname(start), "ruffle"),
                   os.path.join(self.course, "ruffle"))
        self.movies = {}
        for kind in ["exit", "still", "script", "drawing", "sound", "heavy-script"]:
            self.movies[kind] = os.path.join(folder, kind + ".swf")
            subprocess.run([baseline, "--write-movie", kind, self.movies[kind]], check=True)
        # The same still picture as SWF 5, which the program serves without a replies channel.
        self.movies["still5"] = os.path.join(folder, "still5.swf")
        with open(self.movies["still"], "rb") as f:
            still = bytearray(f.read())
        still[3] = 5
        with open(self.movies["still5"], "wb") as f:
            f.write(still)

    def prepare(self, kind):
        """The course plays kind as start.swf, from a fresh settings file."""
        movie = os.path.join(self.course, "start.swf")
        if os.path.exists(movie):
            os.chmod(movie, 0o644)  # the program marks its movie read-only
        shutil.copyfile(self.movies[kind], movie)
        settings = os.path.join(self.course, "data", "res.cfg")
        if os.path.exists(settings):
            os.chmod(settings, 0o644)
            os.remove(settings)

    def spawn(self, side, kind, cpus):
        self.prepare(kind)
        if side == "start":
            command = [self.start]
        else:
            command = [self.baseline, self.course, "start.swf", RENDERER]
        return Run(command, self.course, self.program_env if side == "start" else self.env, cpus)

    def frame_rate(self, side, run):
        """Frames a second the movie counted, and the milliseconds its own scripts took a frame,
        from its save_results record "1;1;FRAMES^MS^WORK_MS"."""
        if side == "start":
            text = subprocess.run([self.cfg, "--file", os.path.join(self.course, "data", "res.cfg"),
                                   "export"], capture_output=True, text=True, check=True).stdout
            # Read by the columns' names: entry is the record's second field, not the count.
            row = next(csv.DictReader(io.StringIO(text)))
            counted = row["answer"] + "^" + row["details"]
        else:
            lines = run.process.stdout.read().decode().splitlines()
            counted = next(l for l in lines if l.startswith("save_results ")).split(";")[2]
        return counted_rate(side, counted)

    def turn(self, side, kind, cpus):
        """One figure (two for the still movie: CPU share and peak MiB). A run that fails (now
        and then the web engine never gets its page going, on either side) is run again, and
        counted."""
        for attempt in range(3):
            try:
                return self.turn_once(side, kind, cpus)
            except RuntimeError as error:
                self.failures.append(f"{side}, {kind}, cores {cpus}: {error}")
        raise RuntimeError(f"{side} failed three times running {kind}")

    def turn_once(self, side, kind, cpus):
        run = self.spawn(side, kind, cpus)
        if kind.startswith("still"):
            run.play_until(SETTLE_S)
            first, begin = cpu_seconds(descendants(run.process.pid)), time.monotonic()
            run.play_until(SETTLE_S + WINDOW_S)
            used = cpu_seconds(descendants(run.process.pid)) - first
            share = used / (time.monotonic() - begin)
            run.stop()
            if kind == "still5":
                return {"idle5": share}
            return {"idle": share, "memory": run.peak_kib / 1024}
        if kind == "exit":
            # The moment the command is served: the program saves its window size on app_exit;
            # the baseline prints the command.
            if side == "start":
                settings = os.path.join(self.course, "data", "res.cfg")
                command = run.wait_for(lambda: os.path.exists(settings))
            else:
                reader = LineReader(run.process.stdout)
                command = run.wait_for(lambda: "app_exit" in reader.text())
            return {"exit": command, "exit_end": run.wait()}
        run.wait()
        rate, work = self.frame_rate(side, run)
        return {kind: rate, kind + " work": work}


def sound_check(bench):
    """Whether the program's sound reaches the speakers: a PulseAudio server of the bench's own
    with a null sink, the sound movie played on two cores, a second of the sink's monitor
    recorded. Returns (plays, what was found)."""
    if not (shutil.which("pulseaudio") and shutil.which("parec")):
        return None, "not checked: no pulseaudio and parec on this machine"
    folder = tempfile.mkdtemp(prefix="velmora-pulse-")
    socket = os.path.join(folder, "socket")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disable-shm=yes", f"--load=module-native-protocol-unix socket={socket} "
         "auth-anonymous=1", "--load=module-null-sink sink_name=velmora_bench"],
        env=dict(bench.env, HOME=folder, XDG_RUNTIME_DIR=folder),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.05)
        env = dict(bench.env, PULSE_SERVER="unix:" + socket)
        saved = bench.program_env
        bench.program_env = dict(saved, PULSE_SERVER=env["PULSE_SERVER"])
        try:
            run = bench.spawn("start", "sound", TWO_CORES)
        finally:
            bench.program_env = saved
        try:
            run.play_until(SETTLE_S)
            recording = subprocess.run(
                ["timeout", "1.5", "parec", "-d", "velmora_bench.monitor", "--format=s16le",
                 "--rate=44100", "--channels=1", "--raw"], env=env, capture_output=True).stdout
        finally:
            run.stop()
        samples = array.array("h", recording[: len(recording) // 2 * 2])
        rms = math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0
        # The movie's tone has an amplitude of 12000: a root mean square of about 8500.
        return rms > 2000, f"{len(samples) / 44100:.1f} s recorded, RMS {rms:.0f}"
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    start, baseline = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    program_env = dict(pair.split("=", 1) for pair in sys.argv[4:])
    if not os.path.exists(os.path.join(os.path.dirname(start), "ruffle", "ruffle.js")):
        print(f"startup_bench: no Ruffle files beside {start}")
        return 2

    # The bench's own sampling stays off the two cores of the pinned runs where it can.
    others = set(ALLOWED_CPUS) - cpu_list(TWO_CORES)
    if len(others) >= 2:
        os.sched_setaffinity(0, others)
    # Both sides run with the engine's defaults unless the program sets something itself.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("JSC_", "WEBKIT_", "VELMORA_"))}
    xvfb = own_display(env)
    folder = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        bench = Bench(start, baseline, folder, env, program_env)
        # One run of each first, so that neither pays for a cold file cache.
        for side in ["baseline", "start"]:
            bench.turn(side, "exit", CPU_SETS[0][1])

        plan = [(side, kind) for kind in ["exit", "still", "script", "drawing"]
                for side in ["baseline", "start"]] + [("start", "still5")]
        samples = {}
        # Turns interleave the sides, the movies and the core sets, so that a change in the
        # machine's load reaches all alike.
        for _ in range(runs):
            for cpu_name, cpus in CPU_SETS:
                for side, kind in plan:
                    for figure, value in bench.turn(side, kind, cpus).items():
                        samples.setdefault((cpu_name, side, figure), []).append(value)
        median = {key: statistics.median(values) for key, values in samples.items()}

        rows = [("start-up to the first fscommand", "exit", "s", 3),
                ("  to the end of the process", "exit_end", "s", 3),
                ("peak memory, PSS of the tree", "memory", "MiB", 0),
                ("CPU while a still movie plays", "idle", "cores", 3),
                ("frame rate, ActionScript every frame", "script", "fps", 1),
                ("frame rate, drawing every frame", "drawing", "fps", 1)]
        print(f"medians of {runs}; Ruffle alone: engine defaults, {RENDERER} renderer")
        for cpu_name, _ in CPU_SETS:
            print(f"\n{cpu_name:<40}{'Ruffle alone':>16}{'start':>16}")
            for what, figure, unit, digits in rows:
                base = median[(cpu_name, "baseline", figure)]
                program = median[(cpu_name, "start", figure)]
                print(f"{what:<40}{base:>12.{digits}f} {unit:<5}{program:>10.{digits}f} {unit}")
            idle, idle5 = median[(cpu_name, "start", "idle")], median[(cpu_name, "start", "idle5")]
            print(f"{'  of it the replies channel (SWF 5 still)':<40}{'':>16}"
                  f"{idle - idle5:>10.3f} cores")

        plays, found = sound_check(bench)
        for failure in bench.failures:
            print(f"run again after a failure: {failure}")
        missed = False
        print()
        for cpu_name, _ in CPU_SETS:
            for what, figure, bound, at_most in GOALS:
                ratio = median[(cpu_name, "start", figure)] / median[(cpu_name, "baseline", figure)]
                holds = ratio <= bound if at_most else ratio >= bound
                missed |= not holds
                print(f"goal ({cpu_name}): {what} {'<=' if at_most else '>='} {bound}x Ruffle "
                      f"alone: {ratio:.2f}x: {'holds' if holds else 'MISSED'}")
        verdict = "not checked" if plays is None else "holds" if plays else "MISSED"
        missed |= plays is False
        print(f"goal (2 cores): the sound movie's tone reaches a sound server: {found}: {verdict}")
        return 3 if missed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
