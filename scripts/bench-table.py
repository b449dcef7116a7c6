#!/usr/bin/env python3
"""Prints the README's benchmark table from balmot_bench's JSON output.

Usage: scripts/bench-table.py RUN.json[,MORE.json] [RUN.json[,MORE.json] ...]

Each row is one BALMOT case beside its peer (OpenCV's routine or the C
library's, or the way BALMOT did it first) and its bound (the same work done
the cheapest known way), as the median of the interleaved repetitions; the
ratios are BALMOT's time over theirs, one column per run; the spread is the
coefficient of variation of BALMOT's repetitions. Files joined by a
comma are one run (balmot_bench's output and balmot_inkflip_bench's).
"""
import json
import sys

SIZES = ["64/48", "640/480", "1280/720", "1920/1080", "1917/1080", "3840/2160"]

# (what is measured, BALMOT case, peer case, bound case); None where there is
# no such case. Below 4K the conversion's peer is also its bound.
ROWS = []
for size in SIZES:
    # At 4K the conversion streams its stores: its bound is a plain AVX2
    # streaming kernel.
    bound = "BM_boundAvx2StreamingConvert/3840/2160" if size == "3840/2160" else None
    ROWS.append((f"conversion to float {size.replace('/', 'x')}x3",
                 f"BM_convertIplImageToMultiChannelFloatImage/{size}",
                 f"BM_cvMatConvertTo32F/{size}", bound))
for size in SIZES:
    ROWS.append((f"conversion, then the floats summed {size.replace('/', 'x')}x3",
                 f"BM_convertIplImageToMultiChannelFloatImageThenRead/{size}",
                 f"BM_cvMatConvertTo32FThenRead/{size}", None))
for size in SIZES[1:]:
    ROWS.append((f"negative {size.replace('/', 'x')}x3",
                 f"BM_computeNegativeImage/{size}", f"BM_cvBitwiseNot/{size}",
                 f"BM_boundAvx2StreamingNot/{size}"))
ROWS += [
    ("pyramid refill 1920x1080x3, 4 levels", "BM_setIplImagePyramidData",
     "BM_copyAndCvResizeChain", "BM_boundFrameResizeCopyChain"),
    ("float text reader 1280x720x3", "BM_readImage", "BM_fscanfLoop",
     "BM_boundFreadFromCharsFloat"),
    ("integer text reader 1280x720x3", "BM_readIntImage", None, "BM_boundFreadFromCharsInt"),
    ("float text writer 1280x720x3", "BM_writeImage", "BM_fprintfLoop", None),
    ("cvLoadImage 640x480 JPEG", "BM_cvLoadImage/640/480", "BM_cvImread/640/480", None),
    ("cvLoadImage 1920x1080 JPEG", "BM_cvLoadImage/1920/1080", "BM_cvImread/1920/1080", None),
]
# inkflip's loop over 24 frames: loading ahead beside loading in turn (the
# peer) and beside frames decoded before the run (the bound).
for size in ["1920/1080", "640/480"]:
    w, h = size.split("/")
    loop = f"BM_inkflipLoop/w:{w}/h:{h}/way:{{}}/iterations:4/real_time"
    ROWS.append((f"inkflip's loop, 24 frames {w}x{h} JPEG", loop.format(1), loop.format(0),
                 loop.format(2)))

SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def aggregates(paths, name):
    out = {}
    for path in paths.split(","):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("aggregate_name") == name:
                # A coefficient of variation is a fraction, whatever the unit says.
                scale = 1.0 if name == "cv" else SCALE[b["time_unit"]]
                out[b["run_name"]] = b["real_time"] * scale
    return out


def spread(spreads, name):
    """The coefficient of variation of BALMOT's repetitions, per run."""
    values = [run[name] for run in spreads if name in run]
    if not values:
        return "?"
    return " / ".join(f"{100 * v:.0f} %" for v in values)


def ratio(runs, mine, other):
    if other is None:
        return "–"
    parts = []
    for run in runs:
        if mine not in run or other not in run:
            return "?"
        parts.append(f"{run[mine] / run[other]:.2f}")
    return " / ".join(parts)


def millis(runs, name):
    if name is None:
        return "–"
    values = [run[name] for run in runs if name in run]
    if not values:
        return "?"
    return " / ".join(f"{v:.3g}" for v in values)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    runs = [aggregates(p, "median") for p in sys.argv[1:]]
    spreads = [aggregates(p, "cv") for p in sys.argv[1:]]
    print("| case | BALMOT ms | its spread | peer ms | bound ms | BALMOT / peer | BALMOT / bound |")
    print("|---|---|---|---|---|---|---|")
    for label, mine, peer, bound in ROWS:
        if not any(mine in run for run in runs):
            continue
        print(f"| {label} | {millis(runs, mine)} | {spread(spreads, mine)} | {millis(runs, peer)} "
              f"| {millis(runs, bound)} | {ratio(runs, mine, peer)} | {ratio(runs, mine, bound)} |")


if __name__ == "__main__":
    main()
