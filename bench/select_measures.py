#!/usr/bin/env python3
"""Chooses which measures a candidate decision of the drum analysis reads, by
how the decision does on a development kit it was fitted without:

    build/bench/candidate_dump /tmp/candidates.tsv build/kit-cache 3
    python3 bench/select_measures.py /tmp/candidates.tsv metal [--mix]

Backward elimination over groups of measures (a group is every measure whose
name starts so, with its relative twin): each round fits the decision without
each remaining group once for every development kit left out, and drops the
group whose absence helps most, while that gains more than 0.002. The score
is the F of each class on each kit left out (its own songs as they are),
averaged over the classes that occur there: three parts the sampled kits, one
part all kits (the synthetic voices sound like no kit). What it prints last
goes into fit_classifier.py's UNREAD. The held-out part is never read.
Needs numpy (Debian: python3-numpy)."""

import argparse
import os
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fit_classifier as fc  # noqa: E402

GROUPS = ["att_", "dec_", "edec_", "shape_", "tshape_", "level", "flux_", "tail_pitch", "onset_pitch",
          "peak_ratio", "flat_", "tail_flat_himid", "centroid", "has_", "v_", "rms_rise", "high_decay", "tom_pitch",
          "hat_", "late_", "att_most", "gap_prev,rise_prev,level_prev", "spread_", "ring_"]
GAIN = 0.002
SYNTHETIC = "synthetic"

# Set once per worker process (fork): the dump and the decision's settings.
DATA = {}


def score(dropped):
    names, meta, x = DATA["names"], DATA["meta"], DATA["x"]
    decision, rows, cols = DATA["decision"], DATA["rows"], DATA["cols"].copy()
    for g in dropped:
        cols &= ~np.array([fc.in_group(n, g) for n in names])
    pieces = meta["pieces"].astype(int)
    weight = np.where(meta["variant"] == "0", fc.ORIGINAL_WEIGHT, 1.0)
    labels = [decision] if decision in fc.BINARY else fc.NAMES[decision]
    every, sampled = [], []
    for kit in sorted(set(meta["kit"][rows])):
        train = rows & (meta["kit"] != kit)
        test = rows & (meta["kit"] == kit) & (meta["variant"] == "0")
        if decision != "hit":
            train &= pieces != 0
            test &= pieces != 0
        y = fc.target(decision, pieces[test])
        if not np.any(y > 0):
            continue
        model = fc.fit(x[train][:, cols], fc.target(decision, pieces[train]), fc.classes(decision), weight[train])
        guess = fc.prob(model, x[test][:, cols]).argmax(1)
        for c in range(1, len(labels) + 1):
            if not np.any(y == c):
                continue
            f = 2 * np.sum((guess == c) & (y == c)) / (np.sum(guess == c) + np.sum(y == c))
            every.append(f)
            if kit != SYNTHETIC:
                sampled.append(f)
    return 0.75 * np.mean(sampled) + 0.25 * np.mean(every)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump")
    parser.add_argument("decision", choices=["hit", "kick", "foot", "shell", "metal"])
    parser.add_argument("--mix", action="store_true", help="the decisions on mixes (else on drum stems)")
    parser.add_argument("--start", default="", help="groups already dropped, separated by ;")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--variants", type=int, metavar="N", help="fit on the variants up to N only (faster)")
    args = parser.parse_args()
    names, meta, x = fc.load(args.dump)
    relative = np.array([n.startswith("rel_") for n in names])
    reads_relative = {label: rel for label, _, rel in fc.MODELS}[args.decision]
    cols = fc.columns(names, args.mix)
    if not reads_relative:
        cols &= ~relative
    rows = (meta["held"] == "0") & ((meta["mix"] == "1") == args.mix)
    if args.variants is not None:
        rows &= meta["variant"].astype(int) <= args.variants
    DATA.update(names=names, meta=meta, x=x, decision=args.decision, cols=cols, rows=rows)
    dropped = [g for g in args.start.split(";") if g]
    with Pool(args.jobs) as pool:
        current = score(dropped)
        print(f"start {dropped}: {current:.4f}", flush=True)
        while True:
            left = [g for g in GROUPS if g not in dropped]
            if not left:
                break
            scores = pool.map(score, [dropped + [g] for g in left])
            best = int(np.argmax(scores))
            print(f"  without {left[best]}: {scores[best]:.4f}", flush=True)
            if scores[best] <= current + GAIN:
                break
            dropped.append(left[best])
            current = scores[best]
    print(f"{args.decision} {'mixes' if args.mix else 'stems'}: {tuple(dropped)} {current:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
