#!/usr/bin/env python3
"""Prints docs/benchmarks.md's tables from the runs scripts/run-benchmarks.sh made.

Usage: scripts/bench-table.py RUN_DIR

RUN_DIR holds PROGRAM-A.json and PROGRAM-B.json for each benchmark program.

The first table puts each BALMOT case beside its peer (OpenCV's routine or the
C library's, or the way BALMOT did it first) and its bound (the same work done
the cheapest known way; where there are several bounds, the faster one in
each run), as the median of the interleaved repetitions. Ratios are BALMOT's
time over theirs, "run A / run B"; the spread is the coefficient of variation
of BALMOT's repetitions in each run. Where a case has a goal (its ratio to
the bound at most some figure), the last column says whether both runs meet
it: a claim is made only where they agree.

The other tables give, per case of the capture and start-up programs, the
counters each run reported.
"""
import json
import os
import sys

SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

SWEEP = ["320/240", "640/480", "1280/720", "1920/1080", "1917/1080", "2560/1440", "3200/1800",
         "3840/2160", "5120/2880", "7680/4320"]
CONVERSION_SIZES = ["64/48"] + SWEEP
# Rows without gaps, where the plain kernels serve as bounds.
GAP_FREE = [size for size in CONVERSION_SIZES if size not in ("64/48", "1917/1080")]
TEXT_SIZES_MB = [1, 10, 100, 500]


def size_label(size):
    return size.replace("/", "x")


# (label, BALMOT case, peer case or None, bound cases (fastest counts), goal or None)
ROWS = []
for size in CONVERSION_SIZES:
    ROWS.append((f"conversion to float {size_label(size)}x3",
                 f"BM_convertIplImageToMultiChannelFloatImage/{size}",
                 f"BM_cvMatConvertTo32F/{size}",
                 [f"BM_boundAvx2StoreConvert/{size}", f"BM_boundAvx2StreamingConvert/{size}"]
                 if size in GAP_FREE else [], None))
for size in CONVERSION_SIZES:
    ROWS.append((f"conversion, then the floats summed {size_label(size)}x3",
                 f"BM_convertIplImageToMultiChannelFloatImageThenRead/{size}",
                 f"BM_cvMatConvertTo32FThenRead/{size}", [], None))
for size in SWEEP:
    ROWS.append((f"negative {size_label(size)}x3", f"BM_computeNegativeImage/{size}",
                 f"BM_cvBitwiseNot/{size}",
                 [f"BM_boundAvx2StoreNot/{size}", f"BM_boundAvx2StreamingNot/{size}"],
                 1.15 if size == "320/240" else 1.05))
ROWS += [
    ("pyramid refill 1920x1080x3, 4 levels", "BM_setIplImagePyramidData",
     "BM_copyAndCvResizeChain", ["BM_boundFrameResizeCopyChain"], None),
]
for mb in TEXT_SIZES_MB:
    ROWS.append((f"float text reader {mb} MB", f"BM_readImage/{mb}",
                 f"BM_fscanfLoop/{mb}" if mb in (1, 10) else None,
                 [f"BM_boundFreadFromCharsFloat/{mb}"], 1.15 if mb == 500 else None))
for mb in TEXT_SIZES_MB:
    ROWS.append((f"integer text reader {mb} MB", f"BM_readIntImage/{mb}", None,
                 [f"BM_boundFreadFromCharsInt/{mb}"], 1.15 if mb == 500 else None))
ROWS += [
    ("float text writer 1280x720x3", "BM_writeImage", "BM_fprintfLoop", [], None),
    ("cvLoadImage 640x480 JPEG", "BM_cvLoadImage/640/480", "BM_cvImread/640/480", [], None),
    ("cvLoadImage 1920x1080 JPEG", "BM_cvLoadImage/1920/1080", "BM_cvImread/1920/1080", [],
     None),
]
# inkflip's loop over 24 frames: loading ahead beside loading in turn (the
# peer) and beside frames decoded before the run (the bound).
for size in ["1920/1080", "640/480"]:
    w, h = size.split("/")
    loop = f"BM_inkflipLoop/w:{w}/h:{h}/way:{{}}/iterations:4/real_time"
    ROWS.append((f"inkflip's loop, 24 frames {w}x{h} JPEG", loop.format(1), loop.format(0),
                 [loop.format(2)], None))

AGGREGATED = ["balmot_bench", "balmot_inkflip_bench"]


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["benchmarks"]


def aggregates(run_dir, run, name):
    """{case: value} of one aggregate (median or cv) over the aggregated programs."""
    out = {}
    for program in AGGREGATED:
        path = os.path.join(run_dir, f"{program}-{run}.json")
        if not os.path.exists(path):
            continue
        for b in load(path):
            if b.get("aggregate_name") == name:
                # A coefficient of variation is a fraction, whatever the unit says.
                scale = 1.0 if name == "cv" else SCALE[b["time_unit"]]
                out[b["run_name"]] = b["real_time"] * scale
    return out


def joined(values, form):
    if any(v is None for v in values):
        return "?"
    return " / ".join(form(v) for v in values)


def fastest(run, names):
    times = [run[n] for n in names if n in run]
    return min(times) if times else None


def kernel_table(run_dir):
    medians = [aggregates(run_dir, r, "median") for r in "AB"]
    spreads = [aggregates(run_dir, r, "cv") for r in "AB"]
    print("| case | BALMOT ms | its spread | peer ms | bound ms | BALMOT / peer "
          "| BALMOT / bound | goal: / bound at most | met in both runs |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, mine, peer, bounds, goal in ROWS:
        if not any(mine in run for run in medians):
            continue
        own = [run.get(mine) for run in medians]
        peer_ms = [run.get(peer) for run in medians] if peer else None
        bound_ms = [fastest(run, bounds) for run in medians] if bounds else None
        to_bound = (None if bound_ms is None or None in bound_ms or None in own else
                    [o / b for o, b in zip(own, bound_ms)])
        cells = [
            label,
            joined(own, lambda v: f"{v:.3g}"),
            joined([run.get(mine) for run in spreads], lambda v: f"{100 * v:.0f} %"),
            joined(peer_ms, lambda v: f"{v:.3g}") if peer_ms else "–",
            joined(bound_ms, lambda v: f"{v:.3g}") if bound_ms else "–",
            (joined([o / p for o, p in zip(own, peer_ms)], lambda v: f"{v:.2f}")
             if peer_ms and None not in peer_ms and None not in own else "–"),
            joined(to_bound, lambda v: f"{v:.2f}") if to_bound else "–",
            f"{goal:.2f}" if goal else "–",
            ("–" if goal is None or to_bound is None else
             "yes" if all(r <= goal for r in to_bound) else
             "no" if not any(r <= goal for r in to_bound) else "one run only"),
        ]
        print("| " + " | ".join(cells) + " |")


def counter_table(run_dir, program):
    """Every case of a once-per-case program, with its time and counters per run."""
    runs = []
    for r in "AB":
        path = os.path.join(run_dir, f"{program}-{r}.json")
        runs.append({b["name"]: b for b in load(path)} if os.path.exists(path) else {})
    if not runs[0]:
        return
    standard = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
                "repetitions", "repetition_index", "threads", "iterations", "real_time",
                "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label"}
    counters = []
    for b in runs[0].values():
        for key in b:
            if key not in standard and key not in counters:
                counters.append(key)
    print(f"\n`{program}`, run A / run B:\n")
    print("| case | ms | " + " | ".join(counters) + " |")
    print("|---|---|" + "---|" * len(counters))
    for name, first in runs[0].items():
        both = [first, runs[1].get(name)]
        cells = [name, joined([b and b["real_time"] * SCALE[b["time_unit"]] for b in both],
                              lambda v: f"{v:.4g}")]
        for key in counters:
            cells.append(joined([b.get(key) if b else None for b in both], lambda v: f"{v:.4g}"))
        print("| " + " | ".join(cells) + " |")


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(__doc__)
    run_dir = sys.argv[1]
    kernel_table(run_dir)
    for path in sorted(os.listdir(run_dir)):
        program = path[:-len("-A.json")] if path.endswith("-A.json") else None
        if program and program not in AGGREGATED:
            counter_table(run_dir, program)


if __name__ == "__main__":
    main()
