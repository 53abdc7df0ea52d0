#!/usr/bin/python3
"""Side-by-side conversion benchmark: velotrope --batch against gm mogrify and vips.

    bench/convert_peers.py VELOTROPE CORPUS [--repeat N] [--rows gif,png,jpg85,bmp,png>bmp,tif,tif*]

CORPUS is the output folder of /work/shared/bench/make-corpus.sh (its
photos/jpg holds 40 JPEG photos, about 98 MP; large/jpg two photos of 24 and
30 MP). For JPEG -> GIF (256 colours), PNG, JPEG at quality 85, BMP and TIFF
it converts every photo with each program and prints, per row, MP/s and the
bytes written: velotrope --batch over the whole folder with its default jobs
and with --jobs 1; gm mogrify at its best on the cores there are (one
single-threaded process per core over its share of the files); vips, one
process per file under GNU parallel with one job per core. Runs are
interleaved (ours, gm, vips, ours, ...) and the medians of N printed, with
the machine's load average before the row, since other work skews every
figure. Our TIFF is LZW with the horizontal predictor. Left to their
defaults the peers write something else (gm keeps the source's JPEG
compression inside the TIFF, vips writes it uncompressed), so the "tif" row
asks both for LZW with the predictor, and the "tif*" row shows the peers at
their defaults. The "bmp" row (JPEG decoding, BMP writing costing little)
also runs djpeg -bmp once per file under parallel; the "png>bmp" row reads
the corpus's PNG photos instead (PNG decoding). The GIF row also gives each program's PSNR against the
source photos (and pngquant --nofs's, when pngquant is installed).
It then measures start-up (a 1-pixel PNG to BMP: velotrope's one-file
command line, velotrope --batch, imageio, gm convert; 30 runs each,
interleaved, as the median elapsed time and the mean processor time, user
and system) and velotrope's peak memory on the large photos against the
largest decoded picture.
"""
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

# Rows: label, target extension, our extra options, gm options, vips save
# options[, source folder under photos/ (default jpg), another peer run once
# per file under parallel: argv with {} for the source and {out} for the
# output].
ROWS = [
    ("gif", "gif", [], [], ""),
    ("png", "png", [], [], ""),
    ("jpg85", "jpg", ["--quality", "85"], ["-quality", "85"], "[Q=85]"),
    # BMP writing costs little: these two rows measure decoding.
    ("bmp", "bmp", [], [], "", "jpg", ("djpeg", ["djpeg", "-bmp", "-outfile", "{out}", "{}"])),
    ("png>bmp", "bmp", [], [], "", "png"),
    ("tif", "tif", [], ["-compress", "LZW", "-define", "tiff:predictor=2"], "[compression=lzw,predictor=horizontal]"),
    ("tif*", "tif", [], [], ""),
]


def run(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    return time.perf_counter() - start


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2


def interleaved(n, programs):
    """Median seconds of each program over |n| rounds, one run of each per
    round. |programs| maps a name to (make_cmd, prepare, cwd)."""
    times = {name: [] for name in programs}
    for _ in range(n):
        for name, (make_cmd, prepare, cwd) in programs.items():
            prepare()
            times[name].append(run(make_cmd(), cwd))
    return {name: median(t) for name, t in times.items()}


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


def load_text():
    return "load " + " ".join(open("/proc/loadavg").read().split()[:3])


def psnr(sources, folder, ext):
    """PSNR in dB over all photos: each output in |folder| against its source
    (ImageMagick's mean squared error per photo, weighted by its pixels)."""
    total_se, total_n = 0.0, 0
    for src in sources:
        out = os.path.join(folder, os.path.basename(src)[:-4] + "." + ext)
        # compare exits 1 when the pictures differ; the figure is on stderr:
        # "MSE (normalised MSE)".
        r = subprocess.run(["compare", "-metric", "MSE", src, out, "null:"], capture_output=True, text=True)
        normalised = float(r.stderr.split("(")[1].split(")")[0])
        pixels = megapixels([src])
        total_se += normalised * pixels
        total_n += pixels
    mse = total_se / max(total_n, 1e-9)
    return float("inf") if mse == 0 else 10 * math.log10(1 / mse)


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
    # The peers make no colour of a GIF transparent; our run would make
    # white transparent unless the saved options say "No transparent
    # colour" (block 4 of the settings file: tag, quality 60, progressive,
    # grayscale, no transparent colour).
    with open(os.path.join(os.environ["VELOTROPE_HOME"], "vt50.cfg"), "wb") as cfg:
        cfg.write(bytes(1759) + b"VTO1" + bytes([60, 0, 0, 1]) + bytes(8))
    env = dict(os.environ)
    cores = os.cpu_count() or 1
    print(f"{len(files)} photos, {mp:.1f} MP; medians of {repeat}, interleaved; {cores} cores")
    print(f"{'target':6} {'velotrope':>10} {'--jobs 1':>9} {'gm':>9} {'vips':>9} {'vs gm':>7} {'vs vips':>8}"
          f"  (MP/s)   {'ours MB':>8} {'gm MB':>8} {'vips MB':>8}")
    # gm: one single-threaded mogrify per core over its share of the files.
    try:
        for row in (r for r in ROWS if r[0] in rows):
            label, t, ours_options, gm_options, vips_options = row[:5]
            source_kind = row[5] if len(row) > 5 else "jpg"
            other = row[6] if len(row) > 6 else None
            photos = os.path.join(corpus, "photos", source_kind)
            files = sorted(os.path.join(photos, f) for f in os.listdir(photos) if f.endswith("." + source_kind))
            mp = megapixels(files)
            shares = [[os.path.basename(f) for f in files[i::cores]] for i in range(cores)]
            outs = {name: os.path.join(work, name) for name in ("ours", "ours1", "gm", "vips", "other")}
            gm_script = " & ".join(
                "gm mogrify -output-directory " + outs["gm"] + " -format " + t + " " + " ".join(gm_options) + " "
                + " ".join(share) for share in shares if share) + " & wait"
            vips_script = ["parallel", "-j", str(cores), "vips", "copy", "{}",
                           outs["vips"] + "/{/.}." + t + vips_options, ":::"] + files
            programs = {
                "ours": (lambda: [velotrope, "--batch", "--to", t, "--overwrite", "replace", "--out", outs["ours"]]
                         + ours_options + [photos], lambda: fresh(outs["ours"]), None),
                "ours1": (lambda: [velotrope, "--batch", "--to", t, "--jobs", "1", "--overwrite", "replace", "--out",
                                   outs["ours1"]] + ours_options + [photos], lambda: fresh(outs["ours1"]), None),
                "gm": (lambda: ["sh", "-c", gm_script], lambda: fresh(outs["gm"]), photos),
                "vips": (lambda: vips_script, lambda: fresh(outs["vips"]), None),
            }
            if other:
                argv = [a.replace("{out}", outs["other"] + "/{/.}." + t) for a in other[1]]
                other_script = ["parallel", "-j", str(cores)] + argv + [":::"] + files
                programs["other"] = (lambda: other_script, lambda: fresh(outs["other"]), None)
            before = load_text()
            m = interleaved(repeat, programs)
            sizes = {name: folder_bytes(outs[name]) / 1e6 for name in ("ours", "gm", "vips")}
            print(f"{label:6} {mp / m['ours']:10.1f} {mp / m['ours1']:9.1f} {mp / m['gm']:9.1f} {mp / m['vips']:9.1f} "
                  f"{m['gm'] / m['ours']:6.2f}x {m['vips'] / m['ours']:7.2f}x          "
                  f"{sizes['ours']:8.1f} {sizes['gm']:8.1f} {sizes['vips']:8.1f}   ({before})")
            print(f"{'':6} --jobs 2 against --jobs 1: {m['ours1'] / m['ours']:.2f}x")
            if other:
                print(f"{'':6} {other[0]}: {mp / m['other']:.1f} MP/s, {m['other'] / m['ours']:.2f}x of ours")
            if t == "gif":
                line = "       PSNR: " + ", ".join(
                    f"{name} {psnr(files, outs[name], t):.2f} dB" for name in ("ours", "gm", "vips"))
                if shutil.which("pngquant"):
                    pq = os.path.join(work, "pngquant")
                    fresh(pq)
                    for f in files:
                        png = os.path.join(pq, os.path.basename(f)[:-4] + ".in.png")
                        subprocess.run(["convert", f, png], check=True)
                        subprocess.run(["pngquant", "--nofs", "256", "--output",
                                        os.path.join(pq, os.path.basename(f)[:-4] + ".png"), png], check=True)
                        os.remove(png)
                    line += f", pngquant --nofs {psnr(files, pq, 'png'):.2f} dB"
                print(line)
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
        # imageio lies in the build tree beside the converter's folder.
        imageio = os.path.join(os.path.dirname(os.path.dirname(velotrope)), "tools", "imageio")
        if os.path.exists(imageio):
            starts["imageio convert"] = lambda: [imageio, "convert", one, f"{out}/c.bmp"]
        # Interleaved, so a busy moment of the machine hits every program.
        elapsed = {name: [] for name in starts}
        cpu = {name: [] for name in starts}
        print(f"start-up ({load_text()})")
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
