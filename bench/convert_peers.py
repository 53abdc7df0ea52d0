#!/usr/bin/python3
"""Side-by-side conversion benchmark: velotrope --batch against gm mogrify and vips.

    bench/convert_peers.py VELOTROPE CORPUS [--repeat N] [--rows gif,png,bmp,tif,tif*]

CORPUS is the output folder of /work/shared/bench/make-corpus.sh (its
photos/jpg holds 40 JPEG photos, about 98 MP; large/jpg two photos of 24 and
30 MP). For JPEG -> GIF (256 colours), PNG, BMP and TIFF it converts every
photo with each program (one velotrope process for the whole folder, one
gm mogrify process, one vips process per file as its command line works),
and prints MP/s and our speed as a ratio of each peer's (best of N runs).
Our TIFF is LZW with the horizontal predictor. Left to their defaults the
peers write something else (gm keeps the source's JPEG compression inside
the TIFF, vips writes it uncompressed), so the "tif" row asks both for LZW
with the predictor, and the "tif*" row shows the peers at their defaults.
It then measures start-up (a 1-pixel PNG to BMP: velotrope's one-file
command line, velotrope --batch, gm convert; 30 runs each, interleaved, as
the median elapsed time and the mean processor time, user and system) and
velotrope's peak memory on the large photos against the largest decoded
picture.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

# Rows: label, target extension, gm options, vips save options.
ROWS = [
    ("gif", "gif", [], ""),
    ("png", "png", [], ""),
    ("bmp", "bmp", [], ""),
    ("tif", "tif", ["-compress", "LZW", "-define", "tiff:predictor=2"], "[compression=lzw,predictor=horizontal]"),
    ("tif*", "tif", [], ""),
]


def run(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    return time.perf_counter() - start


def best(n, make_cmd, prepare, cwd=None):
    times = []
    for _ in range(n):
        prepare()
        times.append(run(make_cmd(), cwd))
    return min(times)


def megapixels(files):
    out = subprocess.run(["vipsheader", "-f", "width"] + files, capture_output=True, text=True, check=True).stdout
    widths = [int(line.split()[-1]) for line in out.splitlines()]
    out = subprocess.run(["vipsheader", "-f", "height"] + files, capture_output=True, text=True, check=True).stdout
    heights = [int(line.split()[-1]) for line in out.splitlines()]
    return sum(w * h for w, h in zip(widths, heights)) / 1e6


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def peak_rss_kb(cmd, env):
    """Peak resident size of |cmd| in KB (its own, through wait4)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_maxrss


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    velotrope, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 3
    rows = sys.argv[sys.argv.index("--rows") + 1].split(",") if "--rows" in sys.argv else [r[0] for r in ROWS]
    photos = os.path.join(corpus, "photos", "jpg")
    files = sorted(os.path.join(photos, f) for f in os.listdir(photos) if f.endswith(".jpg"))
    mp = megapixels(files)
    work = tempfile.mkdtemp(prefix="vt-peers-")
    # Every program runs with this environment: our own program folder, and
    # no extra threads inside ImageMagick.
    os.environ["VELOTROPE_HOME"] = os.path.join(work, "home")
    os.environ["MAGICK_THREAD_LIMIT"] = "1"
    os.makedirs(os.environ["VELOTROPE_HOME"])
    env = dict(os.environ)
    print(f"{len(files)} photos, {mp:.1f} MP; best of {repeat}; {os.cpu_count()} cores")
    print(f"{'target':6} {'velotrope':>10} {'(1 job)':>9} {'gm mogrify':>11} {'vips':>9} {'vs gm':>7} {'vs vips':>8}   (MP/s)")
    try:
        measured = {}
        for label, t, gm_options, vips_options in (r for r in ROWS if r[0] in rows):
            out = os.path.join(work, "out")
            if t not in measured:
                measured[t] = (
                    best(repeat, lambda: [velotrope, "--batch", "--to", t, "--overwrite", "replace", "--out", out, photos],
                         lambda: fresh(out)),
                    best(repeat, lambda: [velotrope, "--batch", "--to", t, "--jobs", "1", "--overwrite", "replace",
                                          "--out", out, photos], lambda: fresh(out)))
            ours, ours1 = measured[t]
            # gm joins the output folder and the names given: relative names.
            gm = best(repeat, lambda: ["gm", "mogrify", "-output-directory", out, "-format", t] + gm_options
                      + [os.path.basename(f) for f in files], lambda: fresh(out), cwd=photos)
            script = " ".join(f"vips copy {f} '{out}/{os.path.basename(f)[:-4]}.{t}{vips_options}' &&" for f in files)
            vips = best(repeat, lambda: ["sh", "-c", script + " true"], lambda: fresh(out))
            print(f"{label:6} {mp / ours:10.1f} {mp / ours1:9.1f} {mp / gm:11.1f} {mp / vips:9.1f} "
                  f"{gm / ours:6.2f}x {vips / ours:7.2f}x")
        print("tif*: the peers at their own TIFF defaults (gm: JPEG inside the TIFF, vips: uncompressed)")

        one = os.path.join(work, "one.png")
        subprocess.run(["vips", "black", one, "1", "1"], check=True)
        out = os.path.join(work, "start")
        fresh(out)
        starts = {
            "velotrope IMPORT,EXPORT": lambda: [velotrope, f"-O {one},{out}/a.bmp"],
            "velotrope --batch": lambda: [velotrope, "--batch", "--to", "bmp", "--overwrite", "replace", "--out", out, one],
            "gm convert": lambda: ["gm", "convert", one, f"{out}/b.bmp"],
        }
        # Interleaved, so a busy moment of the machine hits every program.
        elapsed = {name: [] for name in starts}
        cpu = {name: [] for name in starts}
        for _ in range(30):
            for name, cmd in starts.items():
                start = time.perf_counter()
                proc = subprocess.Popen(cmd(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, _, usage = os.wait4(proc.pid, 0)
                elapsed[name].append(time.perf_counter() - start)
                cpu[name].append(usage.ru_utime + usage.ru_stime)
        print("start-up, 1-pixel PNG to BMP (30 runs: median elapsed, mean processor time):")
        for name in starts:
            print(f"  {name:26} {sorted(elapsed[name])[15] * 1000:6.1f} ms {sum(cpu[name]) / 30 * 1000:6.1f} ms")

        large = os.path.join(corpus, "large", "jpg")
        big = sorted(os.path.join(large, f) for f in os.listdir(large) if f.endswith(".jpg"))
        largest_mp = max(megapixels([f]) for f in big)
        out = os.path.join(work, "large")
        fresh(out)
        rss = peak_rss_kb([velotrope, "--batch", "--to", "png,gif", "--overwrite", "replace", "--out", out, large], env)
        decoded_mb = largest_mp * 3
        print(f"peak memory on the large photos (PNG and GIF): {rss / 1024:.0f} MB = "
              f"{rss / 1024 / decoded_mb:.2f}x the largest decoded picture ({decoded_mb:.0f} MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
