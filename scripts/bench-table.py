#!/usr/bin/env python3
"""Prints the README's benchmark table from balmot_bench's JSON output.

Usage: scripts/bench-table.py RUN.json [RUN.json ...]

Each row is one BALMOT case beside its peer (OpenCV's routine or the C
library's) and its bound (the same work done the cheapest known way), as the
median of the interleaved repetitions; the ratios are BALMOT's time over
theirs, one column per run.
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

SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b["real_time"] * SCALE[b["time_unit"]]
    return out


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
    runs = [medians(p) for p in sys.argv[1:]]
    print("| case | BALMOT ms | peer ms | bound ms | BALMOT / peer | BALMOT / bound |")
    print("|---|---|---|---|---|---|")
    for label, mine, peer, bound in ROWS:
        if not any(mine in run for run in runs):
            continue
        print(f"| {label} | {millis(runs, mine)} | {millis(runs, peer)} | {millis(runs, bound)} "
              f"| {ratio(runs, mine, peer)} | {ratio(runs, mine, bound)} |")


if __name__ == "__main__":
    main()
