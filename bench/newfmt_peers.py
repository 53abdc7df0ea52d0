#!/usr/bin/python3
"""JPEG -> WebP / AVIF / JPEG XL: velotrope --batch against the reference encoders and vips.

    bench/newfmt_peers.py VELOTROPE CORPUS [--repeat N] [--rows webp,avif,jxl] [--count N]

CORPUS is the output folder of /work/shared/bench/make-corpus.sh (its
photos/jpg holds 40 JPEG photos, about 98 MP). Every photo is converted
with one `velotrope --batch --jobs 2` process, with the reference encoder
run once per file under `parallel -j2`, and with `vips copy` once per file
under `parallel -j2` (--count takes the first N photos only). The settings are our defaults, given to the peers
explicitly: WebP quality 80 and method 4; AVIF quantizer 25 (our quality 60),
speed 6, 4:2:0, one thread per file; JPEG XL distance 1.0, effort 7, from
the decoded pixels (not the lossless JPEG transcoding cjxl does by default). vips has
no quantizer setting, so its AVIF row uses its own Q=60. Prints the best of
N elapsed times, megapixels a second, the output bytes and each peer's time
and size as a ratio of ours.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# label, extension, reference encoder argv (IN, OUT appended), vips save options
ROWS = {
    "webp": ("webp", ["cwebp", "-quiet", "-q", "80", "-m", "4", "{}", "-o", "{out}"], "[Q=80,effort=4]"),
    "avif": ("avif", ["avifenc", "-j", "1", "-s", "6", "--min", "25", "--max", "25", "--minalpha", "25",
                      "--maxalpha", "25", "-y", "420", "{}", "{out}"], "[Q=60,effort=4,subsample_mode=on]"),
    "jxl": ("jxl", ["cjxl", "--quiet", "-d", "1.0", "-e", "7", "--num_threads=0", "--lossless_jpeg=0", "{}", "{out}"], "[distance=1.0,effort=7]"),
}


def megapixels(files):
    total = 0
    for f in files:
        out = subprocess.run(["identify", "-format", "%w %h", f], capture_output=True, text=True, check=True).stdout
        w, h = map(int, out.split())
        total += w * h
    return total / 1e6


def timed(cmd, env=None):
    start = time.monotonic()
    result = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd[:6]), result.stderr.decode(errors="replace")[-2000:]))
    return elapsed


def folder_bytes(folder, ext):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if f.endswith("." + ext))


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    velotrope, corpus = args[0], args[1]
    repeat, rows = 1, ["webp", "avif"]
    if "--repeat" in args:
        repeat = int(args[args.index("--repeat") + 1])
    count = None
    if "--count" in args:
        count = int(args[args.index("--count") + 1])
    if "--rows" in args:
        rows = args[args.index("--rows") + 1].split(",")
    src = os.path.join(corpus, "photos", "jpg")
    files = sorted(os.path.join(src, f) for f in os.listdir(src) if f.endswith(".jpg"))[:count]
    mp = megapixels(files)
    env = dict(os.environ, VIPS_CONCURRENCY="1", QT_QPA_PLATFORM="offscreen")
    print("%d photos, %.1f MP; best of %d" % (len(files), mp, repeat))
    print("%-5s %-9s %8s %8s %12s %8s %8s" % ("row", "program", "s", "MP/s", "bytes", "time", "size"))
    for row in rows:
        ext, ref, vips_opts = ROWS[row]
        results = {}
        for name in ("velotrope", "reference", "vips"):
            best, size = None, 0
            for _ in range(repeat):
                out = tempfile.mkdtemp(prefix="vt-bench-")
                if name == "velotrope":
                    cmd = [velotrope, "--batch", "--to", ext, "--jobs", "2", "--overwrite", "replace", "--out", out] + files
                elif name == "reference":
                    argv = [a.replace("{out}", os.path.join(out, "{/.}." + ext)) for a in ref]
                    cmd = ["parallel", "-j2", "--halt", "now,fail=1"] + argv + [":::"] + files
                else:
                    cmd = ["parallel", "-j2", "--halt", "now,fail=1", "vips", "copy", "{}",
                           os.path.join(out, "{/.}." + ext) + vips_opts, ":::"] + files
                elapsed = timed(cmd, env)
                size = folder_bytes(out, ext)
                shutil.rmtree(out)
                best = elapsed if best is None else min(best, elapsed)
            results[name] = (best, size)
        ours_t, ours_s = results["velotrope"]
        for name, (t, s) in results.items():
            print("%-5s %-9s %8.2f %8.2f %12d %8.2f %8.3f" % (row, name, t, mp / t, s, t / ours_t, s / ours_s if ours_s else 0))


if __name__ == "__main__":
    main()
