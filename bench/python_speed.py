#!/usr/bin/python3
"""python_speed.py [BUILD_DIR] [RAYS] [READ_RAYS]: the Python module's speed goals.

- src.rays(RAYS) beside lumiva-gen writing the same rays as Zemax binary into tmpfs
  (/dev/shm), for a Gaussian and a User Defined source (goal: within 1.5 times);
- lumiva.read of READ_RAYS rays of Zemax binary and of TM-25 in tmpfs beside bench/read_rows,
  a C++ program that fills the same float64 block from the reader (goal: within 1.5 times);
- reaching ray K: src.rays(1000, start=K) beside src.rays(K), the draws of the rays before
  replayed without their completion, weighing or encoding.

Each time is the best of REPEAT (3) runs. Run by make bench; by hand:
    PYTHONPATH=build/python /usr/bin/python3 bench/python_speed.py build 10000000 20000000
"""

import os
import pathlib
import subprocess
import sys
import time

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, str(build / "python"))
import lumiva  # noqa: E402

RAYS = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
READ_RAYS = int(sys.argv[3]) if len(sys.argv) > 3 else 20_000_000
REPEAT = int(os.environ.get("REPEAT", "3"))
EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
SCRATCH = pathlib.Path("/dev/shm") / ("lumiva-python-speed-%d" % os.getpid())

SOURCES = {
    "gaussian": ["--type", "gaussian", "--gx", "20", "--gy", "30"],
    "user": ["--type", "user", "--angular-y", str(EXAMPLES / "narrow.ang"), "--angular-x",
             str(EXAMPLES / "lambertian.ang")],
}


def best(work):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def keywords(flags):
    """The flags as Source's keywords, numbers as numbers."""
    def value(text):
        try:
            return float(text)
        except ValueError:
            return text

    return {flags[i][2:].replace("-", "_"): value(flags[i + 1]) for i in range(0, len(flags), 2)}


def main():
    SCRATCH.mkdir()
    try:
        gen = build / "cli" / "lumiva-gen"
        print("%-34s %10s %10s %7s" % ("%d rays" % RAYS, "Python s", "C++ s", "ratio"))
        for name, flags in SOURCES.items():
            source = lumiva.Source(**keywords(flags))
            ours = best(lambda: source.rays(RAYS, seed=1))
            out = SCRATCH / "gen.bin"
            theirs = best(lambda: subprocess.run(
                [str(gen), *flags, "-n", str(RAYS), "--seed", "1", "--format", "zemax-binary",
                 "-o", str(out), "-q"], check=True))
            print("%-34s %10.3f %10.3f %7.2f" % ("rays() / Zemax binary, " + name, ours, theirs,
                                                 ours / theirs))
        for format in ("zemax-binary", "tm25"):
            path = SCRATCH / ("read." + format)
            subprocess.run([str(gen), *SOURCES["gaussian"], "-n", str(READ_RAYS), "--seed", "1",
                            "--format", format, "-o", str(path), "-q"], check=True)
            seconds = best(lambda: lumiva.read(path))
            native = min(float(subprocess.run([str(build / "bench" / "read_rows"), str(path)],
                                              check=True, capture_output=True,
                                              text=True).stdout.split()[1])
                         for _ in range(REPEAT))
            print("%-34s %10.3f %10.3f %7.2f" % (
                "lumiva.read / read_rows, %s %d M" % (format, READ_RAYS // 1_000_000), seconds,
                native, seconds / native))
            path.unlink()
        for name, flags in SOURCES.items():
            source = lumiva.Source(**keywords(flags))
            made = best(lambda: source.rays(RAYS, seed=1))
            skipped = best(lambda: source.rays(1000, seed=1, start=RAYS, run_rays=RAYS + 1000))
            print("reaching ray %d, %-10s %10.3f s (%.0f %% of making them, %.0f ns a ray)" % (
                RAYS, name, skipped, 100 * skipped / made, 1e9 * skipped / RAYS))
    finally:
        for path in SCRATCH.iterdir():
            path.unlink()
        SCRATCH.rmdir()


main()
