#!/usr/bin/env python3
"""Frame times of the game: the menu and both levels at 1024x768 under Xvfb
with Mesa's llvmpipe on two threads, a scripted player walking through each
level (DUZ_GAME_WALK), each run pinned to two measurement cores under their
locks. The play runs on the game's fixed-step clock (a sixtieth of a second
a frame; --real-clock for the wall clock), so every game draws the same frames
and the times compare the cost of drawing them. Prints per game and screen the mean frames per second over the chosen
frames, the median and 95th percentile frame time, and the range of the runs'
means. Several games (e.g. a baseline build and a new one) are run in turns,
in an order that changes from round to round, so they share the machine's
state; compare them by the ratio printed beside the first one.

Not a test: it times, and it asserts nothing. Without xvfb-run it says so and
ends with status 0.

  bench/game-frame-times.py [--runs N] [--frames 20:320] [--cores 6,7]
                            [--screens menu,level1,level2] [--real-clock] [name=]GAME ...
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Screen -> DUZ_GAME_AUTOSTART: 0 stays in the menu, 1 plays the first level,
# 2 goes on to the second level in the first frame.
SCREENS = {"menu": "0", "level1": "1", "level2": "2"}


def percentile(sorted_values, share):
    if not sorted_values:
        return float("nan")
    k = (len(sorted_values) - 1) * share
    lo = int(k)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (k - lo)


def run_once(game, screen, first, last, cores, data, work, lock, real_clock):
    times_path = os.path.join(work, "frames.txt")
    if os.path.exists(times_path):
        os.remove(times_path)
    env = dict(os.environ)
    env.update({
        "LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe", "LP_NUM_THREADS": "2",
        "SDL_AUDIODRIVER": "dummy",
        "DUZ_GAME_AUTOSTART": SCREENS[screen], "DUZ_GAME_AUTOQUIT_FRAMES": str(last + 1),
        "DUZ_GAME_WALK": "1", "DUZ_GAME_FRAME_TIMES": times_path,
    })
    env.pop("DUZ_GAME_FIXED_STEP", None)
    if not real_clock:
        env["DUZ_GAME_FIXED_STEP"] = str(1.0 / 60.0)
    command = []
    if lock:
        for core in cores.split(","):
            command += ["flock", f"/tmp/core-{core}.lock"]
    command += ["taskset", "-c", cores, "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", game]
    result = subprocess.run(command, cwd=data, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            timeout=170, check=False)
    if result.returncode != 0 or not os.path.exists(times_path):
        sys.exit(f"{game} ({screen}) failed with status {result.returncode}:\n{result.stderr.decode(errors='replace')}")
    with open(times_path) as f:
        times = [float(line) for line in f if line.strip()]
    if len(times) < last:
        sys.exit(f"{game} ({screen}) recorded {len(times)} frames, fewer than {last}")
    # Frames are counted from 1.
    return times[first - 1:last]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("games", nargs="+", help="game executables, optionally as name=path")
    parser.add_argument("--runs", type=int, default=3, help="runs of each game and screen (default 3)")
    parser.add_argument("--frames", default="20:320", help="first:last frame measured, from 1 (default 20:320)")
    parser.add_argument("--cores", default="6,7", help="measurement cores, locked as /tmp/core-N.lock (default 6,7)")
    parser.add_argument("--screens", default="menu,level1,level2", help="of menu, level1, level2")
    parser.add_argument("--no-lock", action="store_true", help="do not take the cores' locks")
    parser.add_argument("--real-clock", action="store_true", help="play on the wall clock, not the fixed step")
    args = parser.parse_args()

    if shutil.which("xvfb-run") is None:
        print("xvfb-run not found: no frame times measured")
        return 0
    first, last = (int(x) for x in args.frames.split(":"))
    if not 1 <= first <= last:
        sys.exit("--frames wants first:last with 1 <= first <= last")
    screens = args.screens.split(",")
    for screen in screens:
        if screen not in SCREENS:
            sys.exit(f"unknown screen {screen}")
    games = []
    for spec in args.games:
        name, _, path = spec.rpartition("=")
        path = os.path.realpath(path)
        if not os.access(path, os.X_OK):
            sys.exit(f"no game at {path}")
        games.append((name or os.path.basename(path), path))

    work = tempfile.mkdtemp(prefix="game-frame-times-")
    try:
        data = os.path.join(work, "data")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make-demo-data.py"), data], check=True,
                       stdout=subprocess.DEVNULL)
        frames = {(g, s): [] for g, _ in games for s in screens}
        means = {(g, s): [] for g, _ in games for s in screens}
        for r in range(args.runs):
            for screen in screens:
                order = games[r % len(games):] + games[:r % len(games)]
                for name, path in order:
                    times = run_once(path, screen, first, last, args.cores, data, work, not args.no_lock,
                                     args.real_clock)
                    frames[(name, screen)] += times
                    means[(name, screen)].append(1000.0 * len(times) / sum(times))
        clock = "wall clock" if args.real_clock else "fixed 1/60 s clock"
        print(f"frames {first}-{last}, {args.runs} runs each, 1024x768, llvmpipe on cores {args.cores}, "
              f"walking player, {clock}")
        print(f"{'game':<16} {'screen':<7} {'mean fps':>9} {'runs fps':>13} {'median ms':>10} {'p95 ms':>8}"
              f" {'fps ratio':>9}")
        for screen in screens:
            base = None
            for name, _ in games:
                t = sorted(frames[(name, screen)])
                fps = 1000.0 * len(t) / sum(t)
                base = base or fps
                runs = means[(name, screen)]
                print(f"{name:<16} {screen:<7} {fps:9.1f} {min(runs):6.1f}-{max(runs):<6.1f} "
                      f"{statistics.median(t):10.2f} {percentile(t, 0.95):8.2f} {fps / base:9.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
